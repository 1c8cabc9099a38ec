// Fuzz target for the key-script reader, on any bytes:
// - the parse is deterministic, every key is one byte, an extended key (0 and a code), the
//   break or a start over, and a refusal has a message of a readable length (beyond what it
//   quotes);
// - an accepted script written back by format_key_script (as a recorded session is written)
//   parses to the same keys;
// - the input without braces, backslashes and line ends types its bytes, except that a UTF-8
//   sequence (decoded here by the C library) types the code page 437 code of its character,
//   and the script is refused when that character has none; printable ASCII types itself.
#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_fail.h"
#include "host/script.h"
#include "machine/console.h"
#include "machine/cp437.h"

namespace {

constexpr size_t LONGEST_INPUT = 4096;
// A refusal's own words; what it quotes of the script comes on top.
constexpr size_t MESSAGE_WORDS = 200;

std::string shown;

[[noreturn]] void fail(const std::string& what) {
    fuzz_fail("script_fuzz", shown, what);
}

bool same_keys(const std::vector<script_key>& a, const std::vector<script_key>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].count != b[i].count || a[i].is_break != b[i].is_break ||
            a[i].is_start_over != b[i].is_start_over || a[i].during != b[i].during)
            return false;
        for (uint8_t k = 0; k < a[i].count && k < 2; ++k)
            if (a[i].bytes[k] != b[i].bytes[k]) return false;
    }
    return true;
}

void check_parse(std::string_view text) {
    const script_parse_result first = parse_key_script(text);
    const script_parse_result second = parse_key_script(text);
    if (first.ok != second.ok || first.error != second.error || !same_keys(first.keys, second.keys))
        fail("two parses of one script differ");
    if (!first.ok) {
        if (!first.keys.empty()) fail("a refused script with keys");
        if (first.error.empty()) fail("a refused script without a message");
        // The longest brace form of the script, which the message may quote.
        size_t longest = 0;
        for (size_t open = text.find('{'); open != std::string_view::npos;
             open = text.find('{', open + 1)) {
            const size_t close = text.find('}', open);
            longest = std::max(longest,
                               (close == std::string_view::npos ? text.size() : close + 1) - open);
        }
        if (first.error.size() > MESSAGE_WORDS + longest)
            fail("a message of " + std::to_string(first.error.size()) + " characters");
        return;
    }
    for (const script_key& key : first.keys) {
        const bool shape = key.is_break || key.is_start_over
                               ? key.count == 0 && !(key.is_break && key.is_start_over)
                               : key.count == 1 || (key.count == 2 && key.bytes[0] == 0);
        if (!shape)
            fail("a key that is neither one byte, an extended key, the break nor a start over");
        if (key.during < -1) fail("a key with a negative number of key tests");
    }
    const std::string back = format_key_script(first.keys);
    const script_parse_result again = parse_key_script(back);
    if (!again.ok)
        fail("the keys written back are refused: " + again.error + "\nwritten back: " + back);
    if (!same_keys(again.keys, first.keys))
        fail("the keys written back parse to other keys: " + back);
}

// The expected keys of a text without braces, backslashes and line ends; false when a
// character has no code page 437 code.
bool plain_keys(std::string_view text, std::vector<uint8_t>& out) {
    std::mbstate_t state{};
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        wchar_t wc = 0;
        state = std::mbstate_t{};
        const size_t n = b < 0x80 ? 1 : std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        const bool valid = b >= 0x80 && n != static_cast<size_t>(-1) &&
                           n != static_cast<size_t>(-2) && n > 1 &&
                           !(wc >= 0xD800 && wc <= 0xDFFF) && wc <= 0x10FFFF;
        if (!valid) {
            out.push_back(b);
            ++i;
            continue;
        }
        const int code = unicode_to_cp437(static_cast<char32_t>(wc));
        if (code < 0) return false;
        if (cp437_to_unicode(static_cast<uint8_t>(code)) != static_cast<char32_t>(wc))
            fail("a character whose code page 437 code shows another character");
        out.push_back(static_cast<uint8_t>(code));
        i += n;
    }
    return true;
}

void check_plain(std::string_view data) {
    std::string text;
    for (const char ch : data)
        if (ch != '{' && ch != '\\' && ch != '\n' && ch != '\r') text.push_back(ch);
    std::vector<uint8_t> want;
    const bool typable = plain_keys(text, want);
    const script_parse_result r = parse_key_script(text);
    if (r.ok != typable)
        fail(typable ? "a plain text refused: " + r.error : "a character without a code accepted");
    if (!r.ok) {
        if (r.error.find("no code page 437 code") == std::string::npos)
            fail("a plain text refused for another reason: " + r.error);
        return;
    }
    if (r.keys.size() != want.size()) fail("a plain text typed another number of keys");
    for (size_t i = 0; i < want.size(); ++i) {
        const script_key& k = r.keys[i];
        if (k.is_break || k.count != 1 || k.during != -1 || k.bytes[0] != want[i])
            fail("a plain text typed another key at " + std::to_string(i));
    }

    // Printable ASCII alone types exactly its bytes.
    std::string ascii;
    for (const char ch : text)
        if (ch >= 32 && ch < 127) ascii.push_back(ch);
    const script_parse_result a = parse_key_script(ascii);
    if (!a.ok || a.keys.size() != ascii.size()) fail("printable ASCII not typed key for key");
    for (size_t i = 0; i < ascii.size(); ++i)
        if (a.keys[i].count != 1 || a.keys[i].bytes[0] != static_cast<uint8_t>(ascii[i]) ||
            a.keys[i].during != -1)
            fail("printable ASCII typed another key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        // The C library decodes UTF-8 for the reference.
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            std::fprintf(stderr, "script_fuzz: no C.UTF-8 locale\n");
            std::abort();
        }
        return true;
    }();
    (void)ready;
    if (size > LONGEST_INPUT) return 0;
    shown.assign(reinterpret_cast<const char*>(data), size);
    check_parse(shown);
    check_plain(shown);
    return 0;
}
