#include "platform/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The descriptor `flags` open, when it is a regular file; -1 otherwise,
// saying why.
int openChecked(const char* path, int flags, struct stat& info, FileRead& why) {
    why = FileRead::Missing;
    if (path == nullptr) {
        return -1;
    }
    // O_NONBLOCK: opening a FIFO without a writer (for reading) or a reader
    // (for writing) would wait for one. The type is then read from the
    // descriptor itself, not from the name, so nothing can be swapped in
    // between; a file to be emptied is emptied only after that.
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        why = errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
        return -1;
    }
    why = FileRead::Failed;
    if (fstat(fd, &info) != 0 || info.st_size < 0) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        why = FileRead::NotRegular;
        close(fd);
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    why = FileRead::Read;
    return fd;
}

}  // namespace

int openRegularFile(const char* path, struct stat* info) {
    struct stat own {};
    FileRead why = FileRead::Missing;
    return openChecked(path, O_RDONLY, info != nullptr ? *info : own, why);
}

int createRegularFile(const char* path) {
    struct stat info {};
    FileRead why = FileRead::Missing;
    const int fd = openChecked(path, O_WRONLY | O_CREAT, info, why);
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

FileRead readRegularFile(const char* path, uint64_t maxBytes, std::string& bytes, struct stat* info) {
    bytes.clear();
    struct stat own {};
    struct stat& status = info != nullptr ? *info : own;
    FileRead result = FileRead::Missing;
    const int fd = openChecked(path, O_RDONLY, status, result);
    if (fd < 0) {
        return result;
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    if (size > maxBytes) {
        close(fd);
        return FileRead::TooLarge;
    }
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
    close(fd);
    if (got != bytes.size()) {
        bytes.clear();
        return FileRead::Failed;
    }
    return FileRead::Read;
}
