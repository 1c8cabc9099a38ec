// The title of a screen kept after a fault.
#include "host/exit_title.h"

#include <string_view>

bool exit_keeps_screen(int status) {
    return status == 1 || status == 129 || status == 131 || status == 132;
}

std::string exit_screen_summary(int status, const char* message, const std::string& place) {
    // A message of several lines ("run-time error M6103: MATH", "- floating-point error:
    // divide by 0") becomes one: the first line up to its colon, then what each later line says
    // after its last colon.
    std::string summary;
    std::string_view rest = message != nullptr ? message : "";
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (first) {
            line = line.substr(0, line.find(':'));
        } else {
            const size_t colon = line.rfind(':');
            if (colon != std::string_view::npos) line = line.substr(colon + 1);
            if (line.substr(0, 2) == "- ") line.remove_prefix(2);
        }
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        first = false;
        if (line.empty()) continue;
        if (!summary.empty()) summary += ", ";
        summary += line;
    }
    std::string title = "euler3d: ";
    if (!summary.empty()) title += summary + ", ";
    title += "status " + std::to_string(status);
    if (!place.empty()) title += "; " + place;
    return title;
}

std::string exit_screen_title(int status, const char* message, const std::string& place) {
    return exit_screen_summary(status, message, place) + "; press a key or close the window";
}
