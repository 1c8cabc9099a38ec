// Key scripts: the keys a script types and the errors of bad scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/script.h"
#include "machine/console.h"

namespace {

// A key written as text, for readable expectations: "a" a byte, "0,59" an extended key,
// "break", each optionally followed by "@N" for {during N}.
std::string describe(const script_key& k) {
    std::string s;
    if (k.is_break)
        s = "break";
    else if (k.count == 2)
        s = std::to_string(k.bytes[0]) + "," + std::to_string(k.bytes[1]);
    else
        s = std::to_string(k.bytes[0]);
    if (k.during >= 0) s += "@" + std::to_string(k.during);
    return s;
}

std::vector<std::string> describe(const std::vector<script_key>& keys) {
    std::vector<std::string> out;
    for (const script_key& k : keys) out.push_back(describe(k));
    return out;
}

struct good_case {
    std::string script;
    std::vector<std::string> keys;
};

TEST(KeyScript, GoodScriptsTypeTheirKeys) {
    const good_case cases[] = {
        {"", {}},
        {"ab", {"97", "98"}},
        {"q ", {"113", "32"}},
        {"\\n", {"13"}},
        {"1\n2", {"49", "13", "50"}},
        {"1\r\n2", {"49", "13", "50"}},  // a file's carriage return and line feed: one Enter
        {"{Enter}{Esc}{Backspace}{Tab}", {"13", "27", "8", "9"}},
        {"{F1}{F2}{F5}{F10}{F11}{F12}", {"0,59", "0,60", "0,63", "0,68", "0,133", "0,134"}},
        {"{Home}{Up}{PgUp}{Left}{Right}{End}{Down}{PgDn}{Ins}{Del}",
         {"0,71", "0,72", "0,73", "0,75", "0,77", "0,79", "0,80", "0,81", "0,82", "0,83"}},
        {"{Break}", {"break"}},
        {"{{", {"123"}},
        {"{{Enter}", {"123", "69", "110", "116", "101", "114", "125"}},
        {"}", {"125"}},
        {"\\\\", {"92"}},              // an escaped backslash
        {"\\\\n", {"92", "110"}},      // ... which does not start a "\n"
        {"a\\b", {"97", "92", "98"}},  // any other backslash types itself
        {"\\", {"92"}},
        {"{during 0}x", {"120@0"}},
        {"{during 5}{Break}", {"break@5"}},
        {"{during  12}{F1}y", {"0,59@12", "121"}},
        {"g{during 100}q", {"103", "113@100"}},
        {"\xe9", {"233"}},  // bytes above 127 that are no UTF-8 type themselves
        // UTF-8 characters type their code page 437 codes.
        {"\xc3\xa9t\xc3\xa9", {"130", "116", "130"}},  // "été"
        {"\xc3\x89", {"144"}},                         // "É"
        {"\xe2\x96\x88", {"219"}},                     // a full block
        {"\xcf\x80", {"227"}},                         // pi
        {"\xc3", {"195"}},                             // a lone lead byte types itself
    };
    for (const good_case& c : cases) {
        const script_parse_result r = parse_key_script(c.script);
        EXPECT_TRUE(r.ok) << '"' << c.script << "\": " << r.error;
        EXPECT_EQ(describe(r.keys), c.keys) << '"' << c.script << '"';
    }
}

struct bad_case {
    std::string script;
    std::vector<std::string> message_parts;
};

TEST(KeyScript, BadScriptsSayWhatAndWhere) {
    const bad_case cases[] = {
        {"ab{Bogus}", {"unknown key name", "'{Bogus}'", "character 3"}},
        {"{enter}", {"unknown key name", "'{enter}'", "character 1"}},
        {"{}", {"unknown key name", "'{}'"}},
        {"x{Enter", {"unclosed brace", "character 2", "{Enter"}},
        {"{", {"unclosed brace", "character 1"}},
        {"{during}x", {"'{during}'", "number"}},
        {"{during x}y", {"'{during x}'", "number"}},
        {"{during -1}y", {"'{during -1}'", "whole number"}},
        {"{during 99999999999999999999}y", {"too large"}},
        {"a{during 3}", {"{during}", "character 2", "no key after it"}},
        {"{during 3}{during 4}x", {"'{during 4}'", "character 11"}},
        {"ab\xe2\x82\xac", {"U+20AC", "character 3", "no code page 437 code"}},  // the euro
    };
    for (const bad_case& c : cases) {
        const script_parse_result r = parse_key_script(c.script);
        EXPECT_FALSE(r.ok) << '"' << c.script << '"';
        EXPECT_TRUE(r.keys.empty()) << '"' << c.script << '"';
        for (const std::string& part : c.message_parts)
            EXPECT_NE(r.error.find(part), std::string::npos)
                << '"' << c.script << "\": " << r.error << " lacks " << part;
    }
}

TEST(KeyScript, LongFormsAreQuotedCutToAReadableLength) {
    const struct {
        std::string script;
        std::string quoted;
    } cases[] = {
        {"x{" + std::string(100000, 'a') + "}", "'{" + std::string(39, 'a') + "...'"},
        {"{" + std::string(100000, 'b'), "'{" + std::string(39, 'b') + "...'"},
        {"{during " + std::string(100, '7') + "}x", "'{during " + std::string(32, '7') + "...'"},
        // A cut never splits a UTF-8 character: the e acute of byte 40 goes whole.
        {"{" + std::string(38, 'c') + "\xc3\xa9}", "'{" + std::string(38, 'c') + "...'"},
        // Forms up to the length are quoted whole.
        {"{" + std::string(38, 'd') + "}", "'{" + std::string(38, 'd') + "}'"},
    };
    for (const auto& c : cases) {
        const script_parse_result r = parse_key_script(c.script);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.quoted), std::string::npos) << r.error;
        EXPECT_LT(r.error.size(), 200u) << r.error;
    }
}

TEST(KeyScript, WrittenBackAsTextTheKeysReadBackTheSame) {
    std::vector<script_key> keys = parse_key_script(
                                       "ab {{}\\\\x{Enter}{Esc}{Backspace}{Tab}{F1}{F10}{F11}{F12}"
                                       "{Home}{Up}{PgUp}{Left}{Right}{End}{Down}{PgDn}{Ins}{Del}"
                                       "{during 0}x{during 77}{F3}{Break}\xc3\xa9\xe2\x96\x88")
                                       .keys;
    ASSERT_FALSE(keys.empty());
    // Bytes no script names: control codes, a lone 0, every code page 437 byte from 128 on.
    for (int byte : {0, 1, 7, 26, 31, 127, 128, 200, 255})
        keys.push_back({{uint8_t(byte), 0}, 1, false, -1});
    keys.push_back({{0, 99}, 2, false, -1});  // an extended key without a name
    const std::string text = script_text(keys);
    const script_parse_result again = parse_key_script(text);
    ASSERT_TRUE(again.ok) << again.error;
    std::vector<std::string> expected = describe(keys);
    // The unnamed extended key comes back as its two bytes.
    expected.back() = "0";
    expected.push_back("99");
    EXPECT_EQ(describe(again.keys), expected) << text;
    // Byte 10 has no form of its own and comes back as Enter.
    EXPECT_EQ(script_text({{{10, 0}, 1, false, -1}}), "{Enter}");
}

}  // namespace
