#include "platform/sound/decode.h"

#include "platform/assertion.h"
#include "platform/regularfile.h"
#include "platform/sound/memoryfile.h"

#include <sndfile.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace fsound {

namespace {

// Frames per read; also what a file's own frame count may reserve up front
// before the data proves it is there.
constexpr sf_count_t kChunkFrames = 4096;
constexpr sf_count_t kReserveFramesCap = sf_count_t(1) << 24;
// OpenAL takes the byte count of a buffer as a signed 32-bit size.
constexpr size_t kMaxBytes = size_t(INT_MAX);
// Above this the file is taken as damaged rather than as exotic.
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;

// The Ogg header check reads no more than this. The three headers come
// first, the identification alone on the first page and the other two on the
// pages after it, and even the set-up header (the codebooks) takes a few
// kilobytes; a stream whose headers have not ended by here is taken as
// damaged, and a file without a page by here is no Ogg file.
constexpr size_t kHeaderBytesCap = size_t(1) << 20;

// Where a decode reads: a regular file (a FIFO, a device or a folder is
// refused before any read, see regularfile.h) or bytes in memory.
class Source {
public:
    virtual ~Source() = default;
    // False when there is nothing to read (the file could not be opened).
    virtual bool valid() const = 0;
    // Up to `count` bytes from the read position on; -1 when the read fails.
    virtual ssize_t read(void* to, size_t count) = 0;
    // libsndfile's view from the start; null when it cannot read it.
    virtual SNDFILE* open(SF_INFO& info) = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(const char* name) : fd(openRegularFile(name)) {}
    ~FileSource() override {
        if (fd >= 0) {
            close(fd);
        }
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool valid() const override { return fd >= 0; }
    ssize_t read(void* to, size_t count) override {
        for (;;) {
            const ssize_t got = ::read(fd, to, count);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }
    SNDFILE* open(SF_INFO& info) override {
        return lseek(fd, 0, SEEK_SET) == 0 ? sf_open_fd(fd, SFM_READ, &info, SF_FALSE) : nullptr;
    }

private:
    int fd;
};

class BytesSource : public Source {
public:
    BytesSource(const void* data, size_t size) {
        memory.data = static_cast<const unsigned char*>(data);
        memory.size = static_cast<sf_count_t>(size);
    }

    bool valid() const override { return memory.data != nullptr && memory.size > 0; }
    ssize_t read(void* to, size_t count) override {
        return static_cast<ssize_t>(memory.read(to, static_cast<sf_count_t>(count)));
    }
    SNDFILE* open(SF_INFO& info) override { return memory.open(info); }

private:
    MemoryFile memory;
};

// The Ogg Vorbis header check's state, released on every path.
struct VorbisHeaderCheck {
    VorbisHeaderCheck() {
        ogg_sync_init(&sync);
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisHeaderCheck() {
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        if (streamStarted) {
            ogg_stream_clear(&stream);
        }
        ogg_sync_clear(&sync);
    }
    VorbisHeaderCheck(const VorbisHeaderCheck&) = delete;
    VorbisHeaderCheck& operator=(const VorbisHeaderCheck&) = delete;

    // The next page of the file; false at its end or at kHeaderBytesCap.
    bool nextPage(ogg_page& page) {
        for (;;) {
            const int found = ogg_sync_pageout(&sync, &page);
            if (found > 0) {
                return true;
            }
            if (found < 0) {
                continue;  // bytes skipped up to the next page
            }
            const size_t wanted = std::min<size_t>(4096, kHeaderBytesCap - taken);
            char* buffer = wanted > 0 ? ogg_sync_buffer(&sync, long(wanted)) : nullptr;
            const ssize_t got = buffer != nullptr ? source->read(buffer, wanted) : -1;
            if (got <= 0) {
                return false;
            }
            taken += size_t(got);
            ogg_sync_wrote(&sync, long(got));
        }
    }

    Source* source = nullptr;
    size_t taken = 0;  // bytes read so far
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool streamStarted = false;
    vorbis_info info{};
    vorbis_comment comment{};
};

// libsndfile loses the Vorbis decoder's set-up (5,784 bytes a time) when a
// stream's first header is refused or its other two never complete, as in a
// file that holds only its first page. So the three headers are read here
// first, through the same libraries and in the same way (the first page's
// stream, other streams' pages skipped), and a stream whose headers fail never
// reaches libsndfile. True only for such a stream: any other file, Ogg or
// not, is left to libsndfile, which then frees what it takes.
bool vorbisHeadersFail(Source& source) {
    VorbisHeaderCheck check;
    check.source = &source;
    ogg_page page;
    if (!check.nextPage(page)) {
        return false;
    }
    ogg_stream_init(&check.stream, ogg_page_serialno(&page));
    check.streamStarted = true;
    ogg_stream_pagein(&check.stream, &page);
    ogg_packet packet;
    static const unsigned char kIdentification[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    if (ogg_stream_packetout(&check.stream, &packet) != 1 || packet.bytes < long(sizeof(kIdentification)) ||
        std::memcmp(packet.packet, kIdentification, sizeof(kIdentification)) != 0) {
        return false;  // not Vorbis
    }
    if (vorbis_synthesis_headerin(&check.info, &check.comment, &packet) != 0) {
        return true;
    }
    for (int headers = 1; headers < 3;) {
        const int result = ogg_stream_packetout(&check.stream, &packet);
        if (result < 0) {
            return true;  // a page missing in between
        }
        if (result > 0) {
            if (vorbis_synthesis_headerin(&check.info, &check.comment, &packet) != 0) {
                return true;
            }
            headers += 1;
            continue;
        }
        // Another stream's pages are refused by this stream and skipped.
        if (!check.nextPage(page)) {
            return true;
        }
        ogg_stream_pagein(&check.stream, &page);
    }
    return false;
}

// The whole source as 16-bit samples; see decodeFile.
bool decode(Source& in, bool mono, Pcm& out) {
    out = Pcm{};
    if (!in.valid() || vorbisHeadersFail(in)) {
        return false;
    }
    SF_INFO info{};
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(in.open(info), sf_close);
    if (file == nullptr) {
        return false;
    }
    const int fileChannels = info.channels;
    if (fileChannels < 1 || fileChannels > kMaxChannels || info.samplerate < 1 ||
        info.samplerate > kMaxRate) {
        return false;
    }
    const int outChannels = (mono || fileChannels > 2) ? 1 : fileChannels;
    const size_t maxSamples = kMaxBytes / sizeof(int16_t);
    if (info.frames > 0) {
        const sf_count_t reserveFrames = info.frames < kReserveFramesCap ? info.frames : kReserveFramesCap;
        out.samples.reserve(size_t(reserveFrames) * size_t(outChannels));
    }

    // The file's frame count is not trusted: a truncated file yields what it
    // holds, a lying header cannot make us read past the end.
    std::vector<int16_t> chunk(size_t(kChunkFrames) * size_t(fileChannels));
    for (;;) {
        const sf_count_t got = sf_readf_short(file.get(), chunk.data(), kChunkFrames);
        if (got <= 0) {
            break;
        }
        TW_ASSERT(got <= kChunkFrames);
        if (out.samples.size() + size_t(got) * size_t(outChannels) > maxSamples) {
            out = Pcm{};
            return false;
        }
        if (outChannels == fileChannels) {
            out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + got * fileChannels);
            continue;
        }
        for (sf_count_t frame = 0; frame < got; ++frame) {
            const int16_t* first = chunk.data() + frame * fileChannels;
            int32_t sum = 0;
            for (int c = 0; c < fileChannels; ++c) {
                sum += first[c];
            }
            out.samples.push_back(int16_t(sum / fileChannels));
        }
    }
    if (out.samples.empty()) {
        out = Pcm{};
        return false;
    }
    out.channels = outChannels;
    out.rate = info.samplerate;
    return true;
}

}  // namespace

bool decodeFile(const char* name, bool mono, Pcm& out) {
    FileSource in(name);
    return decode(in, mono, out);
}

bool decodeBytes(const void* data, size_t size, bool mono, Pcm& out) {
    BytesSource in(data, size);
    return decode(in, mono, out);
}

}  // namespace fsound
