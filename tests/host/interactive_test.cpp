// The loop the window and the terminal share: the Pause key, the picture saved on a key and its
// notice, with a display whose events the test makes.
#include "host/interactive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "host/clock.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/process.h"
#include "support/png_file.h"

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// A display whose every wait for events runs the next of the test's actions.
class scripted_display final : public interactive_display {
  public:
    using action = std::function<void(scripted_display&)>;
    scripted_display() : interactive_display(display_options{{}, 0}) {}

    std::deque<action> at_waits;  // one for each wait for events, in turn
    action at_poll;               // once, at the next look at the events without waiting
    int waits = 0, pause_changes = 0, notice_changes = 0;
    std::vector<int> timeouts;

    // A key as the displays type it: not when it ends a pause.
    void type(uint8_t key) {
        if (key_goes_on()) kbd_push(key);
    }
    using interactive_display::expire_notice;
    using interactive_display::notice;
    using interactive_display::NOTICE_NS;
    using interactive_display::paused;
    using interactive_display::press_pause;
    using interactive_display::push_break;
    using interactive_display::save_picture;
    using interactive_display::show_notice;

  private:
    void present_if_changed() override {}
    bool present_due(uint64_t) override { return false; }
    uint64_t next_present_at() override { return UINT64_MAX; }
    void present() override {}
    void poll_events() override {
        if (!at_poll) return;
        action a = std::move(at_poll);
        at_poll = nullptr;
        a(*this);
    }
    void wait_events(int timeout_ms) override {
        ++waits;
        timeouts.push_back(timeout_ms);
        if (at_waits.empty()) {
            ADD_FAILURE() << "the display waits, and nothing comes";
            push_break();  // ends any wait
            return;
        }
        action a = std::move(at_waits.front());
        at_waits.pop_front();
        a(*this);
    }
    void pause_changed() override { ++pause_changes; }
    void notice_changed() override { ++notice_changes; }
};

void nothing(scripted_display&) {}

class Interactive : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        machine_set_exit_hook(throw_exit);
        machine_set_backend(&d);
    }
    void TearDown() override {
        machine_set_backend(nullptr);
        machine_set_exit_hook(nullptr);
        console_reset();
    }
    scripted_display d;
};

TEST_F(Interactive, PauseHoldsARunUntilAKeyWhichIsNotTyped) {
    d.at_poll = [](scripted_display& s) { s.press_pause(); };
    d.at_waits = {nothing, nothing, [](scripted_display& s) { s.type('x'); }};
    // The run's key test does not return while paused.
    EXPECT_FALSE(con_kbhit());
    EXPECT_EQ(d.waits, 3);
    EXPECT_FALSE(d.paused());
    EXPECT_EQ(d.pause_changes, 2);
    // The pause is over: keys are typed again.
    d.type('y');
    EXPECT_TRUE(con_kbhit());
    EXPECT_EQ(con_getch(), 'y');
}

TEST_F(Interactive, ASecondPauseEndsThePauseAndTheBreakEndsItAndTheProgram) {
    d.at_poll = [](scripted_display& s) { s.press_pause(); };
    d.at_waits = {[](scripted_display& s) { s.press_pause(); }};
    EXPECT_FALSE(con_kbhit());
    EXPECT_FALSE(d.paused());
    EXPECT_EQ(d.waits, 1);

    // Past the display's interval between looks at its events.
    usleep(10000);
    d.at_poll = [](scripted_display& s) { s.press_pause(); };
    d.at_waits = {[](scripted_display& s) { s.push_break(); }};
    try {
        con_kbhit();
        FAIL() << "the break did not end the program";
    } catch (const program_exit& e) {
        EXPECT_EQ(e.status, EXIT_BREAK);
    }
    EXPECT_FALSE(d.paused());
}

TEST_F(Interactive, AtAKeyReadThePauseTakesTheNextKey) {
    d.at_waits = {[](scripted_display& s) { s.press_pause(); },
                  [](scripted_display& s) { s.type('a'); },
                  [](scripted_display& s) { s.type('b'); }};
    EXPECT_EQ(con_getch(), 'b');
    EXPECT_EQ(d.waits, 3);
    EXPECT_FALSE(con_kbhit());
}

TEST_F(Interactive, ANoticeLastsTwoSecondsAndAWaitEndsWhenItGoes) {
    d.show_notice("saved x.png");
    EXPECT_EQ(d.notice(), "saved x.png");
    EXPECT_EQ(d.notice_changes, 1);
    d.at_waits = {[](scripted_display& s) { s.type('a'); }};
    EXPECT_EQ(con_getch(), 'a');
    ASSERT_EQ(d.timeouts.size(), 1u);
    EXPECT_GT(d.timeouts[0], 1500);
    EXPECT_LE(d.timeouts[0], 2000);
    // Not yet gone a moment before its end, gone at it.
    const uint64_t now = now_ns();
    EXPECT_NE(d.expire_notice(now), UINT64_MAX);
    EXPECT_EQ(d.notice(), "saved x.png");
    EXPECT_EQ(d.expire_notice(now + scripted_display::NOTICE_NS), UINT64_MAX);
    EXPECT_EQ(d.notice(), "");
    EXPECT_EQ(d.notice_changes, 2);
}

// Runs in a folder of its own, as the pictures go to the current folder.
class SavePicture : public Interactive {
  protected:
    void SetUp() override {
        Interactive::SetUp();
        home_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("euler3d-picture-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
        Interactive::TearDown();
    }
    static std::vector<std::string> pictures() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("."))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path home_, dir_;
};

TEST_F(SavePicture, TheScreenIsSavedAt4To3UnderTheTimeAndTheNoticeNamesIt) {
    gfx_set_mode(MODE_GRAPHICS);
    gfx_set_color(14);
    gfx_rectangle(GFX_FILL, 0, 0, 319, 174);  // the top left quarter
    d.save_picture(1280);
    const std::string first = d.notice();
    d.save_picture(1280);
    const std::string second = d.notice();
    const std::vector<std::string> names = pictures();
    ASSERT_EQ(names.size(), 2u);
    // euler3d-YYYYMMDD-HHMMSS.png; the second within the same second gets -2.
    const std::regex name(R"(euler3d-\d{8}-\d{6}(-2)?\.png)");
    for (const std::string& n : names) EXPECT_TRUE(std::regex_match(n, name)) << n;
    EXPECT_TRUE(first == "saved " + names[0] || first == "saved " + names[1]) << first;
    EXPECT_TRUE(second == "saved " + names[0] || second == "saved " + names[1]) << second;
    EXPECT_NE(first, second);
    const png_file png = read_png(names[0]);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 1280u);
    EXPECT_EQ(png.height, 960u);
    EXPECT_EQ(png.at(100, 100), png.at(600, 400));   // both in the filled quarter
    EXPECT_NE(png.at(100, 100), png.at(1000, 800));  // filled and blank
}

TEST_F(SavePicture, APictureThatCannotBeWrittenLeavesNoFileAndTheNoticeSaysWhy) {
    // The current folder is gone: nothing can be made in it, not even by root.
    std::filesystem::remove(dir_);
    d.save_picture(1280);
    EXPECT_EQ(d.notice().rfind("cannot write euler3d-", 0), 0u) << d.notice();
    std::filesystem::create_directories(dir_);
    EXPECT_TRUE(pictures().empty());
}

}  // namespace
