// The explorer's services for the page's JavaScript: the check of a formula against its usual
// reading, the fit of a window, the frame's corners, and the links that start over or fit.
#include <emscripten.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/setup.h"
#include "host/explore/fit.h"
#include "host/explore/formula_check.h"
#include "host/explore/start_over.h"
#include "host/settings.h"
#include "host/web/fragment.h"
#include "machine/cp437.h"
#include "plot/plot.h"

namespace {

std::string answer;  // the text the last call gave, alive until the next

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr);
}

// Code page 437 text in UTF-8.
std::string utf8_of(const char* codes) {
    std::string text;
    for (const char* p = codes; *p != '\0'; ++p)
        text += utf8_encode(cp437_to_unicode(static_cast<uint8_t>(*p)));
    return text;
}

// The settings of a record as a fragment's pairs (no formulas, no keys).
std::string settings_fragment(const ode_setup& s, float max_x, float max_y, float max_z) {
    std::string f = "steps=" + std::to_string(s.steps);
    f += "&step-size=" + percent_encode(float_answer(s.step_h));
    f += "&start=" +
         percent_encode(float_answer(s.x0) + "," + float_answer(s.y0) + "," + float_answer(s.z0));
    f += "&half-widths=" + percent_encode(float_answer(max_x) + "," + float_answer(max_y) + "," +
                                          float_answer(max_z));
    if (s.view >= '1' && s.view <= '4') f += "&view=" + std::string(1, s.view);
    f += "&title=" + percent_encode(utf8_of(s.title));
    f += std::string("&colour=") + (s.color_on != 0 ? "on" : "off");
    return f;
}

// A formula as one of the three values of formulas=: its commas as %2C.
std::string formula_value(const char* codes) {
    std::string out;
    for (const char c : percent_encode(utf8_of(codes)))
        out += c == ',' ? std::string("%2C") : std::string(1, c);
    return out;
}

std::string fit_json(const window_fit& fit) {
    return "{\"max_x\":" + number(fit.max_x) + ",\"max_y\":" + number(fit.max_y) +
           ",\"max_z\":" + number(fit.max_z) + ",\"steps\":" + std::to_string(fit.steps) +
           ",\"faulted\":" + (fit.faulted ? "true" : "false") + ",\"note\":" + json_text(fit.note) +
           "}";
}

}  // namespace

extern "C" {

// {differs, system, usual, rewrite, note} of a formula (UTF-8 or ASCII): whether the program
// computes something else than its usual reading, both readings fully parenthesised (usual
// null when it cannot be read), the rewrite (null when there is none) and one line to show.
EMSCRIPTEN_KEEPALIVE const char* euler3d_check_formula(const char* text) {
    const formula_check c = check_formula(text);
    std::string note = formula_note("F", text);
    if (note.empty()) note = c.read ? "read as usual" : c.why_unread;
    answer = std::string("{\"differs\":") + (c.differs ? "true" : "false") +
             ",\"system\":" + json_text(c.system) +
             ",\"usual\":" + (c.read ? json_text(c.usual) : "null") +
             ",\"rewrite\":" + (c.have_rewrite ? json_text(c.rewrite) : "null") +
             ",\"why\":" + json_text(c.have_rewrite ? "" : c.no_rewrite) +
             ",\"note\":" + json_text(note) + "}";
    return answer.c_str();
}

// The fit of a run of these settings ({max_x, max_y, max_z, steps, faulted, note}); formulas as
// the program reads them (an empty f1: the three defaults), view '1' to '4' as 1 to 4.
EMSCRIPTEN_KEEPALIVE const char* euler3d_fit(const char* f1, const char* f2, const char* f3,
                                             int steps, double step_h, double x0, double y0,
                                             double z0, int view) {
    command_line_settings s;
    s.have_formulas = true;
    s.formulas[0] = f1;
    s.formulas[1] = f2;
    s.formulas[2] = f3;
    ode_setup setup;
    setup_from_settings(s, setup);
    setup.steps = static_cast<int16_t>(steps);
    setup.step_h = static_cast<float>(step_h);
    setup.x0 = static_cast<float>(x0);
    setup.y0 = static_cast<float>(y0);
    setup.z0 = static_cast<float>(z0);
    setup.view = static_cast<char>('0' + view);
    const window_fit fit = fit_window(setup);
    free_tree(setup.f1_tree);
    free_tree(setup.f2_tree);
    free_tree(setup.f3_tree);
    answer = fit_json(fit);
    return answer.c_str();
}

// The x and y (the view's coordinates across and up) at the frame's corners for the program's
// current half-widths and view, as a line for under the screen.
EMSCRIPTEN_KEEPALIVE const char* euler3d_frame_corners() {
    const ode_setup& s = start_over_record();
    const char* names[] = {"x-y view: x", "y-z view: y", "z-x view: z", "oblique view: x+t"};
    const char* ups[] = {"y", "z", "x", "y+t"};
    const int v = s.view >= '1' && s.view <= '4' ? s.view - '1' : -1;
    if (v < 0) {
        answer = "";
        return answer.c_str();
    }
    // The half-widths as the plot corrects them.
    const double sx = 248.0 / corrected_half_width(s.max_x);
    const double sy = 176.0 / corrected_half_width(s.max_y);
    answer = std::string("frame: ") + names[v] + " from " + number(-233 / sx) + " to " +
             number(225 / sx) + ", " + ups[v] + " from " + number(-174 / sy) + " to " +
             number(174 / sy);
    return answer.c_str();
}

// The fragment of a link that starts the program over: its settings, no formulas.
EMSCRIPTEN_KEEPALIVE const char* euler3d_start_over_fragment() {
    const ode_setup& s = start_over_record();
    answer = settings_fragment(s, s.max_x, s.max_y, s.max_z);
    return answer.c_str();
}

// The fragment of a link that runs the same formulas and settings in a window fitted to them.
EMSCRIPTEN_KEEPALIVE const char* euler3d_fit_fragment() {
    const window_fit fit = fit_start_over_record();
    const ode_setup& s = start_over_record();
    answer = settings_fragment(s, fit.max_x, fit.max_y, fit.max_z);
    if (s.f1_tree != nullptr)
        answer += "&formulas=" + formula_value(s.f1_text) + "," + formula_value(s.f2_text) + "," +
                  formula_value(s.f3_text);
    return answer.c_str();
}

}  // extern "C"
