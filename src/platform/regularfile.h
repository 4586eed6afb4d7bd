// Opening a file the program reads as data (media, grass files, sounds, the
// settings file), or writes as its log, only when it is a regular file.
// Anything else in its place would stop or grow the game: a FIFO blocks the
// open and every read for ever, a device such as /dev/zero never ends, a
// folder opens but reads as a size of 2^63 - 1. A symbolic link is followed:
// what counts is the file it names. The open never blocks, so a FIFO is
// refused as quickly as a missing file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

// A read-only, close-on-exec descriptor of the regular file `path` names,
// blocking again for its reads; -1 for a null or missing path and for
// anything that is not a regular file. `info` (when given) gets the file's
// status at the open. The caller closes the descriptor.
int openRegularFile(const char* path, struct stat* info = nullptr);

// The same as a binary stdio stream ("rb"); null where openRegularFile gives
// -1. The caller closes it.
std::FILE* fopenRegularFile(const char* path);

// What readRegularFile found.
enum class FileRead {
    Read,        // the whole file is in the bytes
    Missing,     // a null path, no such file, or a link to nothing
    NotRegular,  // a FIFO, a device, a folder or a socket: never read
    TooLarge,    // a regular file of more than the bound: not a byte read
    Failed,      // not opened (no permission, say), or a read failed or came short
};

// The whole regular file into `bytes`, when it holds at most `maxBytes`;
// nothing beyond the size it had at the open is read, so a file that grows
// meanwhile cannot grow the reader. `bytes` is empty unless the result is
// Read. `info` (when given) gets the file's status at the open, for any
// result but Missing, NotRegular and a failed open.
FileRead readRegularFile(const char* path, uint64_t maxBytes, std::string& bytes,
                         struct stat* info = nullptr);

// A write-only, close-on-exec descriptor of the regular file `path` names,
// made (mode 0666 less the umask) where nothing is, and emptied; its writes
// block as a file's do. -1 for a null path, one that cannot be opened or
// made, and anything that is not a regular file, which is left as it was: a
// FIFO is refused at once whether or not it has a reader. The caller closes
// the descriptor.
int createRegularFile(const char* path);
