// The backend in use.
#include "platform/backend.h"

// Keeps the current backend and hands it out for shutdown at most once after each
// platform_set_backend; the pointer itself stays set.
backend* platform_current_backend = nullptr;

namespace {

bool shut_down = false;

}  // namespace

void platform_set_backend(backend* b) {
    platform_current_backend = b;
    shut_down = false;
}

backend* platform_take_backend_for_shutdown() {
    if (platform_current_backend == nullptr || shut_down) return nullptr;
    // Raised before the caller starts the shutdown, so a nested platform_exit gets nullptr.
    shut_down = true;
    return platform_current_backend;
}
