// The program run as a command, through the shell, for tests of its command line and its files.
#pragma once

#include <filesystem>
#include <string>

struct command_result {
    int status;          // the exit status, or -1 when the command did not exit
    std::string output;  // what it wrote on the standard output
};

// Runs a shell command and collects its standard output.
command_result run_shell(const std::string& command);
// Runs the program (EULER3D_BINARY) with these arguments through the shell, with no standard
// input and no display; its standard output and error together.
command_result run_euler3d(const std::string& args);
// The whole of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);
