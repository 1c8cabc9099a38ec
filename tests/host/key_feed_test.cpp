// Script keys ahead of a keyboard, as the window and the terminal type them: the script first,
// at the program's waits and a run's key tests, then the keyboard.
#include "host/key_feed.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/process.h"

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// A display backend with a keyboard: what it types once the script is used up.
class keyboard_backend final : public backend {
  public:
    keyboard_backend(const std::string& script, std::string keyboard) : keyboard_(keyboard) {
        script_parse_result parsed = parse_key_script(script);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        feed_ = key_feed(parsed.keys);
    }
    void key_read_begins() override { feed_.restart_count(); }
    void wait_input(input_wait) override {
        if (feed_.type_at_wait()) return;
        ASSERT_FALSE(keyboard_.empty()) << "the program waits, and nobody types";
        kbd_push(static_cast<uint8_t>(keyboard_.front()));
        keyboard_.erase(0, 1);
    }
    void poll_input() override { feed_.key_test(); }
    bool script_used_up() const { return feed_.used_up(); }

  private:
    key_feed feed_;
    std::string keyboard_;
};

class KeyFeed : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        machine_set_exit_hook(throw_exit);
    }
    void TearDown() override {
        machine_set_backend(nullptr);
        machine_set_exit_hook(nullptr);
        console_reset();
    }
    void start(const std::string& script, const std::string& keyboard) {
        b = std::make_unique<keyboard_backend>(script, keyboard);
        machine_set_backend(b.get());
    }
    static int tests_until_key(int limit = 1000) {
        for (int n = 1; n <= limit; ++n)
            if (con_kbhit()) return n;
        return -1;
    }
    std::unique_ptr<keyboard_backend> b;
};

TEST_F(KeyFeed, TheScriptIsTypedFirstAndTheKeyboardCarriesOn) {
    start("ab\\n", "cd");
    EXPECT_EQ(con_getch(), 'a');
    char line[16];
    con_read_line(line, sizeof line);
    EXPECT_STREQ(line, "b");
    EXPECT_TRUE(b->script_used_up());
    // Used up, the script is no exit: the keyboard types on.
    EXPECT_EQ(con_getch(), 'c');
    EXPECT_EQ(con_getch(), 'd');
}

TEST_F(KeyFeed, ScriptKeysWaitForTheProgramToWait) {
    start("xy", "z");
    EXPECT_EQ(tests_until_key(50), -1) << "a plain script key never arrives during a run";
    EXPECT_EQ(con_getch(), 'x');
    EXPECT_EQ(con_getch(), 'y');
    EXPECT_EQ(con_getch(), 'z');
}

TEST_F(KeyFeed, DuringKeysArriveAfterTheNthKeyTestOfARun) {
    start("g{during 3}x{during 0}y", "q");
    EXPECT_EQ(con_getch(), 'g');
    // The run: the 4th key test finds x waiting.
    EXPECT_EQ(tests_until_key(), 4);
    EXPECT_EQ(con_getch(), 'x');
    // Counting starts again with the key read: y is there at the first test.
    EXPECT_EQ(tests_until_key(), 1);
    EXPECT_EQ(con_getch(), 'y');
    EXPECT_TRUE(b->script_used_up());
    EXPECT_EQ(tests_until_key(50), -1);
    EXPECT_EQ(con_getch(), 'q');
}

TEST_F(KeyFeed, APendingDuringKeyIsTypedWhenTheProgramWaits) {
    start("{during 100}x", "");
    EXPECT_EQ(tests_until_key(10), -1);
    EXPECT_EQ(con_getch(), 'x');
}

TEST_F(KeyFeed, TheBreakOfAScriptEndsTheProgramWith130) {
    start("a{Break}b", "");
    EXPECT_EQ(con_getch(), 'a');
    try {
        con_getch();
        FAIL() << "the break did not end the program";
    } catch (const program_exit& e) {
        EXPECT_EQ(e.status, EXIT_BREAK);
    }
}

}  // namespace
