// Whole-file reads and writes for tests that check what the code wrote, and
// pipes standing for a standard output nobody takes from. Header-only.
#pragma once

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A pipe whose reader is there but never reads, as standard output is under
// a launcher that reads it only at the end: filled to the last byte it takes,
// its write end blocking as such a stream's does. With `full` false it is
// left empty. Both ends close with the object.
class UnreadPipe {
public:
    explicit UnreadPipe(bool full = true) {
        if (pipe(ends) != 0) {
            ends[0] = ends[1] = -1;
            return;
        }
        if (full) {
            const int status = fcntl(ends[1], F_GETFL);
            fcntl(ends[1], F_SETFL, status | O_NONBLOCK);
            const std::string block(4096, 'f');
            for (;;) {
                const ssize_t put = write(ends[1], block.data(), block.size());
                if (put > 0) {
                    filled += static_cast<size_t>(put);
                } else if (put == 0 || errno != EINTR) {
                    break;  // EAGAIN: full
                }
            }
            fcntl(ends[1], F_SETFL, status);
        }
    }
    ~UnreadPipe() {
        for (const int fd : ends) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    UnreadPipe(const UnreadPipe&) = delete;
    UnreadPipe& operator=(const UnreadPipe&) = delete;

    int writeEnd() const { return ends[1]; }
    // As when the reader has ended: writes fail (EPIPE, or SIGPIPE).
    void closeReader() {
        close(ends[0]);
        ends[0] = -1;
    }
    // Everything the pipe holds, taken out without waiting.
    std::string drain() {
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        std::string held;
        char block[4096];
        for (;;) {
            const ssize_t got = read(ends[0], block, sizeof(block));
            if (got > 0) {
                held.append(block, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;  // EAGAIN: empty
            }
        }
        return held;
    }

    size_t filled = 0;  // bytes put in to fill it

private:
    int ends[2] = {-1, -1};
};

}  // namespace testsupport
