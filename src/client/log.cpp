/*
 * Keeps a session log file behind a heap-allocated Stream: open replaces the stream, and write
 * stamps each line with the clock and flushes it at once. printLine first writes text to a
 * descriptor, then feeds it line by line into a Log.
 */
#include "client/log.h"

#include "platform/crashsignals.h"
#include "platform/localtime.h"
#include "platform/regularfile.h"

#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

struct Log::Stream {
    std::FILE* file = nullptr;  // null: the stream writes nowhere
};

Log::Log() : stream(nullptr), clock(getLocalTime) {}

Log::~Log() {
    close();
    delete stream;
}

// A fresh Stream exists after every call, even a failing one, so later writes see a null file and
// drop.
bool Log::open(const char* fileName) {
    close();
    delete stream;
    stream = new Stream;
    if (fileName == nullptr) {
        return false;
    }
    const int fd = createRegularFile(fileName);
    if (fd >= 0) {
        // On success the FILE takes over the descriptor, and fclose later closes it; on failure it
        // is closed here.
        stream->file = fdopen(fd, "w");
        if (stream->file == nullptr) {
            ::close(fd);
        }
        return stream->file != nullptr;
    }
    // A name that cannot be opened at all (a missing folder, no permission)
    // stays as quiet as before; one that holds the wrong kind of file would
    // otherwise leave the user wondering where the log went.
    struct stat info {};
    // Only an existing name that is not a regular file gets the message; missing names stay
    // silent.
    if (stat(fileName, &info) == 0 && !S_ISREG(info.st_mode)) {
        const std::string line =
            std::string(fileName) + ": not a regular file, so this session runs without a log\n";
        writeLineNow(STDERR_FILENO, line.data(), line.size());
    }
    return false;
}

bool Log::close() {
    // Always true; the Stream object stays, so later writes are dropped until the next open.
    if (stream != nullptr && stream->file != nullptr) {
        std::fclose(stream->file);
        stream->file = nullptr;
    }
    return true;
}

void Log::write(const char* text) {
    if (stream == nullptr || stream->file == nullptr || text == nullptr) {
        return;
    }
    LocalTime now;
    clock(&now);
    std::fprintf(stream->file, "%02u.%02u.%04u %02u:%02u:%02u: %s\n", unsigned(now.day), unsigned(now.month),
                 unsigned(now.year), unsigned(now.hour), unsigned(now.minute), unsigned(now.second), text);
    // Flushing per line keeps what was written when the program dies.
    std::fflush(stream->file);
}

void Log::writeWide(const wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    std::string narrow;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        narrow.push_back(*c > 0 && *c < 128 ? static_cast<char>(*c) : '?');
    }
    write(narrow.c_str());
}

void Log::setClock(Clock newClock) {
    clock = newClock != nullptr ? newClock : getLocalTime;
}

void printLine(Log* log, int fd, const char* text) {
    if (text == nullptr) {
        return;
    }
    writeLineNow(fd, text, std::strlen(text));
    if (log == nullptr) {
        return;
    }
    // "a\n\nb" logs "a" and "b" and skips the empty middle line; trailing text without a line feed
    // is still logged.
    for (const char* line = text; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const std::string one = end != nullptr ? std::string(line, end) : std::string(line);
        if (!one.empty()) {
            log->write(one.c_str());
        }
        // Without a line feed this lands on the terminator, ending the loop.
        line = end != nullptr ? end + 1 : line + one.size();
    }
}
