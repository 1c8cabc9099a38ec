// The port through which the machine meets a host: a backend presents the display and feeds the
// keyboard queue. The system's own code never knows which backend runs.
#pragma once

enum class input_wait {
    key,   // a key read (command loop, "Press Enter")
    line,  // the line editor of the standard input
};

struct backend {
    virtual ~backend() = default;
    // A key read of the command loop or of "Press Enter" begins (whether or not a key waits).
    virtual void key_read_begins() {}
    // The keyboard queue is empty and the program needs input: block (without spinning) until
    // at least one key, or the break, has been pushed.
    virtual void wait_input(input_wait kind) = 0;
    // A run tests for a waiting key: push what has arrived, cheaply, without blocking.
    virtual void poll_input() = 0;
    // The program ends with this status; the process exits right after.
    virtual void shutdown(int status) { (void)status; }
    // A message the program wrote to its console's standard error.
    virtual void stderr_text(const char* text) { (void)text; }
    // A note of the host's on what the session does (a formula read otherwise than usual, why a
    // run stopped), shown where the program's screen is not: one line, without "euler3d: ".
    virtual void host_note(const char* text) { (void)text; }
};

// The backend in use; nullptr until one is set (the console then treats input as used up).
void machine_set_backend(backend* b);
inline backend* machine_backend();
// Set only by machine_set_backend; inline for the key test of every step.
extern backend* machine_current_backend;
inline backend* machine_backend() {
    return machine_current_backend;
}
// The backend for the ending of the program: the one in use the first time after it was set,
// nullptr after that (and when none is set), so that it shuts down only once.
backend* machine_take_backend_for_shutdown();
