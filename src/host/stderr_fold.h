// Folding of repeated messages on the copy of the console's standard error that goes to the
// process's stderr: a message that recurs in every step of a run gives its first line and one
// count, not thousands of lines. The emulated screen still shows every one.
#pragma once

#include <string>

class stderr_fold {
  public:
    // One message (what one con_write_stderr call got): returns what to write to stderr now.
    // That is the message without carriage returns, preceded by the count of the message
    // before it when that one repeated; nothing when it repeats the message before.
    std::string message(const char* text);
    // The count of the last message's repeats, as one line, or nothing when it did not repeat.
    // The next message is written in full again. Backends call this when the program waits for
    // a key and when it ends, so that the count is seen there.
    std::string flush();

  private:
    std::string last_;  // the last message as received; empty after a flush
    long repeats_ = 0;  // how often it came again
};

// Writes text to the process's stderr (file descriptor 2) straight away, unbuffered, retrying
// after an interruption; a failing stderr is given up silently.
void write_stderr(const std::string& text);
