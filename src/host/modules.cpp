// Loading the window and terminal modules. They are found only beside the program itself: in
// its own folder (the build tree) or in its library folder where it is installed, both taken
// from the path of the running executable, never from the current folder or the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/backends.h"

#ifndef EULER3D_VERSION
#define EULER3D_VERSION "unknown"
#endif
// The library folder of the modules, relative to the folder of the installed executable.
#ifndef EULER3D_MODULE_DIR
#define EULER3D_MODULE_DIR "../lib/euler3d"
#endif

namespace {

const char* file_name(display_module which) {
    return which == display_module::window ? "euler3d-window.so" : "euler3d-terminal.so";
}

// The folder of the running executable, or an empty string when it cannot be read.
std::string executable_folder() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
    std::string exe(path.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash == 0 ? 1 : slash);
}

const backend_module* open_module(display_module which, std::string& error) {
    const std::string folder = executable_folder();
    if (folder.empty()) {
        error = "cannot find the program's own folder (/proc/self/exe)";
        return nullptr;
    }
    const std::string name = file_name(which);
    const std::string candidates[] = {folder + "/" + name,
                                      folder + "/" EULER3D_MODULE_DIR "/" + name};
    std::string path;
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) == 0) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        error = "the module " + name + " is not installed (looked for " + candidates[0] + " and " +
                candidates[1] + ")";
        return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    // The module stays loaded until the process ends: its backend runs until then.
    auto entry = reinterpret_cast<backend_module_entry>(::dlsym(handle, BACKEND_MODULE_ENTRY));
    if (entry == nullptr) {
        error = path + " is no module of this program (no " + BACKEND_MODULE_ENTRY + ")";
        return nullptr;
    }
    const backend_module* table = entry();
    if (table == nullptr || std::strcmp(table->version, EULER3D_VERSION) != 0 ||
        table->sizes != BACKEND_MODULE_SIZES) {
        error = path + " was built with another version of the program than " EULER3D_VERSION
                       " (build and install both again)";
        return nullptr;
    }
    return table;
}

}  // namespace

const backend_module* load_display_module(display_module which, std::string& error) {
    struct loaded {
        bool tried = false;
        const backend_module* table = nullptr;
        std::string error;
    };
    static loaded modules[2];
    loaded& m = modules[which == display_module::window ? 0 : 1];
    if (!m.tried) {
        m.tried = true;
        m.table = open_module(which, m.error);
    }
    if (m.table == nullptr) error = m.error;
    return m.table;
}
