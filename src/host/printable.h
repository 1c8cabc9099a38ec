// Text from the command line or a file name, made safe to show in a message: control
// characters (escape sequences among them) and bytes that are no UTF-8 are written as \xHH, so
// a message never drives the terminal it is shown on.
#pragma once

#include <string>
#include <string_view>

std::string printable(std::string_view text);
