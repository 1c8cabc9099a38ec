// Code page 437, the character set of the PC text screen, to and from Unicode.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character that code page 437 code c shows: 1..31 and 127 are their graphic
// symbols (smiley, card suits, arrows, house), 128..255 the accented letters, box drawing and
// mathematical signs. Code 0 (NUL, a blank cell) gives U+0020 so that screen dumps stay
// printable.
char32_t cp437_to_unicode(uint8_t c);

// The code page 437 code of Unicode character u, or -1 when the code page has none. ASCII
// 0..127 maps to itself (control codes included); the graphic symbols of 1..31 and 127 and the
// characters of 128..255 map to their codes.
int unicode_to_cp437(char32_t u);

// u as UTF-8; a surrogate or a value beyond U+10FFFF gives U+FFFD.
std::string utf8_encode(char32_t u);
