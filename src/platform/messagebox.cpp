#include "platform/messagebox.h"

#include "platform/crashsignals.h"

#include <climits>

#include <unistd.h>

void showMessageBox(const char* title, const char* text) {
    // One buffer for the whole line, so that it goes in one write or not at
    // all; writeLineNow would cut a longer one to the same size.
    char line[PIPE_BUF];
    SafeText message(line, sizeof(line) - 1);
    message.text(title).text(": ").text(text);
    line[message.size()] = '\n';
    writeLineNow(STDERR_FILENO, line, message.size() + 1);
}
