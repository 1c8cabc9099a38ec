// Text shown in messages: control characters and bytes that are no UTF-8 are written as \xHH,
// everything else as it is.
#include "host/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ControlCharactersAndBrokenUtf8AreShownAsHex) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"--bogus", "--bogus"},
        {"plain 'quoted' text/with\\slashes", "plain 'quoted' text/with\\slashes"},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {"tab\tnew\nline\r", "tab\\x09new\\x0Aline\\x0D"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},                    // C1 control: a terminal obeys it
        {"\xff\xfe", "\\xFF\\xFE"},           // no UTF-8
        {"\xc3", "\\xC3"},                    // cut short
        {"\xe2\x82", "\\xE2\\x82"},           // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},           // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
    // Shown twice, the text stays as it was shown once.
    EXPECT_EQ(printable(printable("\x1b[2J")), "\\x1B[2J");
}

}  // namespace
