// The notes: a line observer for the formulas, a run trace sink for the runs, and the program's
// standard error for the domain messages, in front of a display's backend.
#include "host/explore/session_notes.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "host/explore/formula_check.h"
#include "machine/console.h"
#include "machine/trace.h"

namespace {

// The limit of |x|+|y|+|z| past which a run's point stays frozen.
constexpr double GUARD = 5000;

// Gives the shortest digits that read back as the same float, so 0.1f is written as 0.1. to_chars
// adds no terminating zero, so the string's end is taken from the pointer it returns.
std::string number(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string point(float x, float y, float z) {
    std::string text = "(";
    text.append(number(x)).append(", ").append(number(y)).append(", ").append(number(z));
    return text.append(")");
}

// The fractions are cut off before the sum, so (4999.9, 0.9, 0) counts as 4999 and is not past the
// guard. A NaN coordinate makes the comparison false; an infinite one makes it true.
bool past_guard(float x, float y, float z) {
    return std::fabs(std::trunc(static_cast<double>(x))) +
               std::fabs(std::trunc(static_cast<double>(y))) +
               std::fabs(std::trunc(static_cast<double>(z))) >=
           GUARD;
}

// The formula's name at a formula prompt ("F1= " gives "F1"), or empty.
std::string formula_name(const std::string& prompt) {
    // Only the first F in the prompt is tried, and it must have two characters after it: a digit
    // from 1 to 3, then the equals sign.
    const size_t at = prompt.find("F");
    if (at == std::string::npos || at + 3 > prompt.size()) return "";
    if (prompt.compare(at + 2, 1, "=") != 0) return "";
    const char digit = prompt[at + 1];
    if (digit < '1' || digit > '3') return "";
    return prompt.substr(at, 2);
}

class notes_backend;
// The line observer is a static function with no object passed to it, so it finds the backend
// through this pointer. It holds one object, so only one notes_backend may be in use at a time.
notes_backend* active = nullptr;

// Stands in two places at once: in front of the display's backend and in front of the trace sink
// already in use. Calls are passed on to both, and the notes are worked out from what goes by.
class notes_backend final : public backend, public trace_sink {
  public:
    explicit notes_backend(std::unique_ptr<backend> inner) : inner_(std::move(inner)) {
        // Read before the next line replaces it, as it is needed for forwarding and for the
        // destructor.
        kept_ = trace_current_sink;
        trace_set_sink(this);
        active = this;
        con_set_line_observer(&notes_backend::line_read);
    }
    ~notes_backend() override {
        con_set_line_observer(nullptr);
        // If another sink has been set since, it stays; putting kept_ back would cut it off.
        // inner_ is still alive while the hooks are taken down.
        if (trace_current_sink == this) trace_set_sink(kept_);
        active = nullptr;
    }

    // backend
    void key_read_begins() override { inner_->key_read_begins(); }
    void wait_input(input_wait kind) override { inner_->wait_input(kind); }
    void poll_input() override { inner_->poll_input(); }
    void shutdown(int status) override { inner_->shutdown(status); }
    void stderr_text(const char* text) override {
        // The program's own message goes out first, so that the note explaining it follows it.
        inner_->stderr_text(text);
        domain_message(text);
    }
    void host_note(const char* text) override { inner_->host_note(text); }

    // trace_sink
    void run_begins() override {
        // The run's settings are copied here, so trace_current_run has to be filled in before the
        // sink is told that the run begins.
        const trace_run& r = trace_current_run;
        run_ = {};
        run_.run = trace_run_count;
        run_.steps = r.steps;
        run_.x0 = r.x;
        run_.y0 = r.y;
        run_.z0 = r.z;
        run_.view = r.view;
        domain_said_ = false;
        if (kept_ != nullptr) kept_->run_begins();
    }
    void step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) override {
        ++run_.taken;
        if (has_pixel) ++run_.pixels;
        if (kept_ != nullptr) kept_->step_done(x, y, z, has_pixel, px, py);
    }
    void run_ends(float x, float y, float z) override {
        run_.ended = true;
        run_.x = x;
        run_.y = y;
        run_.z = z;
        // Sampled at the moment the run ends; run_stop_note then does not blame the guard for a
        // run that a key cut short.
        run_.key_waiting = console_input_pending;
        if (kept_ != nullptr) kept_->run_ends(x, y, z);
        say(run_stop_note(run_));
    }

  private:
    static void line_read(const console_read& read) {
        if (active != nullptr) active->say(formula_line_note(read.prompt, read.text));
    }

    void say(const std::string& note) {
        if (!note.empty()) inner_->host_note(note.c_str());
    }

    // The first domain message of a run: where it came from.
    void domain_message(const char* text) {
        const std::string message(text);
        // Text without " error" is ignored, and so is everything after the first note until
        // run_begins clears the flag. A function failing at every step is thus noted once a run.
        if (domain_said_ || message.find(" error") == std::string::npos) return;
        std::string line = message;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        while (!line.empty() && (line.front() == '\n' || line.front() == '\r')) line.erase(0, 1);
        // Returning before domain_said_ is set leaves the run's one note free for a later domain
        // message.
        if (line.find("run-time error") != std::string::npos) return;  // a fault has its own
        domain_said_ = true;
        // taken counts finished steps, so a message during the first step is placed at step 0.
        std::string where =
            "in run " + std::to_string(trace_run_count) + ", step " + std::to_string(run_.taken);
        // Turns the piece being worked on into an index into the run's formulas. With -1, as when
        // a coordinate is being stored, the note names the run and step alone.
        const int formula = trace_place.piece == run_piece::f1   ? 0
                            : trace_place.piece == run_piece::f2 ? 1
                            : trace_place.piece == run_piece::f3 ? 2
                                                                 : -1;
        if (formula >= 0 && trace_current_run.formulas[formula] != nullptr)
            where += ", evaluating F" + std::to_string(formula + 1) + " = " +
                     trace_current_run.formulas[formula];
        say(line + " came " + where + " (said once a run)");
    }

    std::unique_ptr<backend> inner_;
    // Not owned; may be null, which is why it is tested before each forwarded call.
    trace_sink* kept_ = nullptr;
    run_summary run_;
    bool domain_said_ = false;
};

}  // namespace

