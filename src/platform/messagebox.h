// A modal message with an OK button. There is no window system to ask here,
// so the message goes to standard error as "title: text" and a line feed, in
// one write when standard error can take it at once, else not at all
// (writeLineNow). Async-signal-safe, so the crash path shows its message
// with it too.
#pragma once

void showMessageBox(const char* title, const char* text);
