// Folding of repeated standard error messages.
#include "host/stderr_fold.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

std::string without_carriage_returns(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text)
        if (ch != '\r') out.push_back(ch);
    return out;
}

// "TEXT (repeated N times)" on one line: the message's lines joined by blanks.
std::string count_line(const std::string& message, long repeats) {
    std::string text = without_carriage_returns(message);
    // Line feeds at both ends are dropped and inner ones become blanks, so "a\nb\n" repeated twice
    // gives "a b (repeated 2 times)".
    const size_t first = text.find_first_not_of('\n');
    const size_t last = text.find_last_not_of('\n');
    // A message of nothing but line feeds has no first position, and substr would throw on npos.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    for (char& ch : text)
        if (ch == '\n') ch = ' ';
    if (!text.empty()) text += ' ';
    return text + "(repeated " + std::to_string(repeats) +
           (repeats == 1 ? " time)\n" : " times)\n");
}

}  // namespace

// Returns what to print now: for A, A, A, B that is A, nothing, nothing, then "A (repeated 2
// times)" followed by B.
std::string stderr_fold::message(const char* text) {
    const std::string_view got(text);
    if (got.empty()) return {};
    if (!last_.empty() && got == last_) {
        ++repeats_;
        return {};
    }
    // Must precede the assignment below, since flush reads and clears last_.
    std::string out = flush();
    // Kept with its carriage returns, because the comparison above uses the raw text.
    last_ = got;
    out += without_carriage_returns(got);
    return out;
}

// Forgetting last_ means the same message is printed in full if it comes again.
std::string stderr_fold::flush() {
    std::string out;
    if (repeats_ > 0) out = count_line(last_, repeats_);
    last_.clear();
    repeats_ = 0;
    return out;
}

void write_stderr(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Any other failure drops the rest of the text silently.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}
