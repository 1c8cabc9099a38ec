// Fuzz target for the whole program: the input is a key script, typed through the headless
// backend into the real command loop until the program ends (quit, the script used up, a fault,
// the break, "Insufficient memory!"). Every ending comes back through the exit hook.
//
// A first byte from 0xF0 up is no key: it sets a heap limit of 4 * (byte - 0xF0) nodes, so
// that compilations run out of memory at every point.
//
// Runs are kept short: a run that has tested for a key 1000 times (or after 5000 key tests, or
// 500 messages of the math library, in all) finds Enter waiting, so it stops and its "Press
// Enter" wait takes that key. A formula of many "^" can write dozens of messages a step.
//
// Checked at every key read and at the ending: the display model's invariants and the record's
// texts; at the ending: a documented status with its own message, and live heap blocks that are
// exactly the nodes of the trees the record still owns (none after quit; after "Insufficient
// memory!" also those of the compilation cut short, within the limit).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "driver/driver.h"
#include "driver/setup.h"
#include "expr/expr.h"
#include "host/headless/headless.h"
#include "host/snapshot.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/fpu.h"
#include "machine/heap.h"
#include "machine/process.h"

namespace {

constexpr size_t LONGEST_INPUT = 1024;
constexpr long RUN_KEY_TESTS = 1000;
constexpr long INPUT_KEY_TESTS = 5000;
constexpr long INPUT_MESSAGES = 500;

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

std::string shown_script;  // the input, for the messages of a failure

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "program_fuzz: %s\nscript: %s\n", what.c_str(), shown_script.c_str());
    std::abort();
}

void check_display(const char* when) {
    const display_state& d = display();
    auto bad = [&](const char* what) { fail(std::string(what) + " " + when); };
    if (d.mode != MODE_TEXT && d.mode != MODE_GRAPHICS)
        bad("a mode that is neither text nor graphics");
    if (d.startup_mode != MODE_TEXT) bad("the start-up mode changed");
    if (d.cursor_row < 1 || d.cursor_row > TEXT_ROWS || d.cursor_col < 1 ||
        d.cursor_col > TEXT_COLS)
        bad("the cursor outside the screen");
    if (d.vp_left < 0 || d.vp_left > d.vp_right || d.vp_right >= SCREEN_W || d.vp_top < 0 ||
        d.vp_top > d.vp_bottom || d.vp_bottom >= SCREEN_H)
        bad("the viewport outside the screen");
    if (d.text_color < 0 || d.text_color > 15 || d.draw_color < 0 || d.draw_color > 15 ||
        d.background < 0 || d.background > 7)
        bad("a colour out of its range");
    for (const uint32_t entry : d.palette)
        if ((entry & ~0x003F3F3Fu) != 0) bad("a palette entry beyond 6 bits a component");
}

void check_texts(const ode_setup& setup, const char* when) {
    auto ended = [](const char* text, size_t size) {
        return std::memchr(text, '\0', size) != nullptr;
    };
    if (!ended(setup.title, TITLE_SIZE) || !ended(setup.f1_text, FORMULA_SIZE) ||
        !ended(setup.f2_text, FORMULA_SIZE) || !ended(setup.f3_text, FORMULA_SIZE))
        fail(std::string("a text of the record without its end ") + when);
}

ode_setup* current_setup = nullptr;

// The headless backend with the bound on runs and the checks at every key read.
class bounded_backend final : public backend {
  public:
    explicit bounded_backend(std::unique_ptr<backend> inner) : inner_(std::move(inner)) {}

    void key_read_begins() override {
        check_display("at a key read");
        if (current_setup != nullptr) check_texts(*current_setup, "at a key read");
        run_tests_ = 0;
        inner_->key_read_begins();
    }
    void wait_input(input_wait kind) override {
        run_tests_ = 0;
        inner_->wait_input(kind);
    }
    void poll_input() override {
        inner_->poll_input();
        ++run_tests_;
        ++input_tests_;
        if (!kbd_has_key() && (run_tests_ > RUN_KEY_TESTS || input_tests_ > INPUT_KEY_TESTS ||
                               messages_ > INPUT_MESSAGES))
            kbd_push(KEY_ENTER);
    }
    void shutdown(int status) override { inner_->shutdown(status); }
    void stderr_text(const char* text) override {
        ++messages_;
        inner_->stderr_text(text);
    }

  private:
    std::unique_ptr<backend> inner_;
    long run_tests_ = 0;
    long input_tests_ = 0;
    long messages_ = 0;
};

// The blocks the heap has handed out and not yet taken back, as its observer tells them.
std::unordered_set<void*> live_blocks;

void observe_heap(void* block, bool allocated) {
    if (allocated) {
        if (!live_blocks.insert(block).second) fail("the heap handed out a live block again");
    } else if (live_blocks.erase(block) != 1) {
        fail("a block freed that the heap did not hand out");
    }
}

// The nodes of a tree; a node met twice (shared, or a cycle) is a failure.
void collect_nodes(const expr_node* node, std::unordered_set<const void*>& nodes) {
    if (node == nullptr) return;
    if (!nodes.insert(node).second) fail("a node reached twice in the record's trees");
    collect_nodes(node->left, nodes);
    collect_nodes(node->right, nodes);
}

