#include "platform/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor `flags` open, when it is a regular file; -1 otherwise.
int openIfRegular(const char* path, int flags, struct stat& info) {
    if (path == nullptr) {
        return -1;
    }
    // O_NONBLOCK: opening a FIFO without a writer (for reading) or a reader
    // (for writing) would wait for one. The type is then read from the
    // descriptor itself, not from the name, so nothing can be swapped in
    // between; a file to be emptied is emptied only after that.
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(fd);
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int openRegularFile(const char* path, uint64_t* size) {
    struct stat info {};
    const int fd = openIfRegular(path, O_RDONLY, info);
    if (fd >= 0 && size != nullptr) {
        *size = static_cast<uint64_t>(info.st_size);
    }
    return fd;
}

int createRegularFile(const char* path) {
    struct stat info {};
    const int fd = openIfRegular(path, O_WRONLY | O_CREAT, info);
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::FILE* fopenRegularFile(const char* path) {
    const int fd = openRegularFile(path);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

bool readRegularFile(const char* path, uint64_t maxBytes, std::string& bytes) {
    bytes.clear();
    uint64_t size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0) {
        return false;
    }
    bool ok = size <= maxBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // cut meanwhile, or failed
            }
            got += static_cast<size_t>(n);
        }
        ok = got == bytes.size();
    }
    close(fd);
    if (!ok) {
        bytes.clear();
    }
    return ok;
}
