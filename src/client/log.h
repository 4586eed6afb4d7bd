// The session log: one file, one time-stamped line per write, flushed at
// once so that nothing is lost when the program dies. It keeps every line the
// program prints on standard output, which may drop them (printLine).
#pragma once

#include <cstdio>

struct LocalTime;

class Log {
public:
    // Where the line stamps come from; tests put a fixed clock in.
    using Clock = void (*)(LocalTime* out);

    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Opens the file for writing, discarding what it held; a missing one is
    // made. Only a regular file (or a link to one) is taken, and opening never
    // waits. False when it is not taken: the log then writes nowhere, and
    // where the name holds something else (a FIFO, a folder, a device)
    // standard error says that the session runs without a log.
    bool open(const char* fileName);
    bool close();

    // "DD.MM.YYYY hh:mm:ss: text" and a line feed. Dropped before open, after
    // close and for a null text.
    void write(const char* text);
    // Characters outside ASCII are written as "?".
    void writeWide(const wchar_t* text);

    void setClock(Clock clock);

private:
    struct Stream;
    Stream* stream;
    Clock clock;
};

// Prints `text`, one or more lines each ended by a line feed, on standard
// output or error (`fd`) when the stream can take it at once, else drops it
// (writeLineNow: the game never waits for a reader), and writes each of its
// lines but the empty ones to `log` (null: none), which keeps them either way.
void printLine(Log* log, int fd, const char* text);
