// Key scripts of headless runs: the keys a script types, in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/script.h"
#include "machine/console.h"
#include "machine/cp437.h"

namespace {

// A first of 0 tells the parser to use code and make a two-byte key; otherwise first is the key's
// single byte.
struct named_key {
    std::string_view name;
    uint8_t first;  // 0 for an extended key
    uint8_t code;   // the extended code
};

// Used in both directions: the parser looks up names, matching case exactly, and the formatter
// looks up extended codes. The recorder's named_code has its own list of names, so a new extended
// key must be added there too if its two bytes are to be kept as one key.
constexpr named_key NAMED_KEYS[] = {
    {"Enter", KEY_ENTER, 0}, {"Esc", KEY_ESC, 0},    {"Backspace", KEY_BACKSPACE, 0},
    {"Tab", KEY_TAB, 0},     {"F1", 0, KEY_F1},      {"F2", 0, KEY_F1 + 1},
    {"F3", 0, KEY_F1 + 2},   {"F4", 0, KEY_F1 + 3},  {"F5", 0, KEY_F1 + 4},
    {"F6", 0, KEY_F1 + 5},   {"F7", 0, KEY_F1 + 6},  {"F8", 0, KEY_F1 + 7},
    {"F9", 0, KEY_F1 + 8},   {"F10", 0, KEY_F1 + 9}, {"F11", 0, KEY_F11},
    {"F12", 0, KEY_F12},     {"Home", 0, KEY_HOME},  {"Up", 0, KEY_UP},
    {"PgUp", 0, KEY_PGUP},   {"Left", 0, KEY_LEFT},  {"Right", 0, KEY_RIGHT},
    {"End", 0, KEY_END},     {"Down", 0, KEY_DOWN},  {"PgDn", 0, KEY_PGDN},
    {"Ins", 0, KEY_INS},     {"Del", 0, KEY_DEL},
};

constexpr std::string_view DURING = "during";
// Far more steps than any run takes, and small enough to stay clear of overflow.
constexpr int64_t DURING_MAX = 1000000000000;

// A during of -1 means that the key is typed at a wait and not at a numbered key test.
script_key plain_key(uint8_t byte) {
    return {{byte, 0}, 1, false, -1};
}

// The character of a UTF-8 sequence of two to four bytes at text[i], and its length; 0 when no
// valid sequence starts there.
size_t utf8_decode(std::string_view text, size_t i, char32_t& out) {
    const auto lead = static_cast<uint8_t>(text[i]);
    // Leads above 0xF4 also get length 3 here, which is why the next line tests for them again.
    // Continuation bytes, 0xC0 and 0xC1 get 0.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For C3 A9 this gives 3, and the loop makes 3 << 6 | 0x29 = 0xE9.
    char32_t u = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        u = (u << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    if ((length == 3 && u < 0x800) || (length == 4 && (u < 0x10000 || u > 0x10FFFF)) ||
        (u >= 0xD800 && u <= 0xDFFF))
        return 0;
    // Written only on success, so a caller's value is untouched when the result is 0.
    out = u;
    return length;
}

std::string position_text(size_t index) {
    return "at character " + std::to_string(index + 1);
}

// A brace form as a message quotes it: cut to a readable length, never inside a UTF-8 sequence.
constexpr size_t QUOTE_LIMIT = 40;

std::string quoted(std::string_view text) {
    std::string shown = "'";
    if (text.size() <= QUOTE_LIMIT) return shown.append(text).append("'");
    // text[cut] is the first byte left out. Stepping back while it is a continuation byte puts the
    // cut at the start of a sequence.
    size_t cut = QUOTE_LIMIT;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return shown.append(text.substr(0, cut)).append("...'");
}

// The message for a character that has no code page 437 code.
std::string no_code_message(char32_t u, size_t index) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(u));
    return std::string("the character ") + hex + " " + position_text(index) +
           " has no code page 437 code";
}

}  // namespace

