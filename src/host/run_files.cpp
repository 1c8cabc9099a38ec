// The files of a run checked against each other before anything is written.
#include "host/run_files.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A file of the run as it stands before the run: where it is and, when it exists, which it is.
struct file_at {
    std::string shown;  // what messages call it
    std::string path;   // absolute, links followed; empty when it has no name (a pipe)
    bool exists = false;
    struct stat info {};
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The symbolic links at the end of path followed, however many, as far as they lead.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target)
                                : (fs::path(path).parent_path() / target).string();
    }
    return path;
}

std::string canonical_form(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : canonical.string();
}

// The name of the file open on descriptor fd, when it is a file with a name.
std::string descriptor_path(int fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || target[0] != '/') return "";
    const std::string path(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        return "";
    return canonical_form(path);
}

file_at named(const std::string& option, const std::string& path) {
    file_at f;
    f.shown = option + " " + path;
    f.path = canonical_form(named_file(path));
    f.exists = ::stat(path.c_str(), &f.info) == 0;
    return f;
}

file_at descriptor(int fd, const std::string& shown) {
    file_at f;
    f.shown = shown;
    f.exists = ::fstat(fd, &f.info) == 0;
    if (f.exists && (S_ISREG(f.info.st_mode) || S_ISDIR(f.info.st_mode)))
        f.path = descriptor_path(fd);
    return f;
}