// Other prompts give no name and so no note. A line of blanks and tabs counts as empty, and any
// other text is left to formula_note, which answers with an empty string when the readings agree.
std::string formula_line_note(const std::string& prompt, const std::string& text) {
    const std::string name = formula_name(prompt);
    if (name.empty()) return "";
    if (text.find_first_not_of(" \t") == std::string::npos) {
        // F2 or F3 empty compute 0, unless F1 is empty too, when the defaults replace them.
        if (name != "F1") return "";
        return "F1 is empty: the first g will compile the three default formulas (the Lorenz "
               "system) in place of all three";
    }
    return formula_note(name, text);
}

// The cases are tried in order and the first that fits is told. N of 0 or less comes first,
// because such a run also has taken at 0 and could pass for one stopped by its start.
std::string run_stop_note(const run_summary& r) {
    const std::string run = "run " + std::to_string(r.run);
    // steps is 16 bits wide, so 40000 arrives here as -25536.
    if (r.steps <= 0)
        return run + " took no step: N is " + std::to_string(r.steps) +
               " (a run of N = 0 or less takes none; N above 32767 wraps below 0)";
    if (r.taken == 0 && past_guard(r.x0, r.y0, r.z0))
        return run + " took no step: the start " + point(r.x0, r.y0, r.z0) +
               " has |x|+|y|+|z| >= 5000, past the divergence guard";
    // The end point means something only once ended is set. A point that passes the guard on the
    // very last step has taken equal to steps, lost nothing and gets no note.
    if (r.ended && !r.key_waiting && r.taken < r.steps && past_guard(r.x, r.y, r.z))
        return "the point " + point(r.x, r.y, r.z) + " reached |x|+|y|+|z| >= 5000 at step " +
               std::to_string(r.taken) + " of " + run + "; the run drew nothing more";
    // A run with a valid view whose points all fell outside the picture gets no note.
    if (r.taken > 0 && r.pixels == 0 && (r.view < '1' || r.view > '4'))
        return run + " drew nothing: the view is '" + std::string(1, r.view) +
               "', and only 1 to 4 choose one";
    return "";
}

// The constructor hooks itself in at once, so the trace sink that is to be kept must be set before
// this call.
std::unique_ptr<backend> backend_with_notes(std::unique_ptr<backend> b) {
    return std::make_unique<notes_backend>(std::move(b));
}
