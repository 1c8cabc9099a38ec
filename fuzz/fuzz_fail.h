// A fuzz target's failure: what went wrong and the input, with every byte that is not printable
// ASCII written as \xNN, then an abort that libFuzzer reports with the input saved.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void fuzz_fail(const char* target, const std::string& input,
                                   const std::string& what) {
    std::string printable;
    for (const char ch : input) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(ch));
        printable += ch >= 32 && ch < 127 ? std::string(1, ch) : std::string(hex);
    }
    std::fprintf(stderr, "%s: %s\ninput: %s\n", target, what.c_str(), printable.c_str());
    std::abort();
}
