// The generated 8x14 font and the code page 437 tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "machine/cp437.h"
#include "machine/font.h"

namespace {

bool blank(int c) {
    for (int r = 0; r < 14; ++r)
        if (FONT_8X14[c][r]) return false;
    return true;
}

// Lowest and highest row with a set pixel (-1 when blank).
int first_row(int c) {
    for (int r = 0; r < 14; ++r)
        if (FONT_8X14[c][r]) return r;
    return -1;
}
int last_row(int c) {
    for (int r = 13; r >= 0; --r)
        if (FONT_8X14[c][r]) return r;
    return -1;
}

TEST(Font, OnlyTheBlankCodesAreBlank) {
    // Code page 437 has three blank cells: NUL, the space and the no-break space. Every other
    // code, 0x07 and 0x0E included (which the main font file lacks), shows something.
    for (int c = 0; c < 256; ++c) {
        const bool should_be_blank = c == 0x00 || c == 0x20 || c == 0xFF;
        EXPECT_EQ(blank(c), should_be_blank) << "code 0x" << std::hex << c;
    }
}

TEST(Font, CellFillingGlyphsReachTheCellEdges) {
    // Full block: every pixel. Vertical line: top and bottom row. Horizontal line: a row of
    // eight pixels. These join up across neighbouring cells only if glyphs sit in the cell.
    for (int r = 0; r < 14; ++r) EXPECT_EQ(FONT_8X14[0xDB][r], 0xFF) << r;
    EXPECT_NE(FONT_8X14[0xB3][0], 0);
    EXPECT_NE(FONT_8X14[0xB3][13], 0);
    bool full_row = false;
    for (int r = 0; r < 14; ++r) full_row = full_row || FONT_8X14[0xC4][r] == 0xFF;
    EXPECT_TRUE(full_row);
    // Lower half block: exactly the bottom seven rows; upper half: the top seven.
    for (int r = 0; r < 14; ++r) {
        EXPECT_EQ(FONT_8X14[0xDC][r], r >= 7 ? 0xFF : 0x00) << r;
        EXPECT_EQ(FONT_8X14[0xDF][r], r < 7 ? 0xFF : 0x00) << r;
    }
}

TEST(Font, LettersShareOneBaselineAndDescendersGoBelowIt) {
    const int baseline = last_row('A');
    ASSERT_GT(baseline, 0);
    for (int c = 'A'; c <= 'Z'; ++c) {
        if (c == 'Q') continue;  // its tail may go below
        EXPECT_EQ(last_row(c), baseline) << char(c);
        EXPECT_GT(first_row(c), 0) << char(c) << " leaves room above capitals";
    }
    for (char c : std::string("gjpqy")) EXPECT_GT(last_row(c), baseline) << c;
    for (char c : std::string("acemnorsuvwxz")) EXPECT_EQ(last_row(c), baseline) << c;
}

TEST(Cp437, KnownCodesMapToTheirUnicodeCharacters) {
    const struct {
        uint8_t code;
        char32_t unicode;
    } cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'},
        {0x0E, U'\u266B'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},
        {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'},
        {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xDB, U'\u2588'},
        {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp437_to_unicode(c.code), c.unicode) << "code " << int(c.code);
}

TEST(Cp437, EveryCodeRoundTripsThroughUnicode) {
    for (int c = 1; c < 256; ++c)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(c))), c) << c;
}

TEST(Cp437, AsciiMapsToItselfAndOthersHaveNoCode) {
    for (char32_t u = 0; u < 0x80; ++u) EXPECT_EQ(unicode_to_cp437(u), static_cast<int>(u));
    for (char32_t u : {U'\u20AC', U'\u00C0', U'\u4E2D', U'\U0001F600', U'\uFFFD', U'\u0080'})
        EXPECT_EQ(unicode_to_cp437(u), -1) << static_cast<uint32_t>(u);
}

TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter installed";
    for (int c = 0x80; c < 0x100; ++c) {
        char in = static_cast<char>(c);
        unsigned char out[4] = {};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(out);
        size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << c;
        const char32_t want = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
        EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(c)), want) << "code " << c;
    }
    iconv_close(cd);
}

TEST(Utf8, EncodesEachLengthAndReplacesInvalidValues) {
    const struct {
        char32_t u;
        const char* bytes;
    } cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x2502, "\xE2\x94\x82"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_encode(c.u), std::string(c.bytes)) << static_cast<uint32_t>(c.u);
    EXPECT_EQ(utf8_encode(0), std::string(1, '\0'));
}

}  // namespace
