// The start over: the host's own record, a loop around the command loop, and the settings typed
// again into the keyboard queue, unseen by a recorder.
#include "host/explore/start_over.h"

#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/settings.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"

namespace {

bool typing = false;

void release_trees(ode_setup& setup) {
    free_tree(setup.f1_tree);
    free_tree(setup.f2_tree);
    free_tree(setup.f3_tree);
    setup.f1_tree = setup.f2_tree = setup.f3_tree = nullptr;
}

}  // namespace

void start_over_now() {
    throw start_over_request{};
}

bool start_over_typing() {
    return typing;
}

std::vector<script_key> start_over_keys(const ode_setup& setup) {
    ode_setup defaults{};
    setup_defaults(defaults);
    command_line_settings s;
    s.have_steps = true;
    s.steps = std::to_string(setup.steps);
    s.have_step_size = true;
    s.step_size = float_answer(setup.step_h);
    s.have_start = true;
    s.start[0] = float_answer(setup.x0);
    s.start[1] = float_answer(setup.y0);
    s.start[2] = float_answer(setup.z0);
    s.have_half_widths = true;
    s.half_widths[0] = float_answer(setup.max_x);
    s.half_widths[1] = float_answer(setup.max_y);
    s.half_widths[2] = float_answer(setup.max_z);
    s.have_view = true;
    s.view = setup.view;
    if (std::string(setup.title) != defaults.title) {
        s.have_title = true;
        s.title = setup.title;
    }
    s.have_colour = true;
    s.colour_on = setup.color_on != 0;
    return settings_keys(s);
}

namespace {
ode_setup setup;  // the one record, alive until the program ends
}  // namespace

const ode_setup& start_over_record() {
    return setup;
}

int run_with_start_over() {
    std::vector<script_key> again;
    std::vector<uint8_t> waiting;
    for (;;) {
        display_reset();
        console_reset();
        // The settings of the last start, typed before anything else.
        typing = true;
        for (const script_key& key : again)
            for (uint8_t i = 0; i < key.count && i < 2; ++i) kbd_push(key.bytes[i]);
        typing = false;
        // Keys that came with the start over (typed just after F2) are not lost with the
        // program: they come after the settings, and a recorder keeps them there.
        for (const uint8_t key : waiting) kbd_push(key);
        try {
            return command_loop(setup);
        } catch (const start_over_request&) {
            typing = false;
            // From a fault's screen: the program ended, and its display is to end once more.
            machine_set_backend(machine_backend());
            again = start_over_keys(setup);
            waiting = kbd_queued_keys();
            release_trees(setup);
        }
    }
}
