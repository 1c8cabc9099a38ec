// The keys of a script typed into a display that also has a keyboard: the script comes first,
// each key when the program waits for input (a {during N} key after a run's N-th key test), and
// once it is used up the keyboard carries on alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/script.h"

class key_feed {
  public:
    explicit key_feed(std::vector<script_key> keys = {}) : keys_(std::move(keys)) {}
    bool used_up() const { return next_ >= keys_.size(); }
    // A key read begins or the program waits: the run's key tests count from 0 again.
    void restart_count() { tests_ = 0; }
    // The program waits for input: types the next key (a pending {during N} key too) and
    // returns true; false once the script is used up.
    bool type_at_wait();
    // A run tests for a key: types a {during N} key that is due.
    void key_test() {
        if (next_ < keys_.size()) [[unlikely]]
            key_test_slow();
    }

  private:
    void key_test_slow();

    std::vector<script_key> keys_;
    size_t next_ = 0;
    int64_t tests_ = 0;  // key tests since the program last waited or began a key read
};

// Types one key of a script into the keyboard queue (the break as the break key).
void type_script_key(const script_key& key);
