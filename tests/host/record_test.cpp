// A kept session: keys that arrive at any moment, as from a person at a keyboard, are written as
// a key script that takes a headless replay through the same screens to the same ending.
#include "host/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "expr/expr.h"
#include "host/headless/headless.h"
#include "host/script.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/process.h"
#include "support/program_run.h"

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// Gives back the trees a run of the command loop left, unless its quit gave them back already.
void release(ode_setup& setup, int status) {
    if (status != 0) {
        free_tree(setup.f1_tree);
        free_tree(setup.f2_tree);
        free_tree(setup.f3_tree);
    }
    setup.f1_tree = setup.f2_tree = setup.f3_tree = nullptr;
}

// Runs the command loop on b until the program ends; gives its exit status.
int run_on(backend& b) {
    display_reset();
    console_reset();
    machine_set_backend(&b);
    machine_set_exit_hook(throw_exit);
    auto setup = std::make_unique<ode_setup>();
    int status = -1;
    try {
        machine_exit(command_loop(*setup));
    } catch (const program_exit& e) {
        status = e.status;
    }
    machine_set_exit_hook(nullptr);
    machine_set_backend(nullptr);
    release(*setup, status);
    return status;
}

// Whether two snapshots show the same screen: the mode, the text, the pixels and the palette.
bool same_screen(const display_state& a, const display_state& b) {
    return a.mode == b.mode && std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 &&
           std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0 &&
           std::memcmp(a.palette, b.palette, sizeof a.palette) == 0;
}

// A keyboard whose keys come when they please: several at once while the program waits, at
// random key tests of a run, and now and then the break, as the window and the terminal take
// them (while the program waits and at key tests). It saves the screen where the headless
// display does (at every key read and at the end).
class restless_keyboard final : public backend {
  public:
    restless_keyboard(unsigned seed, std::vector<script_key> keys,
                      std::vector<display_state>& snapshots)
        : random_(seed), keys_(std::move(keys)), snapshots_(snapshots) {}

    void key_read_begins() override { snapshots_.push_back(display()); }
    void wait_input(input_wait) override {
        if (next_ >= keys_.size()) machine_exit(EXIT_SCRIPT_USED_UP);
        type(1 + random_() % 3);
    }
    void poll_input() override {
        if (chance(1500)) type(1 + random_() % 2);
    }
    void shutdown(int) override { snapshots_.push_back(display()); }
    void stderr_text(const char* text) override { stderr_ += text; }

    std::string stderr_;

  private:
    bool chance(unsigned one_in) { return random_() % one_in == 0; }
    void type(unsigned n) {
        for (; n > 0 && next_ < keys_.size(); --n) {
            const script_key& k = keys_[next_++];
            if (k.is_break)
                kbd_push_break();
            else if (k.count == 2)
                kbd_push_extended(k.bytes[1]);
            else
                kbd_push(k.bytes[0]);
        }
    }

    std::mt19937 random_;
    std::vector<script_key> keys_;
    size_t next_ = 0;
    std::vector<display_state>& snapshots_;
};

// A session's keys: mostly commands and answers that make runs, stop them and start them again,
// with cursor keys, a lone 0 and a code that may arrive apart or together, and rarely the break.
std::vector<script_key> session_keys(std::mt19937& random) {
    const char* const pieces[] = {
        "g",
        "g",
        "g",
        "x",
        "c",
        "s300\n.01\n",
        "s2000\n.005\n",
        "i1\n2\n3\n",
        "w30\n30\n30\n",
        "v2\n",
        "v4\n",
        "t",
        "title\n",
        "fy\n0-x\n0\n",
        "f1/(x-0.5)\n0\n0\n",
        "q",
        "{F1}",
        "{Up}",
        "\n",
        "12{Backspace}3\n",
        "{Esc}",
        "\\\\",
        "{{",
        "\xe9",
    };
    // Now and then a fault: in a run, or in a number typed at a prompt.
    const char* const faults[] = {"f1/y\n0\n0\ni1\n0\n0\n", "i1e39\n"};
    std::string script = "s3000\n.005\n";
    const int count = 20 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
        if (random() % 60 == 0) script += "{Break}";
        if (random() % 100 == 0) script += faults[random() % 2];
        script += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
    std::vector<script_key> keys = parse_key_script(script).keys;
    // A 0 and a code pushed one by one, as a terminal does.
    keys.insert(keys.begin() + static_cast<long>(random() % keys.size()),
                {{{0, 0}, 1, false, -1}, {{72, 0}, 1, false, -1}});
    return keys;
}

struct session {
    int status = -1;
    std::vector<display_state> snapshots;
    std::string stderr_text;
    std::string script;
};

