// The test fixture that runs the program in-process through the headless backend.
#include "support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "driver/driver.h"
#include "expr/expr.h"
#include "host/headless/headless.h"
#include "host/snapshot.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/heap.h"
#include "machine/process.h"

namespace {

// Records whose run quit: their tree fields still point at the trees quit gave back.
struct quit_record {
    // Serves only as a key: the address is compared and never followed.
    const ode_setup* setup;
    expr_node* trees[3];
};
std::vector<quit_record> quit_records;

void forget_quit(const ode_setup& setup) {
    std::erase_if(quit_records, [&](const quit_record& r) { return r.setup == &setup; });
}

// Turns the end of the program into an exception, so that the test process lives on and
// run_program or exit_status_of can read the status.
[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// Puts the platform back as a test without a program run finds it.
void restore_platform() {
    machine_set_exit_hook(nullptr);
    machine_set_backend(nullptr);
    heap_set_limit(-1);
}

}  // namespace

const display_state& program_run::last() const {
    if (snapshots.empty()) {
        ADD_FAILURE() << "the run saved no snapshot";
        // Static, because the caller gets a reference that must outlive this call.
        static const display_state blank{};
        return blank;
    }
    return snapshots.back();
}

program_run run_program(ode_setup& setup, std::string_view script, long heap_limit) {
    // The status stays -1 when the script does not parse, since the command loop is then never
    // entered.
    program_run run{-1, {}, {}, {}};
    script_parse_result parsed = parse_key_script(script);
    if (!parsed.ok) {
        ADD_FAILURE() << "bad key script \"" << script << "\": " << parsed.error;
        return run;
    }
    // A record left from an earlier quit on the same setup would make release_trees take this
    // run's trees for ones already given back.
    forget_quit(setup);

    std::vector<display_state> snapshots;
    std::string stderr_text;
    headless_config config;
    config.keys = std::move(parsed.keys);
    config.snapshots = &snapshots;
    config.copy_stderr = false;
    config.stderr_capture = &stderr_text;
    std::unique_ptr<backend> headless = make_headless_backend(std::move(config));

    display_reset();
    console_reset();
    heap_set_limit(heap_limit);
    machine_set_backend(headless.get());
    machine_set_exit_hook(throw_exit);
    try {
        const int status = command_loop(setup);
        // A plain return of the loop leaves by the same hook as any other exit, so the status is
        // stored in one place, the handler below.
        machine_exit(status);
    } catch (const program_exit& e) {
        run.status = e.status;
    } catch (...) {
        // The backend is destroyed as the exception leaves, so the machine must let go of its
        // pointer first.
        restore_platform();
        throw;
    }
    restore_platform();
    // The backend was configured with pointers to the two locals that are moved from below, so it
    // goes first.
    headless.reset();

    const char* message = machine_exit_message();
    run.exit_message = message != nullptr ? message : "";
    run.snapshots = std::move(snapshots);
    run.stderr_text = std::move(stderr_text);
    if (run.status == 0)
        quit_records.push_back({&setup, {setup.f1_tree, setup.f2_tree, setup.f3_tree}});
    return run;
}

program_run run_program(ode_setup& setup, std::string_view script) {
    return run_program(setup, script, -1);
}

program_run run_program(std::string_view script) {
    auto setup = std::make_unique<ode_setup>();
    program_run run = run_program(*setup, script);
    // Needed before setup dies: it also erases the quit record, whose address a later setup could
    // have again.
    release_trees(*setup);
    return run;
}

void release_trees(ode_setup& setup) {
    auto record = std::find_if(quit_records.begin(), quit_records.end(),
                               [&](const quit_record& r) { return r.setup == &setup; });
    const bool given_back = record != quit_records.end() && record->trees[0] == setup.f1_tree &&
                            record->trees[1] == setup.f2_tree && record->trees[2] == setup.f3_tree;
    // Dropped whether or not it matched, so one quit excuses one release at most.
    if (record != quit_records.end()) quit_records.erase(record);
    if (!given_back) {
        free_tree(setup.f1_tree);
        free_tree(setup.f2_tree);
        free_tree(setup.f3_tree);
    }
    setup.f1_tree = nullptr;
    setup.f2_tree = nullptr;
    setup.f3_tree = nullptr;
}

int exit_status_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const program_exit& e) {
        return e.status;
    }
    return -1;
}
