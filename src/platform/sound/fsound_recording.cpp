/*
 * Stands in for the OpenAL layer behind the same FSOUND entry points, appending each call with its
 * arguments and result to a list that recording() returns and describe() turns into one line of
 * text. It keeps just enough state to answer as the OpenAL layer would. Samples, streams and
 * channels get numbers counting up from 1 that are never reused until resetRecording, and live
 * channels sit in a map keyed by handle. Loads and opens ask libsndfile only for the file's
 * header, through readableRate, so the files the OpenAL layer refuses fail here as well. Each
 * entry point records exactly one call, failed calls included.
 */
#include "platform/sound/fsound_recording.h"

#include "platform/regularfile.h"
#include "platform/sound/fsound.h"
#include "platform/sound/memoryfile.h"

#include <sndfile.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace {

constexpr signed char kTrue = 1;
constexpr signed char kFalse = 0;

}  // namespace

// Only the number plus what plays need: the mode for 3-D, the file's rate and the default
// frequency.
struct FSOUND_SAMPLE {
    int32_t number = 0;
    unsigned int mode = 0;
    int32_t rate = 0;
    int32_t frequency = 0;
};

// `channel` is the handle of the stream's last play, or -1 when there is none.
struct FSOUND_STREAM {
    int32_t number = 0;
    unsigned int mode = 0;
    int32_t rate = 0;
    int channel = -1;
};

