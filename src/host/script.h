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
    // {StartOver}: the program starts again with its settings and open formulas (no bytes).
    bool is_start_over = false;
};

struct script_parse_result {
    bool ok;
    std::vector<script_key> keys;
    std::string error;  // what is wrong and where, when !ok
};

// Characters type themselves; \n and {Enter} are Enter; {Esc}, {Backspace}, {Tab}, {F1}..{F12},
// {Up}, {Down}, {Left}, {Right}, {Home}, {End}, {PgUp}, {PgDn}, {Ins}, {Del}; {Break};
// {{ is a literal brace; {during N} makes the next key arrive during a run; {StartOver} starts the
// program again with its settings but open formulas. A backslash before another one types one
// backslash; before any other character it types itself. A carriage return and line feed of a keys
// file are one Enter.
script_parse_result parse_key_script(std::string_view text);

// The keys written as a script that parse_key_script reads back to the same keys: Enter as a line
// end, named keys by name, {{ and \\ for a brace and a backslash, {during N} before its key,
// other codes below 32 and from 127 as the UTF-8 of their code page 437 character (the NUL as
// itself), printable ASCII as itself.
std::string format_key_script(const std::vector<script_key>& keys);

// The code page 437 codes that a text in UTF-8 types, as a script types them (a byte that starts
// no UTF-8 character types itself); false with error set for a character the code page lacks.
bool cp437_of_text(std::string_view text, std::string& codes, std::string& error);
