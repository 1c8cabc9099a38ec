// The setup a page's address carries after its '#': the command line's settings and a key
// script, as name=value pairs joined by '&', each value percent-encoded (UTF-8):
//
//   formulas=F1,F2,F3  steps=N  step-size=H  start=X,Y,Z  half-widths=X,Y,Z  view=1|2|3|4
//   title=TEXT  colour=on|off  keys=SCRIPT  pace=STEPS|max
//
// Each setting is the command-line option of its name (formulas=F1,F2,F3 is --formulas F1 F2
// F3, start=X,Y,Z is --start X,Y,Z), read with the same checks and typed the same way: as the
// menu's entry commands before the script's keys (host/settings.h). A formula that holds a
// comma writes it as %2C.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/script.h"

struct page_setup {
    bool ok = true;
    std::string error;  // what is wrong with the fragment, for a line on the page
    // The keys that type the settings, then those of the fragment's script.
    std::vector<script_key> keys;
    size_t setting_keys = 0;  // how many of keys type the settings
    int64_t pace = -1;        // steps per second; 0: as fast as it goes; -1: the page's default
    // The settings and the pace as name=value pairs, encoded as in a fragment, in their order.
    std::vector<std::string> settings;
};

// Reads a fragment (without its '#'). An empty one is the defaults. On failure ok is false,
// error says why in one line, and the rest is empty (the page starts from the defaults).
page_setup parse_fragment(std::string_view fragment);

// The fragment of a link to the session: the settings it began with, and as its keys the key
// script of what the program received after the settings' keys (the fragment's script and what
// was typed since).
std::string link_fragment(const page_setup& setup, const std::string& keys_after_settings);

// Percent-encoding of a value: letters, digits and - . _ ~ ( ) * ! ' / : ; , stay; every other
// byte becomes %XX.
std::string percent_encode(std::string_view text);
