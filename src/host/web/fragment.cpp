// Reading the page's fragment: the command line's settings and a key script.
#include "host/web/fragment.h"

#include "host/pace.h"
#include "host/settings.h"

namespace {

// Accepts both cases of the letters; -1 marks a character that is no hex digit.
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
        // The second digit sits at i + 2, which must still be inside the text: "%4" has size 2 and
        // fails here before anything is read past the end.
        if (i + 2 >= text.size()) return false;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        // For %2C this is 2 * 16 + 12 = 44, the comma.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

// Empty parts are kept, so n separators give n + 1 parts and an empty text gives one empty part.
// The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string quoted(std::string_view text) {
    // Keeps a long piece of the link from flooding the one-line message.
    constexpr size_t SHOWN = 40;
    std::string shown(text.substr(0, SHOWN));
    if (text.size() > SHOWN) shown += "...";
    return "'" + shown + "'";
}

// Starts from a fresh page_setup, so whatever was read before the mistake is dropped and the page
// gets the defaults, not half a setup.
page_setup failed(const std::string& why) {
    page_setup setup;
    setup.ok = false;
    setup.error = "This link's setup was not used: " + why + ".";
    return setup;
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // The byte must be unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
        // negative and c >> 4 would index outside HEX.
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

// Works through the pairs in order and stops at the first mistake. Settings gather in one
// command_line_settings, the script is held apart, and the keys are put together only after the
// last pair.
page_setup parse_fragment(std::string_view fragment) {
    page_setup setup;
    command_line_settings settings;
    std::vector<script_key> script;
    bool have_keys = false, have_pace = false;
    for (const std::string_view pair : split(fragment, '&')) {
        // Passes over the single empty part of an empty fragment, and over a stray '&' at either
        // end or doubled.
        if (pair.empty()) continue;
        // Only the first '=' divides the pair, so title=a=b has the value a=b.
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return failed(quoted(pair) + " has no '=' and a value");
        const std::string_view name = pair.substr(0, eq);
        const std::string_view raw = pair.substr(eq + 1);
        // The formulas are split before decoding, so that a %2C stays inside its formula.
        std::vector<std::string> values;
        // Only formulas becomes several values; start=1,2,3 stays the one value "1,2,3", since its
        // option takes it as a single argument.
        for (const std::string_view part :
             name == "formulas" ? split(raw, ',') : std::vector<std::string_view>{raw}) {
            std::string decoded;
            if (!percent_decode(part, decoded))
                return failed("the value of " + quoted(name) + " has a '%' without two hex digits");
            values.push_back(std::move(decoded));
        }
        if (name == "keys") {
            if (have_keys) return failed("give the keys only once");
            have_keys = true;
            script_parse_result keys = parse_key_script(values[0]);
            if (!keys.ok) return failed("bad key script: " + keys.error);
            script = std::move(keys.keys);
            // The script is not added to setup.settings, because link_fragment writes a keys pair
            // of its own.
            continue;
        }
        if (name == "pace") {
            if (have_pace) return failed("give --pace only once");
            have_pace = true;
            if (!parse_pace(values[0], setup.pace)) return failed(PACE_ERROR);
        } else {
            // The command-line option of the same name, with the same checks and messages.
            std::vector<std::string> args = {"euler3d", "--" + std::string(name)};
            if (name == "formulas" && values.size() != 3)
                return failed(
                    "--formulas needs three formulas, F1,F2,F3 (a comma inside one is %2C)");
            args.insert(args.end(), values.begin(), values.end());
            // These pointers lead into the strings of args, so they are taken only once args is
            // complete; adding to it later could move the strings.
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            // Index 0 holds the program's name, as on a real command line, so the option is at 1.
            int i = 1;
            std::string error;
            switch (parse_settings_option(static_cast<int>(argv.size()), argv.data(), i, settings,
                                          error)) {
                case settings_parse::taken:
                    break;
                case settings_parse::bad:
                    return failed(error);
                case settings_parse::not_a_setting:
                    return failed("there is no setting " + quoted(name) +
                                  " (known: formulas, steps, step-size, start, half-widths, view, "
                                  "title, colour, keys, pace)");
            }
        }
        std::string encoded;
        for (size_t k = 0; k < values.size(); ++k)
            encoded += (k > 0 ? "," : "") + percent_encode(values[k]);
        setup.settings.push_back(std::string(name) + "=" + encoded);
    }
    // Built after the loop, so the settings are typed before the script even when the keys pair
    // comes first in the fragment.
    setup.keys = settings_keys(settings);
    // Must be counted before the script is appended. With 12 setting keys and 5 script keys it
    // stays 12 while keys grows to 17; euler3d_link passes it on so that the settings' keys are
    // not repeated in the link's script.
    setup.setting_keys = setup.keys.size();
    setup.keys.insert(setup.keys.end(), script.begin(), script.end());
    return setup;
}

// Puts '&' only between pairs, so a session without settings or keys gives an empty fragment,
// which parse_fragment reads as the defaults.
std::string link_fragment(const page_setup& setup, const std::string& keys_after_settings) {
    std::string fragment;
    for (const std::string& setting : setup.settings) {
        if (!fragment.empty()) fragment += "&";
        fragment += setting;
    }
    if (!keys_after_settings.empty()) {
        if (!fragment.empty()) fragment += "&";
        // The encoding turns a '&' or '%' in the script into %26 or %25; left bare, the first
        // would end the pair early and the second would be read as an escape.
        fragment += "keys=" + percent_encode(keys_after_settings);
    }
    return fragment;
}
