// Command-line settings: checked as the program reads its answers, typed as its entry commands.
#include "host/settings.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/setup.h"
#include "expr/expr.h"
#include "machine/console.h"

namespace {

// A text of exactly this length is still accepted; take_setting refuses only longer ones.
constexpr size_t FORMULA_LIMIT = FORMULA_SIZE - 1;
constexpr size_t TITLE_LIMIT = TITLE_SIZE - 1;

// The code page 437 codes of an answer, which must all be characters the line editor takes (it
// drops the codes below 32 and 127).
bool typable(const std::string& option, std::string_view text, std::string& codes,
             std::string& error) {
    // The conversion comes first, so the check below and the length limits in take_setting see
    // code page 437 codes, one byte per character, not the bytes of the command line.
    std::string why;
    if (!cp437_of_text(text, codes, why)) {
        error = option + ": " + why;
        return false;
    }
    for (const char ch : codes) {
        // Where char is signed, codes from 128 up are negative and would wrongly count as below 32
        // without this cast.
        const auto code = static_cast<uint8_t>(ch);
        if (code < 32 || code == 127) {
            error = option + ": a control character cannot be typed at a prompt";
            return false;
        }
    }
    return true;
}

// Checks a number but hands back its typed text in codes, not its value: the program reads that
// text again itself when the keys are played.
bool read_float(const std::string& option, std::string_view text, std::string& codes,
                std::string& error) {
    if (!typable(option, text, codes, error)) return false;
    // The scan must use up the whole text. A number followed by anything else, such as 12abc, is
    // refused rather than cut short.
    const scan_float_result r = scan_float_text(codes.c_str());
    if (!r.ok || r.used != codes.size()) {
        error =
            option + " needs a number such as 0.005, -2.5 or 1e2, not '" + std::string(text) + "'";
        return false;
    }
    // Storing a value beyond float32 ends the program with the overflow fault; one beyond the
    // double range would be an infinity: a run of neither draws anything.
    if (!std::isfinite(static_cast<float>(r.value))) {
        error = option + ": " + std::string(text) + " is beyond the single-precision range";
        return false;
    }
    return true;
}

// X,Y,Z: three numbers.
bool read_point(const std::string& option, std::string_view text, std::string (&codes)[3],
                std::string& error) {
    size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        // The first two parts must end at a comma and the third must not. For 1,1,-50 the commas
        // are found at 1 and 3, and the last search, from 4, finds none. 1,2 fails at the second
        // part and 1,2,3,4 at the third.
        const size_t comma = text.find(',', start);
        if ((k < 2) != (comma != std::string_view::npos)) {
            error = option + " needs three numbers X,Y,Z, such as 1,1,-50, not '" +
                    std::string(text) + "'";
            return false;
        }
        const std::string_view part = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!read_float(option, part, codes[k], error)) return false;
        // After the third part comma is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return true;
}

// Like read_float, leaves the typed text in codes. The scan decides whether the text is a number
// at all; the loop below then works out its size without wrap-around.
bool read_steps(std::string_view text, std::string& codes, std::string& error) {
    const std::string option = "--steps";
    if (!typable(option, text, codes, error)) return false;
    const scan_int_result r = scan_int_text(codes.c_str());
    // The read gathers the digits with wrap-around: the value itself must fit 16 bits.
    bool fits = r.ok && r.used == codes.size();
    if (fits) {
        // Leading blanks and one sign are stepped over, so that the loop meets digits only.
        size_t i = codes.find_first_not_of(" \t\n\r\v\f");
        const bool negative = codes[i] == '-';
        if (codes[i] == '+' || codes[i] == '-') ++i;
        long value = 0;
        for (; i < codes.size() && fits; ++i) {
            value = value * 10 + (codes[i] - '0');
            // Stopping at the first value above 32768 keeps the sum small however many digits
            // follow: it never exceeds 327689. 65537 is refused here, although wrapped to 16 bits
            // it would pass as 1.
            fits = value <= 32768;
        }
        // The negative side reaches one further: -32768 passes, 32768 does not.
        fits = fits && (negative ? value <= 32768 : value <= 32767);
    }
    if (!fits) {
        error =
            "--steps needs a whole number from -32768 to 32767 (the program keeps N in 16 "
            "bits), not '" +
            std::string(text) + "'";
        return false;
    }
    return true;
}

// Enter ends each answer, so an empty text becomes a bare Enter.
void type_line(std::string& keys, const std::string& codes) {
    keys += codes;
    keys += static_cast<char>(KEY_ENTER);
}

}  // namespace

std::string float_answer(float value) {
    char text[64];
    // to_chars writes no terminating zero; the string is built from the end pointer it returns.
    std::string answer(text, std::to_chars(text, text + sizeof text, value).ptr);
    const scan_float_result r = scan_float_text(answer.c_str());
    const float back = static_cast<float>(r.value);
    // Comparing the bytes also tells -0 from 0, which == would not. If the short text does not
    // come back exactly, the longer one is used: for the float nearest 0.1 that is
    // 0.10000000149011612 instead of 0.1.
    if (r.ok && r.used == answer.size() && std::memcmp(&back, &value, sizeof value) == 0)
        return answer;
    // Read as a double and then narrowed, the shortest float text may round twice; the shortest
    // text of the exact value cannot.
    return std::string(text,
                       std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr);
}