// What every fault's text on the standard error holds.
constexpr const char* FAULT_TEXT = "run-time error M610";

const char* fault_exit_message(int status) {
    switch (status) {
        case 129:
            return "run-time error M6101: MATH\n- floating-point error: invalid";
        case 131:
            return "run-time error M6103: MATH\n- floating-point error: divide by 0";
        case 132:
            return "run-time error M6104: MATH\n- floating-point error: overflow";
        default:
            return nullptr;
    }
}

const char* fault_stderr_text(int status) {
    switch (status) {
        case 129:
            return fp_fault_message(fp_fault::invalid);
        case 131:
            return fp_fault_message(fp_fault::divide_by_zero);
        case 132:
            return fp_fault_message(fp_fault::overflow);
        default:
            return "";
    }
}

void check_ending(int status, const ode_setup& setup, long heap_limit, const std::string& err) {
    const char* message = machine_exit_message();
    const std::string got = message != nullptr ? message : "(none)";
    switch (status) {
        case 0:
        case 2:
        case 130:
            if (message != nullptr)
                fail("status " + std::to_string(status) + " with the message " + got);
            if (err.find(FAULT_TEXT) != std::string::npos)
                fail("status " + std::to_string(status) + " after a fault's text: " + err);
            break;
        case 1:
            if (got != "Insufficient memory!") fail("out of memory with the message " + got);
            if (heap_limit < 0) fail("out of memory without a heap limit");
            if (err.find(FAULT_TEXT) != std::string::npos)
                fail("out of memory after a fault's text: " + err);
            break;
        case 129:
        case 131:
        case 132:
            if (got != fault_exit_message(status))
                fail("fault " + std::to_string(status) + " with the message " + got);
            // The math library's messages of the run may come first; the fault's text ends it
            // and comes once.
            if (!err.ends_with(fault_stderr_text(status)) ||
                err.find(FAULT_TEXT) != err.rfind(FAULT_TEXT))
                fail("fault " + std::to_string(status) + " with the standard error text " + err);
            break;
        default:
            fail("an undocumented status " + std::to_string(status));
    }

    if (heap_live_blocks() != static_cast<long>(live_blocks.size()))
        fail("the heap's count differs from the blocks it handed out");
    if (status == 0) {
        // Quit gave every tree back; the fields still hold the old pointers.
        if (!live_blocks.empty())
            fail("live heap blocks after quit: " + std::to_string(live_blocks.size()));
        return;
    }
    std::unordered_set<const void*> owned;
    for (const expr_node* tree : {setup.f1_tree, setup.f2_tree, setup.f3_tree})
        collect_nodes(tree, owned);
    for (const void* node : owned)
        if (live_blocks.count(const_cast<void*>(node)) == 0)
            fail("a tree of the record holds a block that is not live");
    const size_t unowned = live_blocks.size() - owned.size();
    if (status == 1) {
        // The compilation that ran out leaves its nodes so far unowned; never more than allowed.
        if (static_cast<long>(live_blocks.size()) > heap_limit)
            fail("after out of memory " + std::to_string(live_blocks.size()) +
                 " live blocks, limit " + std::to_string(heap_limit));
    } else if (unowned != 0) {
        fail(std::to_string(unowned) + " live heap blocks that no tree of the record holds");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        machine_set_exit_hook(throw_exit);
        heap_set_observer(observe_heap);
        return true;
    }();
    (void)ready;
    if (size > LONGEST_INPUT) return 0;

    std::string_view text(reinterpret_cast<const char*>(data), size);
    long heap_limit = -1;
    if (!text.empty() && static_cast<uint8_t>(text[0]) >= 0xF0) {
        heap_limit = 4L * (static_cast<uint8_t>(text[0]) - 0xF0);
        text.remove_prefix(1);
    }
    script_parse_result script = parse_key_script(text);
    if (!script.ok) return 0;
    shown_script.assign(text);

    std::string stderr_text;
    headless_config config;
    config.keys = std::move(script.keys);
    config.copy_stderr = false;
    config.stderr_capture = &stderr_text;
    bounded_backend bounded(make_headless_backend(std::move(config)));

    static ode_setup setup;
    std::memset(&setup, 0, sizeof setup);
    current_setup = &setup;
    display_reset();
    console_reset();
    minus_flip = 0;
    divide_flip = 0;
    heap_set_limit(heap_limit);
    machine_set_backend(&bounded);

    int status = -1;
    try {
        machine_exit(command_loop(setup));
    } catch (const program_exit& e) {
        status = e.status;
    }
    heap_set_limit(-1);
    machine_set_backend(nullptr);
    current_setup = nullptr;

    check_display("at the ending");
    check_texts(setup, "at the ending");
    check_ending(status, setup, heap_limit, stderr_text);
    // Everything back: the record's trees, then what a compilation cut short left.
    if (status != 0) {
        free_tree(setup.f1_tree);
        free_tree(setup.f2_tree);
        free_tree(setup.f3_tree);
    }
    const std::unordered_set<void*> left = live_blocks;
    for (void* block : left) heap_free(block);
    return 0;
}
