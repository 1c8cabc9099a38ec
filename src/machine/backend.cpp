// The backend in use.
#include "machine/backend.h"

backend* machine_current_backend = nullptr;

namespace {

bool shut_down = false;

}  // namespace

void machine_set_backend(backend* b) {
    machine_current_backend = b;
    // Setting a backend, even the same one, allows one more take.
    shut_down = false;
}

backend* machine_take_backend_for_shutdown() {
    if (machine_current_backend == nullptr || shut_down) return nullptr;
    // Set before returning, so an exit begun during the backend's shutdown gets nullptr.
    shut_down = true;
    return machine_current_backend;
}