std::string parent_of(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// Whether f is the folder or lies in it (by name, or by the folder that holds it).
bool in_folder(const file_at& f, const file_at& folder) {
    if (!f.path.empty() && (f.path == folder.path || parent_of(f.path) == folder.path)) return true;
    if (!folder.exists) return false;
    if (f.exists && same_file(f.info, folder.info)) return true;
    struct stat holder {};
    return !f.path.empty() && ::stat(parent_of(f.path).c_str(), &holder) == 0 &&
           same_file(holder, folder.info);
}

bool same(const file_at& a, const file_at& b) {
    if (a.exists && b.exists) return same_file(a.info, b.info);
    return !a.path.empty() && a.path == b.path;
}

// Whether the standard stream's file is f: a regular file (a terminal, a pipe or /dev/null may
// be shared by design).
bool is_stream_file(const file_at& stream, const file_at& f) {
    return stream.exists && S_ISREG(stream.info.st_mode) && f.exists && same(stream, f);
}

const char* kind_of(mode_t mode) {
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Why a file written whole at the end (what: "the record file", "the GIF file") cannot be
// written at path (a regular file, made or replaced whole, in a folder that takes files); empty
// when it can.
std::string end_file_unwritable(const std::string& what, const std::string& path) {
    const std::string start = "cannot write " + what + " " + path + ": ";
    struct stat info {};
    const std::string file = named_file(path);
    if (::stat(file.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return start + std::strerror(EISDIR);
        if (!S_ISREG(info.st_mode))
            return start + "it is " + kind_of(info.st_mode) + ", not a regular file";
        // Read-only is kept as the trajectory keeps it: the file is not replaced.
        if (::access(file.c_str(), W_OK) != 0) return start + std::strerror(errno);
    }
    const std::string parent = parent_of(file);
    const std::string folder = parent.empty() ? std::string(".") : parent;
    // Asked of the folder, not tried with a file: nothing is made that a signal could leave.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return start + std::strerror(errno);
    return "";
}

}  // namespace

std::string named_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        // An existing regular file is named by its own path (a record replaces that file, not
        // a link to it); anything else is opened as given (/dev/stdout on a pipe has no name).
        return S_ISREG(info.st_mode) ? follow_links(path) : path;
    return follow_links(path);
}

int check_run_files(const run_paths& p, std::string& message) {
    const file_at out = descriptor(STDOUT_FILENO, "the standard output");
    const file_at err = descriptor(STDERR_FILENO, "the standard error");
    file_at keys;
    if (p.have_keys_file) {
        keys = named("--keys-file", p.keys_file);
        keys.exists = true;
        keys.info = p.keys_file_info;
    }
    file_at folder;
    if (!p.snapshot_dir.empty()) folder = named("--snapshots", p.snapshot_dir);
    file_at trajectory;
    if (p.have_trajectory) {
        if (p.trajectory == "-") {
            trajectory = out;
            trajectory.shown = "--trajectory - (the standard output" +
                               (out.path.empty() ? std::string() : ", " + out.path) + ")";
        } else {
            trajectory = named("--trajectory", p.trajectory);
        }
    }
    file_at record;
    if (p.have_record) record = named("--record", p.record);
    file_at gif;
    if (p.have_gif) gif = named("--gif", p.gif);

    if (p.have_record && p.have_trajectory && same(record, trajectory)) {
        message = "--record and --trajectory name the same file " + p.record +
                  (p.trajectory == "-" ? " (the standard output's)" : "");
        return RUN_FILES_CONFLICT_STATUS;
    }
    if (p.have_gif && p.have_trajectory && same(gif, trajectory)) {
        message = "--gif and --trajectory name the same file " + p.gif +
                  (p.trajectory == "-" ? " (the standard output's)" : "");
        return RUN_FILES_CONFLICT_STATUS;
    }
    if (p.have_gif && p.have_record && same(gif, record)) {
        message = "--gif and --record name the same file " + p.gif;
        return RUN_FILES_CONFLICT_STATUS;
    }
    const std::string elsewhere = ", where snapshots would overwrite it; give a file elsewhere";
    // What the run writes, against the files it must leave alone.
    for (const file_at* written : {&trajectory, &record, &gif}) {
        if (written->shown.empty()) continue;
        if (p.have_keys_file && same(*written, keys)) {
            message = written->shown + " is the keys file; it would overwrite the script";
            return RUN_FILES_CONFLICT_STATUS;
        }
        if (!p.snapshot_dir.empty() && in_folder(*written, folder)) {
            message = written->shown + " lies in the snapshot folder " + p.snapshot_dir + elsewhere;
            return RUN_FILES_CONFLICT_STATUS;
        }
        if (is_stream_file(err, *written)) {
            message = written->shown +
                      " is the file the standard error goes to; the messages would be written "
                      "into it";
            return RUN_FILES_CONFLICT_STATUS;
        }
        const bool trajectory_on_stdout = written == &trajectory && p.trajectory == "-";
        if (!trajectory_on_stdout && is_stream_file(out, *written)) {
            message =
                written->shown + " is the file the standard output goes to; give another file" +
                (written == &trajectory ? " (or --trajectory - for the rows on the standard output)"
                                        : "");
            return RUN_FILES_CONFLICT_STATUS;
        }
    }
    if (p.have_keys_file && !p.snapshot_dir.empty() && in_folder(keys, folder)) {
        message = keys.shown + " lies in the snapshot folder " + p.snapshot_dir + elsewhere;
        return RUN_FILES_CONFLICT_STATUS;
    }
    // The messages, and whatever else the shell sends to a file, would be renamed over too.
    for (const file_at* stream : {&out, &err}) {
        if (!p.snapshot_dir.empty() && stream->exists && S_ISREG(stream->info.st_mode) &&
            in_folder(*stream, folder)) {
            message = stream->shown + " goes to " + stream->path + ", in the snapshot folder " +
                      p.snapshot_dir + elsewhere;
            return RUN_FILES_CONFLICT_STATUS;
        }
    }
    if (p.have_record) {
        message = end_file_unwritable("the record file", p.record);
        if (!message.empty()) return RUN_FILES_CANT_CREATE_STATUS;
    }
    if (p.have_gif) {
        message = end_file_unwritable("the GIF file", p.gif);
        if (!message.empty()) return RUN_FILES_CANT_CREATE_STATUS;
    }
    return 0;
}

namespace {
std::string made_folder;
void remove_made_folder() {
    ::rmdir(made_folder.c_str());  // only an empty folder goes
}
}  // namespace

void remove_at_exit_if_empty(const std::string& folder) {
    if (made_folder.empty()) std::atexit(remove_made_folder);
    made_folder = folder;
}
