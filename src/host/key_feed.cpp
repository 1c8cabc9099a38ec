// Script keys typed ahead of the keyboard.
#include "host/key_feed.h"

#include "host/explore/start_over.h"

#include "machine/console.h"

// Turns script keys into keyboard input, one at each wait, or during a run once enough key tests
// have passed.
void type_script_key(const script_key& key) {
    if (key.is_start_over) start_over_now();
    if (key.is_break) {
        kbd_push_break();
        return;
    }
    for (uint8_t i = 0; i < key.count && i < 2; ++i) kbd_push(key.bytes[i]);
}

bool key_feed::type_at_wait() {
    tests_ = 0;
    if (used_up()) return false;
    type_script_key(keys_[next_++]);
    return true;
}

void key_feed::key_test_slow() {
    ++tests_;
    const script_key& key = keys_[next_];
    // With during at 3, three tests pass and the fourth types the key; a negative value leaves it
    // for a wait.
    if (key.during >= 0 && tests_ > key.during) {
        // Advanced before typing, since a start-over key throws and would otherwise be typed
        // again.
        ++next_;
        type_script_key(key);
    }
}
