// Loading the window and terminal modules. They are found only beside the program itself: in
// its own folder (the build tree) or in its library folder where it is installed, both taken
// from the path of the running executable, never from the current folder or the environment.
//
// A module is checked before it is mapped: a file cut short (a copy that did not finish) would
// otherwise end the program by SIGBUS inside the loader, when the loader touches a page the
// file no longer has. After loading, the name in its table must be the one this build gives
// a module of that kind.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "euler3d_build_id.h"
#include "host/backends.h"
#include "host/printable.h"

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

const char* kind_name(display_module which) {
    return which == display_module::window ? "window" : "terminal";
}

// Reads exactly size bytes at offset; false when the file has fewer.
bool read_at(int fd, void* out, size_t size, off_t offset) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The machine the running program was built for, from its own ELF header.
int own_machine() {
    static int machine = -1;
    if (machine >= 0) return machine;
    Elf64_Ehdr own{};
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    machine = fd >= 0 && read_at(fd, &own, sizeof own, 0) ? own.e_machine : 0;
    if (fd >= 0) ::close(fd);
    return machine;
}

// Checks that the file is a whole shared object for this machine: its ELF header, and every part
// its headers place in the file lying inside the file. Empty when it is, else why not.
std::string check_elf_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    std::string why;
    struct stat info {};
    Elf64_Ehdr header{};
    // The end of the furthest part the headers place in the file (saturating, no overflow).
    unsigned long long needed = 0;
    const auto reaches = [&](unsigned long long offset, unsigned long long count,
                             unsigned long long entry) {
        const unsigned long long limit = ~0ull;
        const unsigned long long length =
            entry != 0 && count > limit / entry ? limit : count * entry;
        const unsigned long long end = offset > limit - length ? limit : offset + length;
        if (end > needed) needed = end;
    };
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else if (!read_at(fd, &header, sizeof header, 0) ||
               std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        why = "not a shared object (no ELF header)";
    } else if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
               header.e_type != ET_DYN || header.e_machine != own_machine() ||
               header.e_phentsize != sizeof(Elf64_Phdr)) {
        why = "not a shared object for this machine";
    } else {
        const auto size = static_cast<unsigned long long>(info.st_size);
        reaches(header.e_phoff, header.e_phnum, sizeof(Elf64_Phdr));
        if (header.e_shoff != 0) reaches(header.e_shoff, header.e_shnum, header.e_shentsize);
        std::vector<Elf64_Phdr> segments(header.e_phnum);
        if (needed <= size && read_at(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr),
                                      static_cast<off_t>(header.e_phoff)))
            for (const Elf64_Phdr& segment : segments)
                reaches(segment.p_offset, 1, segment.p_filesz);
        if (needed > size)
            why = "the file is damaged: it is cut short at " + std::to_string(size) +
                  " bytes, and its headers need " + std::to_string(needed);
    }
    ::close(fd);
    return why;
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
        error = "the module " + name + " is not installed (looked for " + printable(candidates[0]) +
                " and " + printable(candidates[1]) + ")";
        return nullptr;
    }
    const std::string shown = printable(path);
    const std::string bad = check_elf_file(path);
    if (!bad.empty()) {
        error = "cannot load " + shown + ": " + bad;
        return nullptr;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = "cannot load " + shown + ": " + printable(why != nullptr ? why : "unknown error");
        return nullptr;
    }
    // The module stays loaded until the process ends: its backend runs until then.
    auto entry = reinterpret_cast<backend_module_entry>(::dlsym(handle, BACKEND_MODULE_ENTRY));
    if (entry == nullptr) {
        error = shown + " is no module of this program (no " + BACKEND_MODULE_ENTRY + ")";
        return nullptr;
    }
    const backend_module* table = entry();
    const std::string expected = backend_module_identity(which);
    const std::string given =
        table != nullptr && table->identity != nullptr ? std::string(table->identity) : "";
    if (given == expected) return table;
    // "euler3d VERSION KIND BUILD"; a module older than the build identity names only its
    // version there.
    const std::string own_version = "euler3d " EULER3D_VERSION " ";
    const std::string other_kind =
        own_version + kind_name(which == display_module::window ? display_module::terminal
                                                                : display_module::window);
    if (given.rfind(other_kind + " ", 0) == 0)
        error = shown + " is the " + other_kind.substr(own_version.size()) + " module, not the " +
                kind_name(which) + " module (install both again)";
    else if (given.rfind(own_version, 0) == 0 || given == EULER3D_VERSION)
        error = shown + " was built by another build of euler3d " EULER3D_VERSION
                        " than this program (build and install both again)";
    else
        error = shown + " was built with another version of the program than " EULER3D_VERSION
                        " (build and install both again)";
    return nullptr;
}

}  // namespace

std::string backend_module_identity(display_module which) {
    return std::string("euler3d " EULER3D_VERSION " ") + kind_name(which) + " " EULER3D_BUILD_ID;
}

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