script_parse_result parse_key_script(std::string_view text) {
    script_parse_result result{true, {}, {}};
    int64_t during = -1;   // a {during N} waiting for its key
    size_t during_at = 0;  // where it stands, for the message
    auto fail = [&](const std::string& message) {
        result.ok = false;
        result.keys.clear();
        result.error = message;
        return result;
    };
    auto add = [&](script_key key) {
        key.during = during;
        during = -1;
        result.keys.push_back(key);
    };

    for (size_t i = 0; i < text.size();) {
        const char ch = text[i];
        if (ch == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
            // "\n" is Enter, "\\" a backslash; any other backslash types itself.
            add(plain_key(text[i + 1] == 'n' ? KEY_ENTER : '\\'));
            i += 2;
        } else if (ch == '\n' || (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            // A line end of a keys file is Enter, also when it is a carriage return and a
            // line feed.
            add(plain_key(KEY_ENTER));
            i += ch == '\r' ? 2 : 1;
        } else if (ch == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            add(plain_key('{'));
            i += 2;
        } else if (ch == '{') {
            const size_t close = text.find('}', i + 1);
            if (close == std::string_view::npos)
                return fail("unclosed brace " + position_text(i) + ": " + quoted(text.substr(i)));
            const std::string_view name = text.substr(i + 1, close - i - 1);
            const std::string shown = quoted(text.substr(i, close - i + 1));
            if (name.substr(0, DURING.size()) == DURING) {
                std::string_view rest = name.substr(DURING.size());
                size_t blanks = 0;
                while (blanks < rest.size() && rest[blanks] == ' ') ++blanks;
                rest.remove_prefix(blanks);
                if (blanks == 0 || rest.empty())
                    return fail(shown + " " + position_text(i) +
                                " needs a number of key tests, as in {during 5}");
                int64_t n = 0;
                for (const char digit : rest) {
                    if (digit < '0' || digit > '9')
                        return fail(shown + " " + position_text(i) +
                                    ": the number of key tests must be a whole number >= 0");
                    n = n * 10 + (digit - '0');
                    if (n > DURING_MAX)
                        return fail(shown + " " + position_text(i) + ": the number is too large");
                }
                if (during >= 0)
                    return fail(shown + " " + position_text(i) +
                                " follows another {during} before its key");
                during = n;
                during_at = i;
            } else if (name == "Break") {
                add({{0, 0}, 0, true, -1});
            } else if (name == "StartOver") {
#ifdef __EMSCRIPTEN__
                // The web build catches no exception, and a start over throws one through the
                // program; the page starts over by its button, through a link.
                return fail("{StartOver} " + position_text(i) +
                            " is not for the web build (the page has its Start over button)");
#else
                add({{0, 0}, 0, false, -1, true});
#endif
            } else {
                bool found = false;
                for (const named_key& k : NAMED_KEYS) {
                    if (k.name != name) continue;
                    if (k.first == 0)
                        add({{0, k.code}, 2, false, -1});
                    else
                        add(plain_key(k.first));
                    found = true;
                    break;
                }
                if (!found)
                    return fail("unknown key name " + shown + " " + position_text(i) +
                                " (known: Enter Esc Backspace Tab F1..F12 Up Down Left Right "
                                "Home End PgUp PgDn Ins Del Break StartOver, during N, {{)");
            }
            i = close + 1;
        } else if (char32_t u = 0; static_cast<uint8_t>(ch) >= 0x80 && utf8_decode(text, i, u)) {
            // A character written in UTF-8 types its code page 437 code, as the keyboard
            // of a window or a terminal would.
            const int code = unicode_to_cp437(u);
            if (code < 0) return fail(no_code_message(u, i));
            add(plain_key(static_cast<uint8_t>(code)));
            i += utf8_decode(text, i, u);
        } else {
            // Any other byte types itself, a code page 437 byte included.
            add(plain_key(static_cast<uint8_t>(ch)));
            ++i;
        }
    }
    if (during >= 0) return fail("{during} " + position_text(during_at) + " has no key after it");
    return result;
}

std::string format_key_script(const std::vector<script_key>& keys) {
    std::string text;
    auto put_byte = [&](uint8_t b) {
        if (b == KEY_ENTER)
            text += '\n';
        else if (b == KEY_BACKSPACE)
            text += "{Backspace}";
        else if (b == KEY_TAB)
            text += "{Tab}";
        else if (b == KEY_ESC)
            text += "{Esc}";
        else if (b == '{')
            text += "{{";
        else if (b == '\\')
            text += "\\\\";
        else if (b == 0 || (b >= 32 && b < 127))
            text += static_cast<char>(b);
        else
            text += utf8_encode(cp437_to_unicode(b));
    };
    for (const script_key& key : keys) {
        if (key.during >= 0)
            text += "{" + std::string(DURING) + " " + std::to_string(key.during) + "}";
        if (key.is_break) {
            text += "{Break}";
            continue;
        }
        if (key.is_start_over) {
            text += "{StartOver}";
            continue;
        }
        if (key.count == 2 && key.bytes[0] == 0) {
            const named_key* named = nullptr;
            for (const named_key& k : NAMED_KEYS)
                if (k.first == 0 && k.code == key.bytes[1]) named = &k;
            if (named != nullptr) {
                text.append("{").append(named->name).append("}");
                continue;
            }
        }
        for (uint8_t i = 0; i < key.count && i < 2; ++i) put_byte(key.bytes[i]);
    }
    return text;
}

// Converts plain text, with no escapes or brace forms. On failure error is set, and codes still
// holds what was converted before the refused character, so the return value must be checked
// first.
bool cp437_of_text(std::string_view text, std::string& codes, std::string& error) {
    codes.clear();
    for (size_t i = 0; i < text.size();) {
        char32_t u = 0;
        const size_t length = static_cast<uint8_t>(text[i]) >= 0x80 ? utf8_decode(text, i, u) : 0;
        // ASCII and bytes that start no valid sequence are copied unchanged, as in
        // parse_key_script.
        if (length == 0) {
            codes += text[i++];
            continue;
        }
        const int code = unicode_to_cp437(u);
        if (code < 0) {
            error = no_code_message(u, i);
            return false;
        }
        codes += static_cast<char>(code);
        i += length;
    }
    return true;
}
