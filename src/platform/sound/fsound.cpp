/*
 * Maps the game's FSOUND calls onto OpenAL. A sample owns one buffer, while a stream points at a
 * buffer shared through a per-file cache. Each play claims one of a fixed set of sources through
 * play() and returns a handle that packs the source index with a per-source reuse count. channelOf
 * turns a handle back into its channel only while that count still matches and the channel is
 * claimed, so stopped or reused handles do nothing. All state sits in one global that FSOUND_Init
 * builds and FSOUND_Close tears down; loads also work without a device, producing buffer-less
 * clips that make every play fail.
 */
#include "platform/sound/fsound.h"

#include "platform/assertion.h"
#include "platform/sound/decode.h"
#include "platform/sound/fsound_source.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr signed char kTrue = 1;
constexpr signed char kFalse = 0;

// Channel cap; FSOUND_Init clamps the requested count to the range 1 .. 32.
constexpr int32_t kMaxChannels = 32;
// The low 12 bits of a handle hold the source index; the bits above hold the reuse count.
constexpr uint32_t kIndexBits = 12;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1u;
// Reuse counts run 1 .. kMaxReuse so that a handle stays a positive int32.
constexpr uint32_t kMaxReuse = (1u << (31 - kIndexBits)) - 1u;
// With 32 sources the index needs only 5 of the 12 bits; the assert stops a larger cap from
// spilling into the reuse count.
static_assert(kMaxChannels <= int32_t(kIndexMask) + 1, "source index must fit the handle's index bits");

// Volume scale of the game's API: the gain is volume / 255, so 255 is unity and 128 is about half.
constexpr int32_t kMaxVolume = 255;
constexpr float kDefaultMinDistance = 1.0f;
constexpr float kDefaultMaxDistance = 1.0e9f;

// One decoded file in OpenAL. `buffer` is 0 when it was decoded without a
// device: it then only proves the file readable.
struct Clip {
    ALuint buffer = 0;
    int32_t rate = 0;
};

// What a play needs to know about the sound it starts.
struct Voice {
    ALuint buffer;
    int32_t rate;
    // Wanted playback rate in Hz; the pitch is frequency / rate, so 22050 on a 44100 Hz file plays
    // at 0.5.
    int32_t frequency;
    int32_t volume;
    float minDistance;
    float maxDistance;
    bool positional;
    bool loop;
};

// One OpenAL source plus what the last play set on it; the source lives from FSOUND_Init to
// FSOUND_Close and is reused by every play.
struct Channel {
    ALuint source = 0;
    // Set by a play, cleared by a stop: a handle is live only while claimed.
    // A sound that ended on its own stays claimed until the source is reused.
    bool claimed = false;
    bool positional = false;
    // rate and frequency are kept so that SetFrequency can recompute the pitch and GetFrequency
    // can answer without asking OpenAL.
    int32_t rate = 0;
    int32_t frequency = 0;
    // The buffer last attached, so that detach can find the sources a freed sample still holds.
    ALuint buffer = 0;
};

}  // namespace

// A loaded sample: its clip plus the defaults that each FSOUND_PlaySound copies into a Voice, so
// changing them affects only later plays.
struct FSOUND_SAMPLE {
    Clip clip;
    unsigned int mode = 0;
    int32_t frequency = 0;
    int32_t volume = kMaxVolume;
    float minDistance = kDefaultMinDistance;
    float maxDistance = kDefaultMaxDistance;
};

// A stream holds no audio of its own. `channel` is the handle of its last play, or -1 when there
// is none.
struct FSOUND_STREAM {
    const Clip* clip = nullptr;  // owned by the per-file cache
    unsigned int mode = 0;
    int channel = -1;
};