namespace {

// `sample` lets Sample_Free end that sample's plays; `positional` decides whether 3-D attributes
// are accepted.
struct Channel {
    const FSOUND_SAMPLE* sample = nullptr;  // null for a stream's channel
    int32_t frequency = 0;
    bool positional = false;
};

struct State {
    std::vector<fsound::RecordedCall> calls;
    bool initialized = false;
    // Numbers are not given twice (until resetRecording), so a handle kept
    // across Close and Init stays dead.
    int32_t lastSample = 0;
    int32_t lastStream = 0;
    int32_t lastChannel = 0;
    std::vector<std::unique_ptr<FSOUND_SAMPLE>> samples;
    std::vector<std::unique_ptr<FSOUND_STREAM>> streams;
    // A handle is live only while its key is here; stopping, freeing its sample or Close removes
    // it.
    std::map<int, Channel> channels;  // the live ones
};

State state;

// Appends a blank call of the given kind; the caller fills in arguments and result through the
// returned reference.
fsound::RecordedCall& record(fsound::Op op) {
    state.calls.emplace_back();
    state.calls.back().op = op;
    return state.calls.back();
}

bool fromMemory(unsigned int mode) {
    return (mode & FSOUND_LOADMEMORY) != 0;
}

// A load or an open: the file and how much of it, as asked.
fsound::RecordedCall& recordOpen(fsound::Op op, const char* name, unsigned int mode, int offset, int length) {
    fsound::RecordedCall& call = record(op);
    // A file is recorded by name, and a null name as the empty string.
    if (!fromMemory(mode)) {
        call.name = name != nullptr ? name : "";
    } else if (name != nullptr && length > 0) {
        call.dataSize = static_cast<size_t>(length);
        call.dataHash = std::hash<std::string_view>{}(std::string_view(name, call.dataSize));
    }
    call.mode = mode;
    call.offset = offset;
    call.length = length;
    return call;
}

// The owned entry matching `item`, or null for a null or unknown pointer.
template <typename T>
T* find(const std::vector<std::unique_ptr<T>>& list, const T* item) {
    for (const std::unique_ptr<T>& entry : list) {
        if (entry.get() == item && item != nullptr) {
            return entry.get();
        }
    }
    return nullptr;
}

// The item must be in the list, or find_if returns end; each caller checks with find or numberOf
// first.
template <typename T>
void erase(std::vector<std::unique_ptr<T>>& list, const T* item) {
    list.erase(std::find_if(list.begin(), list.end(),
                            [item](const std::unique_ptr<T>& entry) { return entry.get() == item; }));
}

// Numbers start at 1, so 0 stands for a null or unknown object.
template <typename T>
int32_t numberOf(const std::vector<std::unique_ptr<T>>& list, const T* item) {
    const T* known = find(list, item);
    return known == nullptr ? 0 : known->number;
}

// The file's frame rate when it is a regular file (or, from memory, the
// call's `length` bytes at `name`) whose header libsndfile reads and it has
// frames, else 0: the real layer refuses the same files.
int32_t readableRate(const char* name, unsigned int mode, int length) {
    SF_INFO info{};
    SNDFILE* file = nullptr;
    fsound::MemoryFile memory;
    // A negative descriptor, from memory mode or a failed open, skips the file branch.
    const int fd = fromMemory(mode) ? -1 : openRegularFile(name);
    if (fd >= 0) {
        // With SF_FALSE libsndfile leaves the descriptor open, so it is closed below, after
        // sf_close.
        file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    } else if (fromMemory(mode) && name != nullptr && length > 0) {
        memory.data = reinterpret_cast<const unsigned char*>(name);
        memory.size = length;
        // The header is read from the caller's bytes, with `memory` still in scope until the
        // sf_close below.
        file = memory.open(info);
    }
    const bool read = file != nullptr;
    if (read) {
        sf_close(file);
    }
    if (fd >= 0) {
        close(fd);
    }
    // A header with zero frames or channels counts as unreadable; a 44100 Hz file with frames
    // gives 44100.
    return read && info.frames > 0 && info.channels > 0 ? info.samplerate : 0;
}

Channel* live(int channel) {
    auto found = state.channels.find(channel);
    return found == state.channels.end() ? nullptr : &found->second;
}

// Handles count up from 1 and are never reused, so the first play after a reset returns 1 and a
// stopped handle stays stale.
int play(const Channel& channel) {
    state.channels[++state.lastChannel] = channel;
    return state.lastChannel;
}

// Erasing -1 or an already stopped handle does nothing, since every key in the map is a positive
// handle in use.
void stopStream(FSOUND_STREAM& stream) {
    state.channels.erase(stream.channel);
    stream.channel = -1;
}

// A null vector is recorded as zeros; hasPosition and hasVelocity tell it apart from a real zero
// vector.
std::array<float, 3> vector3(const float* v) {
    return v == nullptr ? std::array<float, 3>{} : std::array<float, 3>{v[0], v[1], v[2]};
}

// Keeps the call list and the number counters, so handles from before stay dead after a new Init.
void releaseAll() {
    state.initialized = false;
    state.channels.clear();
    state.samples.clear();
    state.streams.clear();
}

// %g keeps six significant digits: 0.5 prints as 0.5, and 1e9 as 1e+09.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Modes print in hex: FSOUND_HW3D | FSOUND_LOOP_NORMAL prints as 0x1002.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%" PRIx32, value);
    return text;
}

std::string vectorText(bool present, const std::array<float, 3>& v) {
    return present ? "(" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + ")" : "null";
}

std::string handleText(const char* kind, int32_t handle) {
    return std::string(kind) + " " + std::to_string(handle);
}

// The file, mode and separator at the start of a load or open; the caller appends offset and
// length.
std::string fileText(const fsound::RecordedCall& call) {
    const std::string file =
        fromMemory(call.mode) ? std::to_string(call.dataSize) + " bytes" : "\"" + call.name + "\"";
    return file + ", " + hex(call.mode) + ", ";
}

}  // namespace

