// A sound file held in memory, read by libsndfile through its virtual
// input: the loads and opens of the sound layer and of its recording twin
// that take their file from memory (FSOUND_LOADMEMORY) read these bytes and
// nothing else. Header only.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace fsound {

// The bytes and a read position; the bytes stay the caller's and must
// outlive every read.
struct MemoryFile {
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;

    // Up to `count` bytes from the position on; the number read.
    sf_count_t read(void* to, sf_count_t count) {
        const sf_count_t taken = std::max<sf_count_t>(0, std::min(count, size - position));
        if (taken > 0) {
            std::memcpy(to, data + position, static_cast<size_t>(taken));
            position += taken;
        }
        return taken;
    }

    // libsndfile's view of the bytes from their start (it reads the header
    // at once); null when it cannot read them. The caller closes it.
    SNDFILE* open(SF_INFO& info) {
        position = 0;
        info = SF_INFO{};
        return sf_open_virtual(&virtualIo(), SFM_READ, &info, this);
    }

private:
    static MemoryFile& of(void* self) { return *static_cast<MemoryFile*>(self); }
    static sf_count_t length(void* self) { return of(self).size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        MemoryFile& file = of(self);
        const sf_count_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? file.position : file.size);
        if (base + offset < 0 || base + offset > file.size) {
            return -1;
        }
        file.position = base + offset;
        return file.position;
    }
    static sf_count_t readInto(void* to, sf_count_t count, void* self) { return of(self).read(to, count); }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return of(self).position; }

    static SF_VIRTUAL_IO& virtualIo() {
        static SF_VIRTUAL_IO io{length, seek, readInto, write, tell};
        return io;
    }
};

}  // namespace fsound
