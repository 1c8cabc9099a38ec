// The console's output streams on the emulated screen.
#include "machine/output.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/display.h"

namespace {

// Screen output of a text stream: every line feed is a carriage return and a line feed.
void put_text(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        if (ch == '\n') display_console_put('\r');
        display_console_put(ch);
    }
}

}  // namespace

void con_printf(const char* format, ...) {
    char local[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(length) < sizeof local) {
        put_text(local, static_cast<size_t>(length));
    } else {
        std::vector<char> big(static_cast<size_t>(length) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        put_text(big.data(), static_cast<size_t>(length));
    }
    va_end(again);
}

void con_write_stderr(const char* text) {
    put_text(text, std::char_traits<char>::length(text));
    if (backend* b = machine_backend()) b->stderr_text(text);
}
