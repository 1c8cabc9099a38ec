// Ending the program: the backend's shutdown, the test hook, then the process's exit.
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/output.h"

namespace {

exit_hook hook = nullptr;
bool have_exit_message = false;
std::string exit_message;

}  // namespace

void platform_exit(int status) {
    // The backend shuts down once, even when its shutdown itself ends the program.
    if (backend* b = platform_take_backend_for_shutdown()) b->shutdown(status);
    if (hook != nullptr) hook(status);
    std::fflush(nullptr);
    std::exit(status);
}

void platform_exit_with_message(int status, const char* message) {
    con_printf("%s\n", message);
    platform_record_exit_message(message);
    platform_exit(status);
}

const char* platform_exit_message() {
    return have_exit_message ? exit_message.c_str() : nullptr;
}

void platform_record_exit_message(const char* message) {
    exit_message = message;
    have_exit_message = true;
}

void platform_clear_exit_message() {
    exit_message.clear();
    have_exit_message = false;
}

void platform_set_exit_hook(exit_hook h) {
    hook = h;
}