session record_session(unsigned seed) {
    std::mt19937 random(seed);
    session s;
    auto keyboard = std::make_unique<restless_keyboard>(seed, session_keys(random), s.snapshots);
    restless_keyboard* keys = keyboard.get();
    std::unique_ptr<backend> b = backend_with_recording(std::move(keyboard), &s.script);
    display_reset();
    console_reset();
    machine_set_backend(b.get());
    machine_set_exit_hook(throw_exit);
    auto setup = std::make_unique<ode_setup>();
    try {
        machine_exit(command_loop(*setup));
    } catch (const program_exit& e) {
        s.status = e.status;
    }
    machine_set_exit_hook(nullptr);
    machine_set_backend(nullptr);
    s.stderr_text = keys->stderr_;
    release(*setup, s.status);
    return s;
}

TEST(Record, KeysThatComeAtAnyMomentReplayToTheSameScreensAndEnding) {
    int with_during = 0, broken = 0, faulted = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const session kept = record_session(seed);
        const script_parse_result parsed = parse_key_script(kept.script);
        ASSERT_TRUE(parsed.ok) << parsed.error << "\n" << kept.script;
        if (kept.script.find("{during") != std::string::npos) ++with_during;
        if (kept.status == EXIT_BREAK) ++broken;
        if (kept.status > 128 && kept.status != EXIT_BREAK) ++faulted;

        const program_run replay = run_program(kept.script);
        ASSERT_EQ(replay.status, kept.status) << kept.script;
        EXPECT_EQ(replay.stderr_text, kept.stderr_text);
        ASSERT_EQ(replay.snapshots.size(), kept.snapshots.size()) << kept.script;
        for (size_t i = 0; i < kept.snapshots.size(); ++i)
            ASSERT_TRUE(same_screen(replay.snapshots[i], kept.snapshots[i]))
                << "snapshot " << i + 1 << " of\n"
                << kept.script;
    }
    // The sessions went through the cases that matter.
    EXPECT_GT(with_during, 50);
    EXPECT_GT(broken, 10);
    EXPECT_GT(faulted, 4);
}

TEST(Record, AScriptIsKeptAsItIsTyped) {
    // Typed by the headless display, a script's keys come where the script says: the kept
    // session is the script itself, written plainly.
    const struct {
        const char* script;
        const char* kept;
    } cases[] = {
        {"q", "q"},
        {"fy\\n0-x\\n0\\ng{during 10}xq", "fy\n0-x\n0\ng{during 10}xq"},
        {"{F1}{Enter}{Tab}{Esc}{Backspace}{{\\\\q", "{F1}\n{Tab}{Esc}{Backspace}{{\\\\q"},
        {"g{during 0}{Break}", "g{during 0}{Break}"},
        {"\x82q", "\xc3\xa9q"},  // code page 437's e acute, written in UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::string kept;
        headless_config config;
        config.keys = parse_key_script(c.script).keys;
        config.copy_stderr = false;
        std::unique_ptr<backend> b =
            backend_with_recording(make_headless_backend(std::move(config)), &kept);
        run_on(*b);
        EXPECT_EQ(kept, c.kept);
    }
}

// Passes everything on, and at every key read keeps what the recording says so far.
class watching_backend final : public backend {
  public:
    explicit watching_backend(std::unique_ptr<backend> inner) : inner_(std::move(inner)) {}
    void key_read_begins() override {
        if (recording != nullptr) seen.push_back(recording->script(0));
        inner_->key_read_begins();
    }
    void wait_input(input_wait kind) override { inner_->wait_input(kind); }
    void poll_input() override { inner_->poll_input(); }
    void shutdown(int status) override { inner_->shutdown(status); }
    void stderr_text(const char* text) override { inner_->stderr_text(text); }

    const recording_backend* recording = nullptr;
    std::vector<std::string> seen;

  private:
    std::unique_ptr<backend> inner_;
};

TEST(Record, TheKeysSoFarAreThereAtAnyMomentFromAnyKeyOn) {
    headless_config config;
    config.keys = parse_key_script("fy\\n0-x\\n0\\ng{during 10}xq").keys;
    config.copy_stderr = false;
    auto watching = std::make_unique<watching_backend>(make_headless_backend(std::move(config)));
    watching_backend* watch = watching.get();
    std::unique_ptr<recording_backend> b = backend_with_recording(std::move(watching));
    watch->recording = b.get();
    EXPECT_EQ(run_on(*b), 0);
    // Kept only, and still there after the end.
    const std::string all = b->script(0);
    EXPECT_EQ(all, "fy\n0-x\n0\ng{during 10}xq");
    EXPECT_EQ(b->script(9), "g{during 10}xq");  // after f y Enter 0 - x Enter 0 Enter
    EXPECT_EQ(b->script(100), "");
    // At every key read, the keys so far.
    ASSERT_EQ(watch->seen.size(), 4u);  // f, g, the key that stopped the run, q
    for (size_t i = 1; i < watch->seen.size(); ++i) {
        EXPECT_EQ(all.rfind(watch->seen[i], 0), 0u) << watch->seen[i];
        EXPECT_GE(watch->seen[i].size(), watch->seen[i - 1].size());
    }
}

}  // namespace
