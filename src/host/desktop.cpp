// Whether a desktop display can be reached at all, judged from the environment.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/backends.h"

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::string desktop_driver_unavailable(const char* driver) {
    if (std::strcmp(driver, "x11") == 0) return set("DISPLAY") ? "" : "DISPLAY is not set";
    if (std::strcmp(driver, "wayland") == 0) {
        // A compositor's socket: WAYLAND_DISPLAY names it, as an absolute path or inside
        // XDG_RUNTIME_DIR; unnamed, it is wayland-0 in XDG_RUNTIME_DIR.
        const char* name = std::getenv("WAYLAND_DISPLAY");
        if (name != nullptr && name[0] == '/') return "";
        if (!set("XDG_RUNTIME_DIR")) {
            return name != nullptr && *name != '\0' ? "XDG_RUNTIME_DIR is not set"
                                                    : "WAYLAND_DISPLAY is not set";
        }
        if (name != nullptr && *name != '\0') return "";
        struct stat info {};
        const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/wayland-0";
        return stat(socket.c_str(), &info) == 0 ? "" : "WAYLAND_DISPLAY is not set";
    }
    return "unknown video driver";
}