namespace {

struct State {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::vector<Channel> channels;
    // Where the search for a free channel starts: just after the last one
    // taken, so a stopped channel is the last to be taken again and a handle
    // stays recognisably stale for as long as possible.
    size_t cursor = 0;
    // Kept across Close and Init, so a handle from an earlier session stays
    // stale.
    std::array<uint32_t, kMaxChannels> reuse{};
    std::vector<std::unique_ptr<FSOUND_SAMPLE>> samples;
    std::vector<std::unique_ptr<FSOUND_STREAM>> streams;
    // One decoded copy per file and channel layout, for streams.
    std::map<std::string, std::unique_ptr<Clip>> clips;
    // The same keys for files a stream could not be made of: the menu opens
    // its music on every entry, and a damaged file is read once.
    std::set<std::string> failedClips;
};

// The single sound state; every function here reads and writes it.
State state;

bool finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool loops(unsigned int mode) {
    return (mode & FSOUND_LOOP_NORMAL) != 0;
}

bool positional(unsigned int mode) {
    return (mode & FSOUND_HW3D) != 0;
}

// Linear scan, so a pointer that is not in the list is rejected before any of its members is read.
template <typename T>
bool known(const std::vector<std::unique_ptr<T>>& list, const T* item) {
    if (item == nullptr) {
        return false;
    }
    for (const std::unique_ptr<T>& entry : list) {
        if (entry.get() == item) {
            return true;
        }
    }
    return false;
}

bool fromMemory(unsigned int mode) {
    return (mode & FSOUND_LOADMEMORY) != 0;
}

// Decodes the file (or its `length` bytes in memory, see FSOUND_LOADMEMORY)
// and, with a device, puts it into a new buffer.
bool loadClip(const char* name, unsigned int mode, int length, Clip& clip) {
    fsound::Pcm pcm;
    // A positional sound is mixed to mono, since OpenAL places only mono buffers.
    const bool mono = positional(mode);
    // From memory, `name` is the bytes, and a length of 0 or less fails before any decoding.
    const bool decoded = fromMemory(mode) ? length > 0 && fsound::decodeBytes(name, size_t(length), mono, pcm)
                                          : fsound::decodeFile(name, mono, pcm);
    if (!decoded) {
        return false;
    }
    clip = Clip{};
    clip.rate = pcm.rate;
    // Without a context the clip keeps buffer 0 and only the rate, which makes every later play of
    // it return -1.
    if (state.context == nullptr) {
        return true;
    }
    // Clears any error left by an earlier call, so the check below sees only alGenBuffers.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        return false;
    }
    const ALenum format = pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    // The decoder keeps the byte count within ALsizei.
    const ALsizei bytes = ALsizei(pcm.samples.size() * sizeof(int16_t));
    alBufferData(buffer, format, pcm.samples.data(), bytes, pcm.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        return false;
    }
    clip.buffer = buffer;
    return true;
}

// Deletes the buffer only while a context exists; either way the buffer is reset to 0, so a second
// release does nothing.
void releaseClip(Clip& clip) {
    if (clip.buffer != 0 && state.context != nullptr) {
        alDeleteBuffers(1, &clip.buffer);
    }
    clip.buffer = 0;
}

// Packs the current reuse count above the index: reuse 3 on index 5 gives (3 << 12) | 5 = 12293.
// The largest possible, reuse 524287 on index 4095, is 2^31 - 1, which is still positive.
int32_t handleOf(size_t index) {
    TW_ASSERT(index < state.channels.size());
    const uint32_t reuse = state.reuse[index];
    TW_ASSERT(reuse >= 1 && reuse <= kMaxReuse);
    return int32_t((reuse << kIndexBits) | uint32_t(index));
}

// The live channel of a handle, or null.
Channel* channelOf(int handle) {
    // Rejects -1, 0 and negative values such as FSOUND_ALL before unpacking.
    if (handle <= 0) {
        return nullptr;
    }
    const size_t index = size_t(uint32_t(handle) & kIndexMask);
    if (index >= state.channels.size()) {
        return nullptr;
    }
    Channel& channel = state.channels[index];
    // A handle made before the last reuse carries an older count, and a stopped channel is
    // unclaimed; either one makes the handle stale.
    if (!channel.claimed || state.reuse[index] != (uint32_t(handle) >> kIndexBits)) {
        return nullptr;
    }
    return &channel;
}

