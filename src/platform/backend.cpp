// The backend in use.
#include "platform/backend.h"

namespace {

backend* current = nullptr;
bool shut_down = false;

}  // namespace

void platform_set_backend(backend* b) {
    current = b;
    shut_down = false;
}

backend* platform_backend() {
    return current;
}

backend* platform_take_backend_for_shutdown() {
    if (current == nullptr || shut_down) return nullptr;
    shut_down = true;
    return current;
}
