// The files of a run checked against each other before anything is written: the keys file, the
// trajectory, the --record file, the --gif file, the snapshot folder, and the files the standard
// output and error go to. A file one of them writes must not be another of them, nor lie where
// another writes (snapshots are renamed into their folder, the record and the GIF over their
// names).
#pragma once

#include <sys/stat.h>

#include <string>

struct run_paths {
    bool have_keys_file = false;
    std::string keys_file;
    struct stat keys_file_info {};  // what fstat said of the keys file when it was read
    bool have_trajectory = false;
    std::string trajectory;  // "-": the standard output
    bool have_record = false;
    std::string record;
    bool have_gif = false;
    std::string gif;
    std::string snapshot_dir;  // empty: no snapshots
};

// Status of a command line whose files would overwrite each other.
inline constexpr int RUN_FILES_CONFLICT_STATUS = 64;
// Status of a record or GIF file that cannot be written.
inline constexpr int RUN_FILES_CANT_CREATE_STATUS = 73;

// 0 when the files of the run can all be written as given; else the status, with message set
// (one line, without "euler3d: ").
int check_run_files(const run_paths& paths, std::string& message);

// The file a path names: made absolute, without . and .., every symbolic link followed, the last
// one too when what it names does not exist yet (a dangling link is written through, to the
// file it names). The path itself when that cannot be told.
std::string named_file(const std::string& path);

// The snapshot folder was made for this run: it is removed again at the exit when the run left
// nothing in it (it failed before its first snapshot).
void remove_at_exit_if_empty(const std::string& folder);