namespace fsound {

const std::vector<RecordedCall>& recording() {
    return state.calls;
}

// Replaces the whole state, so calls, counters and live objects all start over.
void resetRecording() {
    state = State{};
}

std::string describe(const RecordedCall& call) {
    const std::string sample = handleText("sample", call.sample);
    // Built from call.sample as well, because stream calls store the stream's number there.
    const std::string stream = handleText("stream", call.sample);
    const std::string result = " = " + std::to_string(call.result);
    const std::string channel = std::to_string(call.channel);
    // Calls without a result, such as Close, Update, Sample_Free and the listener, print none; a
    // load or open prints null for a result of 0.
    switch (call.op) {
        case Op::Init:
            return "FSOUND_Init(" + std::to_string(call.mixRate) + ", " + std::to_string(call.maxChannels) + ", " +
                   std::to_string(call.mode) + ")" + result;
        case Op::Close:
            return "FSOUND_Close()";
        case Op::SampleLoad:
            return "FSOUND_Sample_Load(" + std::to_string(call.index) + ", " + fileText(call) +
                   std::to_string(call.offset) + ", " + std::to_string(call.length) + ") = " +
                   (call.result == 0 ? "null" : sample);
        case Op::SampleFree:
            return "FSOUND_Sample_Free(" + sample + ")";
        case Op::SampleSetDefaults:
            return "FSOUND_Sample_SetDefaults(" + sample + ", " + std::to_string(call.frequency) + ", " +
                   std::to_string(call.volume) + ", " + std::to_string(call.pan) + ", " +
                   std::to_string(call.priority) + ")" + result;
        case Op::SampleSetMinMaxDistance:
            return "FSOUND_Sample_SetMinMaxDistance(" + sample + ", " + number(call.minimum) + ", " +
                   number(call.maximum) + ")" + result;
        case Op::PlaySound:
            return "FSOUND_PlaySound(" + channel + ", " + sample + ")" + result;
        case Op::SetAttributes:
            return "FSOUND_3D_SetAttributes(" + channel + ", " + vectorText(call.hasPosition, call.position) + ", " +
                   vectorText(call.hasVelocity, call.velocity) + ")" + result;
        case Op::StopSound:
            return "FSOUND_StopSound(" + channel + ")" + result;
        case Op::GetFrequency:
            return "FSOUND_GetFrequency(" + channel + ")" + result;
        case Op::SetFrequency:
            return "FSOUND_SetFrequency(" + channel + ", " + std::to_string(call.frequency) + ")" + result;
        case Op::StreamOpen:
            return "FSOUND_Stream_Open(" + fileText(call) + std::to_string(call.offset) + ", " +
                   std::to_string(call.length) + ") = " + (call.result == 0 ? "null" : stream);
        case Op::StreamPlay:
            return "FSOUND_Stream_Play(" + channel + ", " + stream + ")" + result;
        case Op::StreamStop:
            return "FSOUND_Stream_Stop(" + stream + ")" + result;
        case Op::StreamClose:
            return "FSOUND_Stream_Close(" + stream + ")" + result;
        case Op::ListenerSetAttributes:
            return "FSOUND_3D_Listener_SetAttributes(" + vectorText(call.hasPosition, call.position) + ", " +
                   vectorText(call.hasVelocity, call.velocity) + ", " + number(call.forward[0]) + ", " +
                   number(call.forward[1]) + ", " + number(call.forward[2]) + ", " + number(call.top[0]) + ", " +
                   number(call.top[1]) + ", " + number(call.top[2]) + ")";
        case Op::Update:
            return "FSOUND_Update()";
    }
    // Reached only for an op value outside the enumeration.
    return "?";
}

}  // namespace fsound

signed char FSOUND_Init(int mixrate, int maxchannels, unsigned int flags) {
    // Releasing comes before recording, so Init resets the live objects and always succeeds.
    releaseAll();
    fsound::RecordedCall& call = record(fsound::Op::Init);
    call.mixRate = mixrate;
    call.maxChannels = maxchannels;
    call.mode = flags;
    state.initialized = true;
    call.result = kTrue;
    return kTrue;
}

void FSOUND_Close() {
    record(fsound::Op::Close);
    releaseAll();
}