// A source that ran to its end reports stopped, so it may be taken again even though it is still
// claimed.
bool busy(const Channel& channel) {
    if (!channel.claimed) {
        return false;
    }
    ALint sourceState = AL_STOPPED;
    alGetSourcei(channel.source, AL_SOURCE_STATE, &sourceState);
    return sourceState == AL_PLAYING || sourceState == AL_PAUSED;
}

// Unclaiming is what makes the channel's handles stale; the buffer stays attached until the next
// play or detach.
void stop(Channel& channel) {
    alSourceStop(channel.source);
    channel.claimed = false;
}

// Stops and empties every source holding the buffer, so that it can be deleted.
void detach(ALuint buffer) {
    for (Channel& channel : state.channels) {
        if (channel.buffer == buffer) {
            stop(channel);
            // The source must let go of the buffer before alDeleteBuffers can delete it.
            alSourcei(channel.source, AL_BUFFER, 0);
            channel.buffer = 0;
        }
    }
}

int play(int channelArgument, const Voice& voice) {
    // Only FSOUND_FREE is accepted; a specific channel, no device or a clip without a buffer gives
    // -1.
    if (channelArgument != FSOUND_FREE || state.context == nullptr || voice.buffer == 0) {
        return -1;
    }
    const size_t count = state.channels.size();
    size_t index = count;
    // Searches round from the cursor, so with 4 channels and the cursor at 2 the order is 2, 3, 0,
    // 1.
    for (size_t step = 0; step < count; ++step) {
        const size_t candidate = (state.cursor + step) % count;
        if (!busy(state.channels[candidate])) {
            index = candidate;
            break;
        }
    }
    if (index == count) {
        return -1;
    }
    state.cursor = (index + 1) % count;
    // Cycles through 1 .. kMaxReuse and never reaches 0: 0 becomes 1, and kMaxReuse wraps back to
    // 1.
    state.reuse[index] = state.reuse[index] % kMaxReuse + 1u;

    Channel& channel = state.channels[index];
    const ALuint source = channel.source;
    // Stops whatever ended or was left on the source, so that its buffer can be swapped.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, ALint(voice.buffer));
    alSourcei(source, AL_LOOPING, voice.loop ? AL_TRUE : AL_FALSE);
    alSourcef(source, AL_GAIN, float(voice.volume) / float(kMaxVolume));
    // Divided in double, then narrowed to the float OpenAL takes.
    alSourcef(source, AL_PITCH, float(double(voice.frequency) / double(voice.rate)));
    // Every play starts at the listener; a 3-D channel leaves it when placed.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    // Under the inverse clamped model set in Init, attenuation starts at the reference distance
    // and stops at the max distance.
    alSourcef(source, AL_REFERENCE_DISTANCE, voice.minDistance);
    alSourcef(source, AL_MAX_DISTANCE, voice.maxDistance);
    alSourcePlay(source);

    channel.claimed = true;
    channel.positional = voice.positional;
    channel.rate = voice.rate;
    channel.frequency = voice.frequency;
    channel.buffer = voice.buffer;
    return handleOf(index);
}

}  // namespace

