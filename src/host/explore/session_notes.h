// The host's notes on a session, said beside the program's screen: a formula typed that the
// program reads otherwise than usual, F1 left empty, why a run stopped before its N steps or drew
// nothing, and where a function's domain message came from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/backend.h"

// The notes' texts, each one line without "euler3d: ". Pure: tests and the page call them.
// The note for a formula line typed at prompt ("F1= "); empty when there is nothing to say.
std::string formula_line_note(const std::string& prompt, const std::string& text);
struct run_summary {
    long run = 0;                  // the run's number, from 1
    int16_t steps = 0;             // N
    float x0 = 0, y0 = 0, z0 = 0;  // the start
    char view = '1';
    long taken = 0;             // steps that passed the guard
    long pixels = 0;            // of those, steps that gave a pixel
    bool ended = false;         // the run's steps are over
    float x = 0, y = 0, z = 0;  // where it ended
    bool key_waiting = false;   // a key stopped it
};
// Why a run stopped early or drew nothing; empty for a run that took its N steps (or was
// stopped by a key) and drew.
std::string run_stop_note(const run_summary& run);

// The display b with the notes: they go to b's host_note as they arise. The run trace's sink in
// use (the trajectory's) is kept and still told of everything.
std::unique_ptr<backend> backend_with_notes(std::unique_ptr<backend> b);
