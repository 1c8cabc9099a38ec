// Fuzz target for the formatted reads "%d", "%f" and "%c".
//
// On the text: scan_int_text must take what strtol takes in base 10 (the same grammar) with the
// low 16 bits of its value; scan_float_text what strtod takes, with the same double, wherever
// strtod reads a decimal number with a digit before its point. Where strtod reads an exponent
// after a number without digits before the point (".5e3"), the scanner stops before the 'e'.
//
// Through the console: the input is typed as keys and ended by Enter; a plain model of the line
// editor (Backspace, extended keys, dropped control keys, the 127-character limit, lines ended
// by Enter) gives the lines. Each read must store what the text conversion gives at the first
// byte that is not white space (a blank line is followed by the next; none left ends the
// program with status 2), narrow "%f" to float32 with the overflow fault, and leave the rest of
// the line to the next read.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_fail.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/process.h"

namespace {

constexpr size_t LONGEST_INPUT = 600;

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

std::string shown;

[[noreturn]] void fail(const std::string& what) {
    fuzz_fail("scan_fuzz", shown, what);
}

bool is_white(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// --- The conversions on the text, against the C library ---------------------------------------

void check_int_text(const char* text) {
    const scan_int_result r = scan_int_text(text);
    char* end = nullptr;
    errno = 0;
    const long long ref = std::strtoll(text, &end, 10);
    const auto ref_used = static_cast<size_t>(end - text);
    if (r.ok != (ref_used > 0)) fail("\"%d\" accepts what strtol does not, or the other way");
    if (!r.ok) {
        if (r.used != 0 || r.value != 0) fail("\"%d\" failed but reports a value or a length");
        return;
    }
    if (r.used != ref_used)
        fail("\"%d\" used " + std::to_string(r.used) + " characters, strtol " +
             std::to_string(ref_used));
    // The low 16 bits of the number, worked out digit by digit modulo 65536.
    uint32_t low = 0;
    size_t i = 0;
    while (is_white(text[i])) ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') ++i;
    for (; i < ref_used; ++i) low = (low * 10u + static_cast<uint32_t>(text[i] - '0')) % 65536u;
    if (negative) low = (65536u - low) % 65536u;
    if (errno != ERANGE &&
        static_cast<uint32_t>(static_cast<unsigned long long>(ref) % 65536u) != low)
        fail("the reference's two low-16-bit values differ");
    if (static_cast<uint16_t>(r.value) != low)
        fail("\"%d\" gave " + std::to_string(r.value) + ", the low 16 bits are " +
             std::to_string(low));
}

void check_float_text(const char* text) {
    const scan_float_result r = scan_float_text(text);
    char* end = nullptr;
    const double ref = std::strtod(text, &end);
    const std::string_view taken(text, static_cast<size_t>(end - text));
    // Hexadecimal forms, infinities and NaNs are not in the scanner's grammar.
    if (taken.find_first_of("xXiInN") != std::string_view::npos) {
        if (r.ok && r.used > taken.size()) fail("\"%f\" read further than strtod");
        return;
    }
    if (r.ok != !taken.empty()) fail("\"%f\" accepts what strtod does not, or the other way");
    if (!r.ok) {
        if (r.used != 0) fail("\"%f\" failed but reports a length");
        return;
    }
    size_t i = 0;
    while (is_white(text[i])) ++i;
    if (text[i] == '+' || text[i] == '-') ++i;
    const bool digit_first = text[i] >= '0' && text[i] <= '9';
    const size_t e_at = taken.find_first_of("eE");
    if (!digit_first && e_at != std::string_view::npos) {
        // ".5e3": the number ends before its exponent.
        if (r.used != e_at) fail("\"%f\" took the exponent of a number without leading digits");
        const std::string head(text, e_at);
        const double head_ref = std::strtod(head.c_str(), nullptr);
        if (std::memcmp(&head_ref, &r.value, sizeof head_ref) != 0)
            fail("\"%f\" value differs from strtod on the number before the exponent");
        return;
    }
    if (r.used != taken.size())
        fail("\"%f\" used " + std::to_string(r.used) + " characters, strtod " +
             std::to_string(taken.size()));
    if (std::memcmp(&ref, &r.value, sizeof ref) != 0) fail("\"%f\" value differs from strtod");
}

// --- The reads through the console --------------------------------------------------------------

// The lines the line editor makes of the keys (each ended by '\n'); a line whose Enter never
// comes is left out, as the read would wait for it.
std::string editor_lines(std::string_view keys) {
    std::string lines;
    std::string line;
    bool skip_code = false;
    for (const char ch : keys) {
        const auto key = static_cast<uint8_t>(ch);
        if (skip_code) {
            skip_code = false;
        } else if (key == 0) {
            skip_code = true;
        } else if (key == KEY_ENTER) {
            lines += line + '\n';
            line.clear();
        } else if (key == KEY_BACKSPACE) {
            if (!line.empty()) line.pop_back();
        } else if ((key >= 32 && key <= 126) || key >= 128) {
            if (line.size() < CONSOLE_LINE_MAX) line.push_back(ch);
        }
    }
    return lines;
}

void type_keys(std::string_view keys) {
    console_reset();
    for (const char ch : keys) kbd_push(static_cast<uint8_t>(ch));
}

// What is left of the line a read stopped in, as the next line read gives it.
std::string rest_of_line(const std::string& lines, size_t from) {
    const size_t end = lines.find('\n', from);
    return lines.substr(from, end - from);
}

std::string read_rest() {
    char buf[CONSOLE_LINE_MAX + 2];
    con_read_line(buf, sizeof buf);
    return buf;
}

template <typename Read>
int ending_of(Read read) {
    try {
        read();
    } catch (const program_exit& e) {
        return e.status;
    }
    return -1;
}

void check_console(std::string_view keys) {
    const std::string lines = editor_lines(keys);
    size_t first = 0;
    while (first < lines.size() && is_white(lines[first])) ++first;
    const bool nothing = first >= lines.size();

    // "%d"
    type_keys(keys);
    int16_t int_value = 12345;
    int stored = -1;
    int status = ending_of([&] { stored = con_scan_int(&int_value); });
    if (nothing) {
        if (status != EXIT_SCRIPT_USED_UP) fail("\"%d\" on blank lines did not wait for more");
    } else {
        const scan_int_result r = scan_int_text(lines.c_str() + first);
        if (status != -1) fail("\"%d\" ended the program");
        if (stored != (r.ok ? 1 : 0)) fail("\"%d\" through the console stored another count");
        if (int_value != (r.ok ? r.value : 12345))
            fail("\"%d\" through the console stored another value");
        if (read_rest() != rest_of_line(lines, first + r.used)) fail("\"%d\" left another rest");
    }

    // "%f"
    type_keys(keys);
    float float_value = 0.25f;
    stored = -1;
    status = ending_of([&] { stored = con_scan_float(&float_value); });
    if (nothing) {
        if (status != EXIT_SCRIPT_USED_UP) fail("\"%f\" on blank lines did not wait for more");
    } else {
        const scan_float_result r = scan_float_text(lines.c_str() + first);
        const float narrowed = static_cast<float>(r.value);
        const bool overflow = r.ok && std::isinf(narrowed) && !std::isinf(r.value);
        if (overflow) {
            if (status != 132) fail("\"%f\" beyond float32 is not the overflow fault");
            if (float_value != 0.25f) fail("\"%f\" stored a value that overflowed");
        } else {
            if (status != -1) fail("\"%f\" ended the program");
            if (stored != (r.ok ? 1 : 0)) fail("\"%f\" through the console stored another count");
            const float want = r.ok ? narrowed : 0.25f;
            if (std::memcmp(&want, &float_value, sizeof want) != 0)
                fail("\"%f\" through the console stored another value");
            if (read_rest() != rest_of_line(lines, first + r.used))
                fail("\"%f\" left another rest");
        }
    }

    // "%c": the first character of the first line, its line end included; no white space skipped.
    type_keys(keys);
    char char_value = '?';
    status = ending_of([&] { stored = con_scan_char(&char_value); });
    if (lines.empty()) {
        if (status != EXIT_SCRIPT_USED_UP) fail("\"%c\" without a line did not wait for one");
    } else {
        if (status != -1 || stored != 1) fail("\"%c\" did not store one character");
        if (char_value != lines[0]) fail("\"%c\" stored another character than the line's first");
        if (lines[0] != '\n' && read_rest() != rest_of_line(lines, 1))
            fail("\"%c\" left another rest");
    }
    console_reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        machine_set_exit_hook(throw_exit);
        machine_set_backend(nullptr);  // no backend: input that runs out ends with status 2
        return true;
    }();
    (void)ready;
    if (size > LONGEST_INPUT) return 0;
    shown.assign(reinterpret_cast<const char*>(data), size);

    // The text up to its first NUL, in a block of its own size so that reading past it is caught.
    const std::string text(shown.c_str());
    auto block = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    check_int_text(block.get());
    check_float_text(block.get());

    // The keys, always ended by Enter.
    check_console(shown + static_cast<char>(KEY_ENTER));
    return 0;
}
