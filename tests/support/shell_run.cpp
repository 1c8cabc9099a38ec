// The program run as a command, through the shell.
#include "support/shell_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

command_result run_shell(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    // Reached only after end of file, since pclose waits for a child that could block on a full
    // pipe.
    const int raw = pclose(pipe);
    // WEXITSTATUS means something only after a normal exit: raw 256 gives 1, death by a signal
    // gives -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

command_result run_euler3d(const std::string& args) {
    // The shell splits args, so callers quote anything containing spaces.
    return run_shell(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + EULER3D_BINARY + " " +
                     args + " </dev/null 2>&1");
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
