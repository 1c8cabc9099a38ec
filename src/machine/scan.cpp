// The conversions of the formatted reads "%d" and "%f" on a line of text: the program's own
// scanner of the two number grammars, with the C library's correctly rounded conversion of the
// number's text to double.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/console.h"

namespace {

bool is_white(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

size_t skip_white(const char* text) {
    size_t i = 0;
    while (is_white(text[i])) ++i;
    return i;
}

size_t count_digits(const char* text) {
    size_t n = 0;
    while (is_digit(text[n])) ++n;
    return n;
}

// Numbers are read with a decimal point whatever locale a backend may have set.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

scan_int_result scan_int_text(const char* text) {
    size_t i = skip_white(text);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (!is_digit(text[i])) return {false, 0, 0};
    // The digits gather into 32 bits with wrap-around; the low 16 bits are the value.
    uint32_t gathered = 0;
    for (; is_digit(text[i]); ++i) gathered = gathered * 10u + static_cast<uint32_t>(text[i] - '0');
    if (negative) gathered = 0u - gathered;
    const auto low = static_cast<uint16_t>(gathered & 0xFFFFu);
    return {true, static_cast<int16_t>(low), i};
}

scan_float_result scan_float_text(const char* text) {
    const size_t start = skip_white(text);
    size_t i = start;
    if (text[i] == '+' || text[i] == '-') ++i;
    const size_t before = count_digits(text + i);
    i += before;
    size_t after = 0;
    if (text[i] == '.') {
        after = count_digits(text + i + 1);
        if (before > 0 || after > 0) i += 1 + after;
    }
    if (before == 0 && after == 0) return {false, 0.0, 0};
    // An exponent belongs to the number only when a digit came before the point and the 'e'
    // is followed by a complete exponent.
    if (before > 0 && (text[i] == 'e' || text[i] == 'E')) {
        size_t k = i + 1;
        if (text[k] == '+' || text[k] == '-') ++k;
        const size_t exponent_digits = count_digits(text + k);
        if (exponent_digits > 0) i = k + exponent_digits;
    }
    // Only the text of the grammar goes to the conversion, so it cannot read a hexadecimal
    // form, an infinity or a NaN from what follows.
    const std::string number(text + start, i - start);
    const locale_t locale = c_locale();
    const double value = locale != static_cast<locale_t>(0)
                             ? strtod_l(number.c_str(), nullptr, locale)
                             : std::strtod(number.c_str(), nullptr);
    return {true, value, i};
}
