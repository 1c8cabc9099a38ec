// Reading the page's fragment into entry commands and a key script.
#include "host/web/fragment.h"

#include <cmath>

#include "host/script.h"
#include "machine/console.h"
#include "machine/cp437.h"

namespace {

// The longest texts the entry commands keep (their buffers less the terminating zero).
constexpr size_t TITLE_MAX = 39;
constexpr size_t FORMULA_MAX = 59;

// The order in which the settings are typed and written back into a link.
constexpr std::string_view SETTING_NAMES[] = {"title", "formulas",    "steps", "step-size",
                                              "start", "half-widths", "view",  "colour"};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; false on a '%' without two hex digits after it.
bool percent_decode(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// A text typed at a line prompt: UTF-8 whose characters all have code page 437 codes and none
// of which is a control character. Gives the script text that types it (braces and
// backslashes doubled) and its length in bytes as the program stores it.
bool typed_text(const std::string& text, std::string& script, size_t& length, std::string& why) {
    script.clear();
    length = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + n > text.size()) {
            why = "is not UTF-8";
            return false;
        }
        char32_t u = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                why = "is not UTF-8";
                return false;
            }
            u = (u << 6) | (next & 0x3F);
        }
        if (u < 0x20 || u == 0x7F) {
            why = "holds a control character";
            return false;
        }
        if (n > 1 && unicode_to_cp437(u) < 0x80) {
            why = "holds a character the program's keyboard cannot type";
            return false;
        }
        if (u == '{')
            script += "{{";
        else if (u == '\\')
            script += "\\\\";
        else
            script.append(text, i, n);
        ++length;
        i += n;
    }
    return true;
}

// A number that a "%f" prompt reads whole, by the program's own scanner, and that fits in a
// float (a larger one would be the overflow fault).
bool float_text(const std::string& text) {
    if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
    const scan_float_result r = scan_float_text(text.c_str());
    return r.ok && r.used == text.size() && !std::isinf(static_cast<float>(r.value));
}

// A whole number from -32768 to 32767, as the steps prompt stores it.
bool steps_text(std::string_view text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 5) return false;
    long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return negative ? value <= 32768 : value <= 32767;
}

page_setup failed(std::string why) {
    page_setup setup;
    setup.ok = false;
    setup.error = "This link's setup was not used: " + std::move(why) + ".";
    return setup;
}

