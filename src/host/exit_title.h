// How a display tells that a fault or a failure ended the program while its screen stays up.
#pragma once

#include <string>

// Whether the program ended by a fault or by "Insufficient memory!" (statuses 1, 129, 131, 132),
// after which a window keeps the screen for the user to read.
bool exit_keeps_screen(int status);

// A one-line title for that screen: what happened, the status, where it came from (place, as
// fault_place gives it; empty when unknown) and how to leave, e.g. "euler3d: run-time error
// M6103, divide by 0, status 131; in run 1, step 0, from the point (1, 0, 0), evaluating
// F1 = 1/y; press a key or close the window". message is the ending's message
// (machine_exit_message), or nullptr.
std::string exit_screen_title(int status, const char* message, const std::string& place = "");
// The same without how to leave, e.g. "euler3d: run-time error M6103, divide by 0, status 131;
// in run 1, step 0, from the point (1, 0, 0), evaluating F1 = 1/y" (the page's line under its
// screen).
std::string exit_screen_summary(int status, const char* message, const std::string& place = "");
