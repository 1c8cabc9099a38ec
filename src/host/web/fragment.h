// The setup a page's address carries after its '#': the command line's settings and a key
// script, as name=value pairs joined by '&', each value percent-encoded (UTF-8):
//
//   formulas=F1,F2,F3  steps=N  step-size=H  start=X,Y,Z  half-widths=X,Y,Z  view=1|2|3|4
//   title=TEXT  colour=on|off  keys=SCRIPT  pace=STEPS|max
//
// A formula that holds a comma writes it as %2C. The settings are typed as the menu's entry
// commands before the script's keys, so the program takes them as if a person typed them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct page_setup {
    bool ok = true;
    std::string error;  // what is wrong with the fragment, for a line on the page
    // The entry commands of the settings followed by the fragment's own key script.
    std::string script;
    // The fragment's key script alone.
    std::string keys;
    int64_t pace = -1;  // steps per second; 0: as fast as it goes; -1: the page's default
    // The settings as name=value pairs, encoded as in a fragment, in a fixed order.
    std::vector<std::string> settings;
};

// Reads a fragment (without its '#'). An empty one is the defaults. On failure ok is false,
// error says why, and the rest is empty (the page starts from the defaults).
page_setup parse_fragment(std::string_view fragment);

// The fragment of a link to the session: the settings it began with and, as its keys, the
// fragment's script followed by the keys recorded since (both as script text).
std::string link_fragment(const page_setup& setup, const std::string& recorded_keys);

// Percent-encoding of a value: letters, digits and - . _ ~ ( ) * ! ' / : ; , stay; every other
// byte becomes %XX.
std::string percent_encode(std::string_view text);
