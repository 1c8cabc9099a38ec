// The floating-point std::to_chars and std::from_chars of double and float, for a standard
// library that has only the integer ones (emscripten's libc++). They give libstdc++'s results:
// the shortest decimal that reads back exactly, and the nearest double to a decimal. The digits
// come from the double-conversion library both ways.
#pragma once

#include <charconv>

// Plain std::to_chars: the shortest decimal that reads back as value, in fixed or scientific
// form, whichever is shorter (fixed on a tie); "inf", "-inf", "nan" and "-nan" otherwise.
std::to_chars_result compat_to_chars(char* first, char* last, double value);
std::to_chars_result compat_to_chars(char* first, char* last, float value);

// std::from_chars of a double in the fixed, scientific or general form (no "inf" or "nan"):
// the longest leading part of the form, to the nearest double. Out of range when the value lies
// beyond the doubles or is not zero but rounds to zero; value is left as it was then, and when
// nothing matches.
std::from_chars_result compat_from_chars(const char* first, const char* last, double& value,
                                         std::chars_format fmt);
