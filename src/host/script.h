// Key scripts: the keys a run is given to type, as --keys, --keys-file and the tests write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One key of a script: one or two key bytes (0 and a code for an extended key) or the break.
struct script_key {
    uint8_t bytes[2];
    uint8_t count;  // 1 or 2 bytes; 0 for the break
    bool is_break;
    // -1: typed when the program waits; N >= 0: arrives after a run's N-th key test.
    int64_t during;
};

struct script_parse_result {
    bool ok;
    std::vector<script_key> keys;
    std::string error;  // what is wrong and where, when !ok
};

// Characters type themselves; \n and {Enter} are Enter; {Esc}, {Backspace}, {Tab}, {F1}..{F12},
// {Up}, {Down}, {Left}, {Right}, {Home}, {End}, {PgUp}, {PgDn}, {Ins}, {Del}; {Break};
// {{ is a literal brace; {during N} makes the next key arrive during a run. A backslash
// before another one types one backslash; before any other character it types itself. A
// carriage return and line feed of a keys file are one Enter.
script_parse_result parse_key_script(std::string_view text);

// The script text that types these keys, as parse_key_script reads it back: characters as
// themselves (UTF-8 for code page 437 bytes from 128 on), named keys in braces, "{{" and "\\" for
// a brace and a backslash, {during N} before a key that arrives during a run. Byte 10 has
// no form of its own (a line end is Enter) and is written as Enter.
std::string script_text(const std::vector<script_key>& keys);