std::string quoted(std::string_view text) {
    constexpr size_t SHOWN = 40;
    std::string shown(text.substr(0, SHOWN));
    if (text.size() > SHOWN) shown += "...";
    return "'" + shown + "'";
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string_view("-._~()*!'/:;,").find(ch) != std::string_view::npos;
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

page_setup parse_fragment(std::string_view fragment) {
    page_setup setup;
    // The decoded values by name, each a list (the parts between commas).
    std::vector<std::pair<std::string_view, std::vector<std::string>>> given;
    bool have_keys = false;
    for (std::string_view pair : split(fragment, '&')) {
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return failed(quoted(pair) + " has no '=' and a value");
        const std::string_view name = pair.substr(0, eq);
        const std::string_view raw = pair.substr(eq + 1);
        bool known = name == "keys" || name == "pace";
        for (std::string_view n : SETTING_NAMES) known = known || n == name;
        if (!known)
            return failed("there is no setting " + quoted(name) +
                          " (known: formulas, steps, step-size, start, half-widths, view, "
                          "title, colour, keys, pace)");
        for (const auto& [seen, values] : given)
            if (seen == name) return failed(quoted(name) + " is given twice");
        if (name == "keys" && have_keys) return failed("'keys' is given twice");
        // Lists are split before decoding, so that a %2C stays inside its value.
        const bool list = name == "formulas" || name == "start" || name == "half-widths";
        std::vector<std::string> values;
        for (std::string_view part : list ? split(raw, ',') : std::vector<std::string_view>{raw}) {
            std::string decoded;
            if (!percent_decode(part, decoded))
                return failed("the value of " + quoted(name) + " has a '%' without two hex digits");
            values.push_back(std::move(decoded));
        }
        if (name == "keys") {
            have_keys = true;
            const script_parse_result keys = parse_key_script(values[0]);
            if (!keys.ok) return failed("its keys are no key script (" + keys.error + ")");
            setup.keys = values[0];
            continue;
        }
        if (name == "pace") {
            const std::string& v = values[0];
            bool good = v == "max";
            int64_t pace = 0;
            if (!good && !v.empty() && v.size() <= 9) {
                good = true;
                for (const char c : v) {
                    good = good && c >= '0' && c <= '9';
                    pace = pace * 10 + (c - '0');
                }
                good = good && pace > 0;
            }
            if (!good)
                return failed("pace needs a positive whole number of steps a second, or max");
            setup.pace = v == "max" ? 0 : pace;
            setup.settings.push_back("pace=" + percent_encode(v));
            continue;
        }
        given.emplace_back(name, std::move(values));
    }

    // Each setting's entry command, in a fixed order.
    std::string script;
    for (std::string_view name : SETTING_NAMES) {
        const std::vector<std::string>* values = nullptr;
        for (const auto& [seen, v] : given)
            if (seen == name) values = &v;
        if (values == nullptr) continue;
        const std::vector<std::string>& v = *values;
        std::string encoded;
        for (size_t i = 0; i < v.size(); ++i) encoded += (i > 0 ? "," : "") + percent_encode(v[i]);
        setup.settings.push_back(std::string(name) + "=" + encoded);
        if (name == "title") {
            std::string typed, why;
            size_t length = 0;
            if (!typed_text(v[0], typed, length, why)) return failed("the title " + why);
            if (length > TITLE_MAX)
                return failed("the title is longer than " + std::to_string(TITLE_MAX) +
                              " characters");
            script += "t" + typed + "{Enter}";
        } else if (name == "formulas") {
            if (v.size() != 3)
                return failed(
                    "formulas needs three formulas, F1,F2,F3 (a comma inside one is "
                    "%2C)");
            script += "f";
            for (size_t i = 0; i < 3; ++i) {
                std::string typed, why;
                size_t length = 0;
                const std::string which = "F" + std::to_string(i + 1);
                if (!typed_text(v[i], typed, length, why)) return failed(which + " " + why);
                if (length > FORMULA_MAX)
                    return failed(which + " is longer than " + std::to_string(FORMULA_MAX) +
                                  " characters");
                script += typed + "{Enter}";
            }
        } else if (name == "steps" || name == "step-size") {
            // One command sets both; the other keeps its start value unless it is given too.
            if (name == "step-size") continue;  // typed with steps below
        } else if (name == "start" || name == "half-widths") {
            if (v.size() != 3) return failed(std::string(name) + " needs three numbers, X,Y,Z");
            for (const std::string& number : v)
                if (!float_text(number))
                    return failed(std::string(name) +
                                  " needs numbers within the float range, not " + quoted(number));
            script += name == "start" ? "i" : "w";
            for (const std::string& number : v) script += number + "{Enter}";
        } else if (name == "view") {
            if (v[0].size() != 1 || v[0][0] < '1' || v[0][0] > '4')
                return failed("view needs 1 (x-y), 2 (y-z), 3 (z-x) or 4 (oblique), not " +
                              quoted(v[0]));
            script += "v" + v[0] + "{Enter}";
        } else if (name == "colour") {
            if (v[0] != "on" && v[0] != "off")
                return failed("colour needs on or off, not " + quoted(v[0]));
            if (v[0] == "off") script += "c";  // the colour is on at the start
        }
    }
    // The steps command: N, then H.
    const std::vector<std::string>* steps = nullptr;
    const std::vector<std::string>* step_size = nullptr;
    for (const auto& [seen, v] : given) {
        if (seen == "steps") steps = &v;
        if (seen == "step-size") step_size = &v;
    }
    if (steps != nullptr && !steps_text((*steps)[0]))
        return failed("steps needs a whole number from -32768 to 32767, not " +
                      quoted((*steps)[0]));
    if (step_size != nullptr && !float_text((*step_size)[0]))
        return failed("step-size needs a number within the float range, not " +
                      quoted((*step_size)[0]));
    if (steps != nullptr || step_size != nullptr) {
        // Where only one is given, the other is typed as its start value.
        script += "s" + (steps != nullptr ? (*steps)[0] : std::string("8000")) + "{Enter}" +
                  (step_size != nullptr ? (*step_size)[0] : std::string("0.005")) + "{Enter}";
    }
    setup.script = script + setup.keys;
    return setup;
}

std::string link_fragment(const page_setup& setup, const std::string& recorded_keys) {
    std::string fragment;
    for (const std::string& setting : setup.settings) {
        if (!fragment.empty()) fragment += "&";
        fragment += setting;
    }
    const std::string keys = setup.keys + recorded_keys;
    if (!keys.empty()) {
        if (!fragment.empty()) fragment += "&";
        fragment += "keys=" + percent_encode(keys);
    }
    return fragment;
}
