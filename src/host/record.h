// A session kept as a key script (--record): every key the program receives, from the keyboard,
// a script or the command line's settings, in the syntax of key scripts. A key that a run saw
// waiting is written as {during N} with the key test at which the run saw it, so that the script
// typed headless takes the program through the same screens, step for step.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "machine/backend.h"

// A record file that cannot be written ends the program with this status.
inline constexpr int RECORD_FAILED_STATUS = 73;

// A backend with every key the program receives kept.
class recording_backend : public backend {
  public:
    // The key script of the keys so far, at any moment, from key number first_key on (0: all;
    // a link to the session carries its first keys in another form).
    virtual std::string script(size_t first_key) const = 0;
};

// The backend, with every key the program receives kept; at the end of the program the keys are
// written to path, through a temporary file, so that the file is whole or not there. A file
// that cannot be written ends the program with a message and RECORD_FAILED_STATUS, after the
// backend's own ending.
std::unique_ptr<recording_backend> backend_with_recording(std::unique_ptr<backend> inner,
                                                          std::string path);
// The same, with the script handed to *script at the end instead of written (tests).
std::unique_ptr<recording_backend> backend_with_recording(std::unique_ptr<backend> inner,
                                                          std::string* script);
// The same, with the keys only kept, for script() (the web page's link of its session).
std::unique_ptr<recording_backend> backend_with_recording(std::unique_ptr<backend> inner);
