#include "platform/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// openRegularFile, saying why it gave -1.
int openChecked(const char* path, struct stat& info, FileRead& why) {
    why = FileRead::Missing;
    if (path == nullptr) {
        return -1;
    }
    // O_NONBLOCK: opening a FIFO without a writer would wait for one. The
    // type is then read from the descriptor itself, not from the name, so
    // nothing can be swapped in between.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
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
    return openChecked(path, info != nullptr ? *info : own, why);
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
    const int fd = openChecked(path, status, result);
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
