/*
 * Turns double and float values into their shortest decimal text, and decimal text into a double,
 * with the double-conversion library doing the arithmetic. On the way out, both entry points share
 * one path and differ only in the digit mode: special values are answered first, then the
 * library's digits are laid out in fixed and in scientific form and one of them is copied to the
 * caller's range. On the way in, the code itself finds how much of the text matches the requested
 * form, and the library converts just that part. No state is kept between calls.
 */
#include "host/web/compat/charconv_floating.h"

#include <double-conversion/double-to-string.h>
#include <double-conversion/string-to-double.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using double_conversion::DoubleToStringConverter;
using double_conversion::StringToDoubleConverter;

// Copies the whole text or nothing: when it does not fit, the range is left untouched and last
// comes back with the error. No terminating zero is written.
std::to_chars_result put(char* first, char* last, const char* text, size_t length) {
    if (static_cast<size_t>(last - first) < length) return {last, std::errc::value_too_large};
    std::memcpy(first, text, length);
    return {first + length, std::errc()};
}

// The digits d1 d2 ... dn of a value 0.d1d2...dn x 10^point, written in the shorter of the
// fixed and the scientific form. A whole number in the fixed form is written with all of its
// own digits (as long as the shortest digits with zeros after them).
std::to_chars_result put_shortest(char* first, char* last, double value, bool negative,
                                  const char* digits, int n, int point) {
    // Fixed: the digits with the point among them, zeros before or after as the point needs.
    std::string fixed;
    if (negative) fixed.push_back('-');
    // 0.001 has the digit 1 and point -2, which gives "0.", two zeros and the 1.
    if (point <= 0) {
        fixed.append("0.");
        fixed.append(static_cast<size_t>(-point), '0');
        fixed.append(digits, static_cast<size_t>(n));
    } else if (point >= n) {
        fixed.append(digits, static_cast<size_t>(n));
        fixed.append(static_cast<size_t>(point - n), '0');
    } else {
        fixed.append(digits, static_cast<size_t>(point));
        fixed.push_back('.');
        fixed.append(digits + point, static_cast<size_t>(n - point));
    }
    // Scientific: one digit before the point, an exponent of at least two digits.
    std::string sci;
    if (negative) sci.push_back('-');
    sci.push_back(digits[0]);
    if (n > 1) {
        sci.push_back('.');
        sci.append(digits + 1, static_cast<size_t>(n - 1));
    }
    // The digits stand behind the point, so putting the first one before it lowers the exponent by
    // one: 1500 is 15 with point 4 and becomes 1.5e+03.
    const int exponent = point - 1;
    sci.push_back('e');
    sci.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) sci.push_back('0');
    sci.append(std::to_string(magnitude));
    // Strictly shorter, so a tie stays fixed: 0.001 and 1e-03 both take five characters and 0.001
    // is used, but 0.0001 gives way to 1e-04.
    if (sci.size() < fixed.size()) return put(first, last, sci.data(), sci.size());
    if (point > n) {
        // The exact digits of the whole number: as many as the point says.
        char exact[DoubleToStringConverter::kMaxFixedDigitsBeforePoint + 2];
        bool sign = false;
        int length = 0;
        int exact_point = 0;
        // The float 1073741824 has the shortest digits 10737418 and point 10. Padding them would
        // write 1073741800, so the library is asked again for every digit before the point.
        DoubleToStringConverter::DoubleToAscii(value, DoubleToStringConverter::FIXED, 0, exact,
                                               sizeof exact, &sign, &length, &exact_point);
        fixed.resize(negative ? 1 : 0);
        fixed.append(exact, static_cast<size_t>(length));
        // The library may leave off trailing zeros, so they are put back up to the point.
        fixed.append(static_cast<size_t>(exact_point - length), '0');
    }
    return put(first, last, fixed.data(), fixed.size());
}

std::to_chars_result shortest(char* first, char* last, double value,
                              DoubleToStringConverter::DtoaMode mode) {
    // NaN, the infinities and zero must be dealt with before the digits are asked for. The sign is
    // read with signbit because -0.0 == 0.0 and a NaN compares with nothing.
    if (std::isnan(value))
        return std::signbit(value) ? put(first, last, "-nan", 4) : put(first, last, "nan", 3);
    if (std::isinf(value))
        return std::signbit(value) ? put(first, last, "-inf", 4) : put(first, last, "inf", 3);
    if (value == 0.0)
        return std::signbit(value) ? put(first, last, "-0", 2) : put(first, last, "0", 1);
    char digits[DoubleToStringConverter::kBase10MaximalLength + 1];
    bool negative = false;
    int n = 0;
    int point = 0;
    DoubleToStringConverter::DoubleToAscii(value, mode, 0, digits, sizeof digits, &negative, &n,
                                           &point);
    return put_shortest(first, last, value, negative, digits, n, point);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::to_chars_result compat_to_chars(char* first, char* last, double value) {
    return shortest(first, last, value, DoubleToStringConverter::SHORTEST);
}

std::to_chars_result compat_to_chars(char* first, char* last, float value) {
    // Widening to double is exact, but the single mode must stay: 0.1f then gives 0.1, where the
    // double mode would give 0.10000000149011612.
    return shortest(first, last, static_cast<double>(value),
                    DoubleToStringConverter::SHORTEST_SINGLE);
}

std::from_chars_result compat_from_chars(const char* first, const char* last, double& value,
                                         std::chars_format fmt) {
    if ((fmt & std::chars_format::hex) == std::chars_format::hex)
        return {first, std::errc::invalid_argument};
    const char* p = first;
    // Only a minus sign is accepted; text that starts with '+' has no digits here and matches
    // nothing.
    if (p != last && *p == '-') ++p;
    int count = 0;
    // Remembers whether a digit other than 0 was seen before the exponent, to tell a true zero
    // from a value that rounded to zero.
    bool nonzero = false;
    for (; p != last && is_digit(*p); ++p, ++count) nonzero |= *p != '0';
    if (p != last && *p == '.') {
        ++p;
        for (; p != last && is_digit(*p); ++p, ++count) nonzero |= *p != '0';
    }
    if (count == 0) return {first, std::errc::invalid_argument};
    const bool scientific = (fmt & std::chars_format::scientific) == std::chars_format::scientific;
    const bool fixed = (fmt & std::chars_format::fixed) == std::chars_format::fixed;
    bool has_exponent = false;
    if (scientific && p != last && (*p == 'e' || *p == 'E')) {
        const char* e = p + 1;
        if (e != last && (*e == '+' || *e == '-')) ++e;
        // The exponent counts only when a digit follows: "1e+" in the general form matches just
        // "1", and the returned pointer stays at the 'e'.
        if (e != last && is_digit(*e)) {
            while (e != last && is_digit(*e)) ++e;
            p = e;
            has_exponent = true;
        }
    }
    if (scientific && !fixed && !has_exponent) return {first, std::errc::invalid_argument};
    // The matched text is well formed, so the converter reads all of it.
    const StringToDoubleConverter converter(StringToDoubleConverter::NO_FLAGS, 0.0, 0.0, nullptr,
                                            nullptr);
    int processed = 0;
    const double v = converter.StringToDouble(first, static_cast<int>(p - first), &processed);
    // "1e400" becomes infinite and "1e-400" becomes zero with a nonzero digit, so both are out of
    // range, while "0e-400" is a plain zero. The pointer still passes the matched text.
    if (std::isinf(v) || (v == 0.0 && nonzero)) return {p, std::errc::result_out_of_range};
    value = v;
    return {p, std::errc()};
}