FSOUND_SAMPLE* FSOUND_Sample_Load(int index, const char* name, unsigned int mode, int offset, int length) {
    fsound::RecordedCall& call = recordOpen(fsound::Op::SampleLoad, name, mode, offset, length);
    call.index = index;
    // A file without a readable header or without frames returns null, as in the OpenAL layer.
    const int32_t rate = readableRate(name, mode, length);
    if (rate == 0) {
        return nullptr;
    }
    auto sample = std::make_unique<FSOUND_SAMPLE>();
    // Pre-incremented, so the first sample is 1 and 0 keeps meaning null.
    sample->number = ++state.lastSample;
    sample->mode = mode;
    sample->rate = rate;
    sample->frequency = rate;
    call.sample = call.result = sample->number;
    state.samples.push_back(std::move(sample));
    return state.samples.back().get();
}

void FSOUND_Sample_Free(FSOUND_SAMPLE* sample) {
    // The number is taken before the check, so freeing an unknown pointer records sample 0.
    record(fsound::Op::SampleFree).sample = numberOf(state.samples, sample);
    if (find(state.samples, sample) == nullptr) {
        return;
    }
    // Ends every play of this sample; stream channels carry a null sample and stay live.
    for (auto each = state.channels.begin(); each != state.channels.end();) {
        each = each->second.sample == sample ? state.channels.erase(each) : std::next(each);
    }
    erase(state.samples, sample);
}

signed char FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int frequency, int volume, int pan,
                                      int priority) {
    fsound::RecordedCall& call = record(fsound::Op::SampleSetDefaults);
    call.sample = numberOf(state.samples, sample);
    call.frequency = frequency;
    call.volume = volume;
    call.pan = pan;
    call.priority = priority;
    if (call.sample == 0) {
        return kFalse;
    }
    // Only the frequency affects later plays; volume, pan and priority are recorded but not kept.
    if (frequency > 0) {
        sample->frequency = frequency;
    }
    call.result = kTrue;
    return kTrue;
}

signed char FSOUND_Sample_SetMinMaxDistance(FSOUND_SAMPLE* sample, float minimum, float maximum) {
    fsound::RecordedCall& call = record(fsound::Op::SampleSetMinMaxDistance);
    call.sample = numberOf(state.samples, sample);
    call.minimum = minimum;
    call.maximum = maximum;
    // Same checks as the OpenAL layer, but nothing is stored, since distances have no effect on
    // recorded plays.
    const bool valid = std::isfinite(minimum) && std::isfinite(maximum) && minimum > 0.0f && maximum >= minimum;
    call.result = call.sample != 0 && valid ? kTrue : kFalse;
    return static_cast<signed char>(call.result);
}

int FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample) {
    fsound::RecordedCall& call = record(fsound::Op::PlaySound);
    call.channel = channel;
    call.sample = numberOf(state.samples, sample);
    // Fails for any channel but FSOUND_FREE, before Init or after Close, and for an unknown
    // sample.
    if (channel != FSOUND_FREE || !state.initialized || call.sample == 0) {
        call.result = -1;
        return -1;
    }
    // There is no channel limit, so a valid play never fails for lack of a free channel.
    call.result = play(Channel{sample, sample->frequency, (sample->mode & FSOUND_HW3D) != 0});
    return call.result;
}

signed char FSOUND_3D_SetAttributes(int channel, const float* position, const float* velocity) {
    fsound::RecordedCall& call = record(fsound::Op::SetAttributes);
    call.channel = channel;
    call.hasPosition = position != nullptr;
    call.hasVelocity = velocity != nullptr;
    call.position = vector3(position);
    call.velocity = vector3(velocity);
    const Channel* target = live(channel);
    // Only a live 3-D channel gives TRUE; the vectors are recorded without any finiteness check.
    call.result = target != nullptr && target->positional ? kTrue : kFalse;
    return static_cast<signed char>(call.result);
}