signed char FSOUND_Init(int mixrate, int maxchannels, unsigned int /*flags*/) {
    // Closing first releases any device, sources and clips from before, while the reuse counts
    // survive.
    FSOUND_Close();
    state.device = alcOpenDevice(nullptr);
    if (state.device == nullptr) {
        return kFalse;
    }
    const ALCint attributes[] = {ALC_FREQUENCY, mixrate, 0};
    // Without a positive mixrate, the context takes the device's default frequency.
    state.context = alcCreateContext(state.device, mixrate > 0 ? attributes : nullptr);
    if (state.context == nullptr || alcMakeContextCurrent(state.context) == ALC_FALSE) {
        FSOUND_Close();
        return kFalse;
    }
    alGetError();
    const int32_t wanted = std::clamp(maxchannels, 1, kMaxChannels);
    // Stops at the first source OpenAL refuses and keeps the ones already made; only having none
    // fails Init.
    for (int32_t i = 0; i < wanted; ++i) {
        Channel channel;
        alGenSources(1, &channel.source);
        if (alGetError() != AL_NO_ERROR) {
            break;
        }
        state.channels.push_back(channel);
    }
    if (state.channels.empty()) {
        FSOUND_Close();
        return kFalse;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // A factor of 0 turns the Doppler pitch shift off, so velocities set later never change the
    // pitch.
    alDopplerFactor(0.0f);
    return kTrue;
}

void FSOUND_Close() {
    if (state.context != nullptr) {
        // Sources are emptied and deleted before the buffers, which OpenAL will not delete while
        // they are attached.
        for (Channel& channel : state.channels) {
            alSourceStop(channel.source);
            alSourcei(channel.source, AL_BUFFER, 0);
            alDeleteSources(1, &channel.source);
        }
        for (std::unique_ptr<FSOUND_SAMPLE>& sample : state.samples) {
            releaseClip(sample->clip);
        }
        for (auto& entry : state.clips) {
            releaseClip(*entry.second);
        }
        // The buffers above were released while the context was still set, because releaseClip
        // checks state.context.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(state.context);
        state.context = nullptr;
    }
    if (state.device != nullptr) {
        alcCloseDevice(state.device);
        state.device = nullptr;
    }
    // This also runs when no device was opened, so buffer-less samples, streams and the failure
    // set are dropped too.
    state.channels.clear();
    state.cursor = 0;
    state.samples.clear();
    state.streams.clear();
    state.clips.clear();
    state.failedClips.clear();
}

FSOUND_SAMPLE* FSOUND_Sample_Load(int /*index*/, const char* name, unsigned int mode, int /*offset*/,
                                  int length) {
    // The sample is kept only if decoding succeeds; otherwise the unique_ptr frees it on return.
    auto sample = std::make_unique<FSOUND_SAMPLE>();
    if (!loadClip(name, mode, length, sample->clip)) {
        return nullptr;
    }
    sample->mode = mode;
    // The default frequency is the file's own rate, which gives pitch 1.
    sample->frequency = sample->clip.rate;
    state.samples.push_back(std::move(sample));
    return state.samples.back().get();
}

void FSOUND_Sample_Free(FSOUND_SAMPLE* sample) {
    if (!known(state.samples, sample)) {
        return;
    }
    // Channels still holding the buffer are stopped and emptied first, which also makes their
    // handles stale.
    if (sample->clip.buffer != 0) {
        detach(sample->clip.buffer);
    }
    releaseClip(sample->clip);
    state.samples.erase(std::find_if(
        state.samples.begin(), state.samples.end(),
        [sample](const std::unique_ptr<FSOUND_SAMPLE>& entry) { return entry.get() == sample; }));
}

signed char FSOUND_Sample_SetDefaults(FSOUND_SAMPLE* sample, int frequency, int volume, int /*pan*/,
                                      int /*priority*/) {
    if (!known(state.samples, sample)) {
        return kFalse;
    }
    // -1 or any other non-positive frequency keeps the old value; a volume above 255 is clamped to
    // 255.
    if (frequency > 0) {
        sample->frequency = frequency;
    }
    if (volume >= 0) {
        sample->volume = std::min(volume, kMaxVolume);
    }
    return kTrue;
}

signed char FSOUND_Sample_SetMinMaxDistance(FSOUND_SAMPLE* sample, float minimum, float maximum) {
    // Rejects a non-finite, zero or negative minimum and a maximum below it; nothing changes on
    // failure.
    if (!known(state.samples, sample) || !std::isfinite(minimum) || !std::isfinite(maximum) ||
        !(minimum > 0.0f) || !(maximum >= minimum)) {
        return kFalse;
    }
    sample->minDistance = minimum;
    sample->maxDistance = maximum;
    return kTrue;
}

int FSOUND_PlaySound(int channel, FSOUND_SAMPLE* sample) {
    if (!known(state.samples, sample)) {
        return -1;
    }
    const Voice voice{sample->clip.buffer,      sample->clip.rate,   sample->frequency,
                      sample->volume,           sample->minDistance, sample->maxDistance,
                      positional(sample->mode), loops(sample->mode)};
    return play(channel, voice);
}

signed char FSOUND_3D_SetAttributes(int channel, const float* position, const float* velocity) {
    Channel* live = channelOf(channel);
    if (live == nullptr || !live->positional) {
        return kFalse;
    }
    // Placing a channel makes it world-relative; a null or non-finite position leaves it where it
    // was, which is at the listener for a fresh play.
    if (position != nullptr && finite3(position)) {
        alSourcei(live->source, AL_SOURCE_RELATIVE, AL_FALSE);
        // z is negated to turn the game's left-handed frame into OpenAL's right-handed one.
        alSource3f(live->source, AL_POSITION, position[0], position[1], -position[2]);
    }
    if (velocity != nullptr && finite3(velocity)) {
        alSource3f(live->source, AL_VELOCITY, velocity[0], velocity[1], -velocity[2]);
    }
    return kTrue;
}

signed char FSOUND_StopSound(int channel) {
    // Every claimed channel is stopped and its handles go stale; unclaimed channels are skipped.
    if (channel == FSOUND_ALL) {
        for (Channel& each : state.channels) {
            if (each.claimed) {
                stop(each);
            }
        }
        return kTrue;
    }
    Channel* live = channelOf(channel);
    if (live == nullptr) {
        return kFalse;
    }
    stop(*live);
    return kTrue;
}

int FSOUND_GetFrequency(int channel) {
    const Channel* live = channelOf(channel);
    return live == nullptr ? 0 : live->frequency;
}

signed char FSOUND_SetFrequency(int channel, int frequency) {
    Channel* live = channelOf(channel);
    if (live == nullptr || frequency <= 0) {
        return kFalse;
    }
    // Uses the rate stored at play time: 11025 Hz on a 22050 Hz file gives pitch 0.5.
    const float pitch = float(double(frequency) / double(live->rate));
    if (!std::isfinite(pitch) || !(pitch > 0.0f)) {
        return kFalse;
    }
    alSourcef(live->source, AL_PITCH, pitch);
    live->frequency = frequency;
    return kTrue;
}

FSOUND_STREAM* FSOUND_Stream_Open(const char* name, unsigned int mode, int /*offset*/, int length) {
    // A null name fails in both modes; from memory, a non-positive length would leave no bytes to
    // key or decode.
    if (name == nullptr || (fromMemory(mode) && length <= 0)) {
        return nullptr;
    }
    // Files by name, bytes in memory by the bytes themselves.
    const bool mono = positional(mode);
    // The prefix keeps mono and stereo decodes, and file names and byte contents, apart, so one
    // file opened as 3-D and as 2-D is decoded twice, once per layout.
    const std::string key = fromMemory(mode)
                                ? std::string(mono ? "mdat:" : "data:").append(name, size_t(length))
                                : std::string(mono ? "mono:" : "file:") + name;
    // A key that failed once fails again without decoding, until FSOUND_Close clears the set.
    if (state.failedClips.count(key) != 0) {
        return nullptr;
    }
    auto found = state.clips.find(key);
    if (found == state.clips.end()) {
        auto clip = std::make_unique<Clip>();
        if (!loadClip(name, mode, length, *clip)) {
            state.failedClips.insert(key);
            return nullptr;
        }
        found = state.clips.emplace(key, std::move(clip)).first;
    }
    auto stream = std::make_unique<FSOUND_STREAM>();
    stream->clip = found->second.get();
    stream->mode = mode;
    state.streams.push_back(std::move(stream));
    return state.streams.back().get();
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream) {
    if (!known(state.streams, stream)) {
        return -1;
    }
    // One playback per stream: a second play restarts it.
    Channel* playing = channelOf(stream->channel);
    if (playing != nullptr) {
        stop(*playing);
    }
    // Cache entries are removed only by FSOUND_Close, so the clip outlives any stream that points
    // at it.
    const Clip& clip = *stream->clip;
    // Streams play at full volume, at their file's rate and with the default distances.
    const Voice voice{clip.buffer,
                      clip.rate,
                      clip.rate,
                      kMaxVolume,
                      kDefaultMinDistance,
                      kDefaultMaxDistance,
                      positional(stream->mode),
                      loops(stream->mode)};
    // -1 from a failed play is stored as well, and channelOf treats it as no channel.
    stream->channel = play(channel, voice);
    return stream->channel;
}

signed char FSOUND_Stream_Stop(FSOUND_STREAM* stream) {
    if (!known(state.streams, stream)) {
        return kFalse;
    }
    // Stale once the channel was stopped, so another sound on it is safe.
    Channel* live = channelOf(stream->channel);
    if (live != nullptr) {
        stop(*live);
    }
    stream->channel = -1;
    return kTrue;
}

signed char FSOUND_Stream_Close(FSOUND_STREAM* stream) {
    if (FSOUND_Stream_Stop(stream) == kFalse) {
        return kFalse;
    }
    // Stream_Stop has already proved the stream is in the list, so find_if cannot return end.
    state.streams.erase(std::find_if(
        state.streams.begin(), state.streams.end(),
        [stream](const std::unique_ptr<FSOUND_STREAM>& entry) { return entry.get() == stream; }));
    return kTrue;
}

void FSOUND_3D_Listener_SetAttributes(const float* position, const float* velocity, float forwardX,
                                      float forwardY, float forwardZ, float topX, float topY, float topZ) {
    if (state.context == nullptr) {
        return;
    }
    if (position != nullptr && finite3(position)) {
        alListener3f(AL_POSITION, position[0], position[1], -position[2]);
    }
    if (velocity != nullptr && finite3(velocity)) {
        alListener3f(AL_VELOCITY, velocity[0], velocity[1], -velocity[2]);
    }
    // The z components are negated, like positions, before the frame check.
    const float orientation[6] = {forwardX, forwardY, -forwardZ, topX, topY, -topZ};
    const float* forward = orientation;
    const float* top = orientation + 3;
    if (!finite3(forward) || !finite3(top)) {
        return;
    }
    // OpenAL needs the two to span the listener's frame.
    const double cx = double(forward[1]) * top[2] - double(forward[2]) * top[1];
    const double cy = double(forward[2]) * top[0] - double(forward[0]) * top[2];
    const double cz = double(forward[0]) * top[1] - double(forward[1]) * top[0];
    // The squared cross product must exceed 1e-12, so parallel or zero vectors fail. For forward
    // (0, 0, -1) and top (0, 1, 0) the cross is (1, 0, 0), with squared length 1.
    if (!(cx * cx + cy * cy + cz * cz > 1e-12)) {
        return;
    }
    alListenerfv(AL_ORIENTATION, orientation);
}

// Every setter reaches OpenAL when it is called, so nothing is left to do per frame.
void FSOUND_Update() {}

// The OpenAL source name behind a live handle, or 0 for a stale or invalid one.
unsigned int fsoundChannelSource(int channel) {
    const Channel* live = channelOf(channel);
    return live == nullptr ? 0u : live->source;
}
