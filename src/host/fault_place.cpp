// Where a fault came from, read from what the run marked and what the console read last.
#include "host/fault_place.h"

#include <charconv>
#include <string>
#include <string_view>

#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/trace.h"

namespace {

bool is_fault_status(int status) {
    return status == 129 || status == 131 || status == 132;
}

std::string shortest(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Code page 437 text in UTF-8.
std::string utf8_of(std::string_view codes) {
    std::string text;
    for (const char ch : codes) text += utf8_encode(cp437_to_unicode(static_cast<uint8_t>(ch)));
    return text;
}

std::string formula(int index) {
    const char* text = trace_current_run.formulas[index];
    // Appended piece by piece: GCC 12 warns (-Wrestrict) on "literal" + std::string&&.
    std::string line = "F";
    line += std::to_string(index + 1);
    line += " = ";
    return line + utf8_of(text != nullptr ? text : "");
}

// A prompt as the screen showed it, without the blanks around it.
std::string prompt_text(const std::string& cells) {
    const std::string prompt = utf8_of(cells);
    const size_t first = prompt.find_first_not_of(' ');
    const size_t last = prompt.find_last_not_of(' ');
    return first == std::string::npos ? "" : prompt.substr(first, last - first + 1);
}

std::string run_place_text() {
    const run_place& p = trace_place;
    std::string where = "in run " + std::to_string(trace_run_count) + ", step " +
                        std::to_string(p.step) + ", from the point (" + shortest(p.x) + ", " +
                        shortest(p.y) + ", " + shortest(p.z) + "), ";
    switch (p.piece) {
        case run_piece::f1:
            return where + "evaluating " + formula(0);
        case run_piece::f2:
            return where + "evaluating " + formula(1);
        case run_piece::f3:
            return where + "evaluating " + formula(2);
        case run_piece::x:
            return where + "storing the new x (x + H*F1)";
        case run_piece::y:
            return where + "storing the new y (y + H*F2)";
        case run_piece::z:
            return where + "storing the new z (z + H*F3)";
        case run_piece::colour:
            return where + "forming the colour of the new z";
        case run_piece::none:
            break;
    }
    return "";
}

}  // namespace

std::string fault_place(int status) {
    if (!is_fault_status(status)) return "";
    if (trace_place.piece != run_piece::none) return run_place_text();
    const console_read& read = con_last_read();
    switch (read.kind) {
        case console_read_kind::number:
            return "in the number typed at \"" + prompt_text(read.prompt) +
                   "\": " + utf8_of(read.text);
        case console_read_kind::line:
            // Only a formula's line is worked on after it is read: its constants.
            return "in the formula typed at \"" + prompt_text(read.prompt) +
                   "\": " + utf8_of(read.text);
        case console_read_kind::key:
            // After a key read and before the run's steps: the go command's plot screen.
            return "while drawing the plot screen of run " + std::to_string(trace_run_count + 1);
        case console_read_kind::none:
            break;
    }
    return "";
}

std::string fault_place_line(int status) {
    const std::string place = fault_place(status);
    return place.empty() ? "" : "euler3d: the fault came " + place + "\n";
}
