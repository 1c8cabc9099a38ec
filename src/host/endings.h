// How the program ends, whatever ends it. One registry holds what must be set right on the way
// out, and the handlers of the fatal signals set it right before the signal ends the process:
//
//   - temporary files (a snapshot being written) are removed;
//   - outputs of whole rows (the trajectory file) get the rows that wait in their buffers, and a
//     regular file that takes only part of them is cut back to its last whole row;
//   - the terminal is put back as it was.
//
// The handlers cover every signal that can be caught and whose default action ends the process
// (endings_fatal_signals()). They do only async-signal-safe work, then end the process by the
// same signal with its default action, so the exit status still names the signal. A signal the
// program inherited as ignored (nohup, a background job's SIGINT) stays ignored. SIGPIPE and
// SIGXFSZ that the kernel raises for the program's own write (a pipe nobody reads any more, the
// file-size limit) do not end it: the write fails with EPIPE or EFBIG and the writer says so.
// Sent by another process they end it like the others.
//
// A signal sent to the process is taken on its main thread (another thread that gets it hands
// it on), so the handlers never run while the main thread is in the middle of writing rows:
// ending_rows::flush keeps the fatal signals blocked while a write is under way, and lets them
// in while it waits for a pipe to take more.
//
// Everything that is not async-signal-safe (messages, the exit status of a write error) happens
// in the normal exit path of the code that owns the file; the handlers only finish what is
// registered here.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <vector>

// Installs the handlers, once; later calls do nothing. main calls it before any file is made.
// WebAssembly delivers no signals: there it installs nothing, and the rest works as everywhere.
void endings_install();

// The signals the handlers cover, in ascending order.
std::vector<int> endings_fatal_signals();

// --- Temporary files ---------------------------------------------------------------------------
// Registers a file that a fatal signal must remove: call it before the file is made, with a
// path that stays valid for the process (relative paths are taken from the current folder when
// the signal comes). Returns a slot for endings_drop_temp, or -1 when the path is longer than
// PATH_MAX or all slots (16) are taken; the file is then not protected.
int endings_add_temp(const char* path);
// The file was renamed or removed: forget it. A slot of -1 is ignored.
void endings_drop_temp(int slot);

// --- The terminal ------------------------------------------------------------------------------
// The function that puts the terminal back (async-signal-safe, and harmless when called twice);
// nullptr: none. A fatal signal calls it first, before it writes any rows.
void endings_set_terminal_restore(void (*restore)());

// --- Outputs of whole rows ---------------------------------------------------------------------
// A descriptor that takes text in whole rows (each ended by '\n'), with a buffer of rows that
// wait to be written. While the object lives, a fatal signal writes the waiting rows out before
// the process ends (a pipe or terminal that takes them slowly is given about two seconds), so
// the rows of finished work are never lost to a signal and the output never ends inside a row
// it could finish.
//
// Rows are appended in place: row_space gives room for one row, row_done commits it. A row
// committed is the signal handlers' to write from then on; one being formatted is not.
class ending_rows {
  public:
    // fd: where the rows go (not closed here). capacity: how many bytes may wait.
    ending_rows(int fd, size_t capacity);
    ~ending_rows();
    ending_rows(const ending_rows&) = delete;
    ending_rows& operator=(const ending_rows&) = delete;

    // Room for one row of at most max bytes, or nullptr when the rows that wait leave less
    // (flush first).
    char* row_space(size_t max) {
        const size_t used = committed_.load(std::memory_order_relaxed);
        return used + max <= capacity_ ? buffer_ + used : nullptr;
    }
    // The n bytes at row_space's pointer are one or more complete rows.
    void row_done(size_t n) {
        committed_.store(committed_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }
    // Bytes that wait to be written.
    size_t waiting() const {
        return committed_.load(std::memory_order_relaxed) -
               written_.load(std::memory_order_relaxed);
    }

    // Writes the waiting rows. Returns 0, or the errno of the write that failed (ENOSPC for a
    // write that took nothing); then the rows not written are dropped, a regular file that ended
    // inside a row is cut back to the end of its last whole row (never below the size it had
    // before this object's first write, so what it held before is kept), and every later flush
    // gives the same errno at once.
    int flush();

    // The descriptor, and whether it is a regular file.
    int fd() const { return fd_; }
    bool regular() const { return regular_; }

  private:
    friend struct endings_access;
    // Writes from written_ up to committed_; used by flush and by the signal handlers
    // (async-signal-safe). wait_mask: the signal mask to wait with for a slow descriptor, or
    // nullptr to wait with no signal let in, at most until deadline_ns (0: no limit).
    int write_waiting(const void* wait_mask, long long deadline_ns);
    void cut_back();

    int fd_;
    char* buffer_;
    size_t capacity_;
    bool regular_ = false;
    off_t floor_ = 0;  // a regular file is never cut below this size
    std::atomic<size_t> written_{0};
    std::atomic<size_t> committed_{0};
    std::atomic<int> failed_{0};  // the errno of the failure, once one happened
    int slot_ = -1;
};
