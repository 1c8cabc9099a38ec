// Ending the program: the backend's shutdown, the test hook, then the process's exit.
#include "machine/process.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/backend.h"
#include "machine/output.h"

namespace {

exit_hook hook = nullptr;
bool have_exit_message = false;
std::string exit_message;

}  // namespace

void machine_exit(int status) {
    // The backend shuts down once, even when its shutdown itself ends the program.
    if (backend* b = machine_take_backend_for_shutdown()) b->shutdown(status);
    if (hook != nullptr) hook(status);
    std::fflush(nullptr);
    std::exit(status);
}

void machine_exit_with_message(int status, const char* message) {
    con_printf("%s\n", message);
    machine_record_exit_message(message);
    machine_exit(status);
}

const char* machine_exit_message() {
    return have_exit_message ? exit_message.c_str() : nullptr;
}

void machine_record_exit_message(const char* message) {
    exit_message = message;
    have_exit_message = true;
}

void machine_clear_exit_message() {
    exit_message.clear();
    have_exit_message = false;
}

void machine_set_exit_hook(exit_hook h) {
    hook = h;
}