// This is also the test of what counts as a setting. An option added here needs its own branch in
// take_setting, whose last branch takes whatever is left as --colour.
bool* setting_given(const std::string& option, command_line_settings& s) {
    return option == "--formulas"      ? &s.have_formulas
           : option == "--steps"       ? &s.have_steps
           : option == "--step-size"   ? &s.have_step_size
           : option == "--start"       ? &s.have_start
           : option == "--half-widths" ? &s.have_half_widths
           : option == "--view"        ? &s.have_view
           : option == "--title"       ? &s.have_title
           : option == "--colour"      ? &s.have_colour
                                       : nullptr;
}

// values must point at three strings for --formulas and at one for the others;
// parse_settings_option checks that before calling.
bool take_setting(const std::string& option, char* const* values, command_line_settings& s,
                  std::string& error) {
    const std::string_view value = values[0];
    bool ok = true;
    if (option == "--formulas") {
        // The loop stops at the first bad formula, so error names that one.
        for (int k = 0; k < 3 && ok; ++k) {
            const std::string_view text = values[k];
            const std::string name = "F" + std::to_string(k + 1);
            ok = typable("--formulas: " + name, text, s.formulas[k], error);
            if (ok && s.formulas[k].size() > FORMULA_LIMIT) {
                error = "--formulas: " + name + " has " + std::to_string(s.formulas[k].size()) +
                        " characters; the program takes at most " + std::to_string(FORMULA_LIMIT);
                ok = false;
            }
        }
    } else if (option == "--steps") {
        ok = read_steps(value, s.steps, error);
    } else if (option == "--step-size") {
        ok = read_float(option, value, s.step_size, error);
    } else if (option == "--start") {
        ok = read_point(option, value, s.start, error);
    } else if (option == "--half-widths") {
        ok = read_point(option, value, s.half_widths, error);
    } else if (option == "--view") {
        // The length is tested first, so an empty value is refused without reading its first
        // character.
        ok = value.size() == 1 && value[0] >= '1' && value[0] <= '4';
        if (ok)
            s.view = value[0];
        else
            error = "--view needs 1 (x-y), 2 (y-z), 3 (z-x) or 4 (oblique), not '" +
                    std::string(value) + "'";
    } else if (option == "--title") {
        ok = typable(option, value, s.title, error);
        if (ok && s.title.size() > TITLE_LIMIT) {
            error = "--title has " + std::to_string(s.title.size()) +
                    " characters; the program keeps at most " + std::to_string(TITLE_LIMIT);
            ok = false;
        }
    } else {
        ok = value == "on" || value == "off";
        if (ok)
            s.colour_on = value == "on";
        else
            error = "--colour needs on or off, not '" + std::string(value) + "'";
    }
    return ok;
}

// On entry i is the option's index. Once the values have been looked at, i is left on the last of
// them, so the caller still has to step past it; the earlier returns leave i alone.
settings_parse parse_settings_option(int argc, char** argv, int& i, command_line_settings& s,
                                     std::string& error) {
    const std::string option = argv[i];
    bool* given = setting_given(option, s);
    if (given == nullptr) return settings_parse::not_a_setting;
    const int values = option == "--formulas" ? 3 : 1;
    // With --formulas at index 4 the values are 5, 6 and 7, so argc must be at least 8.
    if (i + values >= argc) {
        error = option == "--formulas" ? "--formulas needs three formulas, F1 F2 F3"
                                       : option + " needs a value";
        return settings_parse::bad;
    }
    if (*given) {
        error = "give " + option + " only once";
        return settings_parse::bad;
    }
    *given = true;
    // The values are taken as they stand, even with a leading dash, so that -2.5 works. The have
    // flag is already set by now, even if the value turns out bad.
    const bool ok = take_setting(option, argv + i + 1, s, error);
    i += values;
    return ok ? settings_parse::taken : settings_parse::bad;
}

// Builds one string of command letters and answers, then turns each character into a key. With no
// settings given the result is empty.
std::vector<script_key> settings_keys(const command_line_settings& s) {
    // The program's start values: what a prompt keeps when the options give only one answer.
    ode_setup current{};
    setup_defaults(current);
    std::string keys;
    if (s.have_formulas) {
        keys += 'f';
        for (const std::string& f : s.formulas) type_line(keys, f);
    }
    if (s.have_steps || s.have_step_size) {
        keys += 's';
        // Both answers are typed even if only one option was given; the other repeats the start
        // value, so it stays unchanged.
        type_line(keys, s.have_steps ? s.steps : std::to_string(current.steps));
        type_line(keys, s.have_step_size ? s.step_size : float_answer(current.step_h));
    }
    if (s.have_start) {
        keys += 'i';
        for (const std::string& v : s.start) type_line(keys, v);
    }
    if (s.have_half_widths) {
        keys += 'w';
        for (const std::string& v : s.half_widths) type_line(keys, v);
    }
    if (s.have_view) {
        keys += 'v';
        type_line(keys, std::string(1, s.view));
    }
    if (s.have_title) {
        keys += 't';
        type_line(keys, s.title);
    }
    // This command gets no answer line. It is typed only when the wish differs from the start
    // value, so asking for what is already set types nothing.
    if (s.have_colour && s.colour_on != (current.color_on != 0)) keys += 'c';
    std::vector<script_key> typed;
    for (const char ch : keys) typed.push_back({{static_cast<uint8_t>(ch), 0}, 1, false, -1});
    return typed;
}