signed char FSOUND_StopSound(int channel) {
    fsound::RecordedCall& call = record(fsound::Op::StopSound);
    call.channel = channel;
    // FSOUND_ALL empties the map, while a single handle that is not live returns FALSE.
    if (channel == FSOUND_ALL) {
        state.channels.clear();
    } else if (state.channels.erase(channel) == 0) {
        return kFalse;
    }
    call.result = kTrue;
    return kTrue;
}

int FSOUND_GetFrequency(int channel) {
    fsound::RecordedCall& call = record(fsound::Op::GetFrequency);
    call.channel = channel;
    const Channel* target = live(channel);
    call.result = target == nullptr ? 0 : target->frequency;
    return call.result;
}

signed char FSOUND_SetFrequency(int channel, int frequency) {
    fsound::RecordedCall& call = record(fsound::Op::SetFrequency);
    call.channel = channel;
    call.frequency = frequency;
    Channel* target = live(channel);
    if (target == nullptr || frequency <= 0) {
        return kFalse;
    }
    // Only the stored frequency changes, and GetFrequency reads it back.
    target->frequency = frequency;
    call.result = kTrue;
    return kTrue;
}

FSOUND_STREAM* FSOUND_Stream_Open(const char* name, unsigned int mode, int offset, int length) {
    fsound::RecordedCall& call = recordOpen(fsound::Op::StreamOpen, name, mode, offset, length);
    const int32_t rate = readableRate(name, mode, length);
    if (rate == 0) {
        return nullptr;
    }
    auto stream = std::make_unique<FSOUND_STREAM>();
    stream->number = ++state.lastStream;
    stream->mode = mode;
    stream->rate = rate;
    call.sample = call.result = stream->number;
    state.streams.push_back(std::move(stream));
    return state.streams.back().get();
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream) {
    fsound::RecordedCall& call = record(fsound::Op::StreamPlay);
    call.channel = channel;
    call.sample = numberOf(state.streams, stream);
    if (call.sample == 0) {
        call.result = -1;
        return -1;
    }
    // The previous play ends before the argument checks, so even a failed replay stops it.
    stopStream(*stream);
    if (channel != FSOUND_FREE || !state.initialized) {
        call.result = -1;
        return -1;
    }
    // A stream's channel starts at its file's rate.
    stream->channel = play(Channel{nullptr, stream->rate, (stream->mode & FSOUND_HW3D) != 0});
    call.result = stream->channel;
    return call.result;
}

signed char FSOUND_Stream_Stop(FSOUND_STREAM* stream) {
    fsound::RecordedCall& call = record(fsound::Op::StreamStop);
    call.sample = numberOf(state.streams, stream);
    if (call.sample == 0) {
        return kFalse;
    }
    stopStream(*stream);
    call.result = kTrue;
    return kTrue;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream) {
    fsound::RecordedCall& call = record(fsound::Op::StreamClose);
    call.sample = numberOf(state.streams, stream);
    if (call.sample == 0) {
        return kFalse;
    }
    // Its channel goes first, so no live handle is left for the freed stream.
    stopStream(*stream);
    erase(state.streams, stream);
    call.result = kTrue;
    return kTrue;
}

void FSOUND_3D_Listener_SetAttributes(const float* position, const float* velocity, float forwardX,
                                      float forwardY, float forwardZ, float topX, float topY, float topZ) {
    fsound::RecordedCall& call = record(fsound::Op::ListenerSetAttributes);
    call.hasPosition = position != nullptr;
    call.hasVelocity = velocity != nullptr;
    call.position = vector3(position);
    call.velocity = vector3(velocity);
    // Kept as given, without the z negation or the frame check of the OpenAL layer.
    call.forward = {forwardX, forwardY, forwardZ};
    call.top = {topX, topY, topZ};
}

void FSOUND_Update() {
    record(fsound::Op::Update);
}
