// The headless backend: the keys of a script are typed when the program waits for input (or,
// for a {during N} key, while a run tests for keys), and the screen is saved as snapshots.
#include "host/headless/headless.h"
#include "host/snapshot.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "host/clock.h"
#include "host/exit_title.h"
#include "host/explore/start_over.h"
#include "host/fault_place.h"
#include "host/key_feed.h"
#include "host/pace.h"
#include "host/printable.h"
#include "host/stderr_fold.h"
#include "machine/console.h"
#include "machine/process.h"

namespace {

// A snapshot that cannot be written ends the program with this status.
constexpr int SNAPSHOT_FAILED_STATUS = 73;

class headless_backend final : public backend {
  public:
    explicit headless_backend(headless_config config)
        : config_(std::move(config)), pacer_(config_.pace) {
        if (!config_.snapshot_dir.empty()) {
            // Each snapshot allocates and frees about a megabyte (zlib's state, the picture):
            // kept by malloc instead of given back, the next snapshots fault in no new pages.
            mallopt(M_TRIM_THRESHOLD, 64 << 20);
            mallopt(M_MMAP_THRESHOLD, 16 << 20);
        }
    }

    void key_read_begins() override {
        key_tests_ = 0;
        pacer_.restart();
        flush_stderr();
        save_snapshot();
    }

    void wait_input(input_wait) override {
        key_tests_ = 0;
        pacer_.restart();
        flush_stderr();
        if (next_ >= config_.keys.size()) machine_exit(EXIT_SCRIPT_USED_UP);
        // A {during N} key still pending when the program waits is typed at this wait.
        type(config_.keys[next_++]);
    }

    void poll_input() override {
        ++key_tests_;
        if (pacer_.paced()) [[unlikely]] {
            const uint64_t due = pacer_.due_after_test(now_ns());
            if (due != 0) sleep_until_ns(due);
        }
        if (next_ < config_.keys.size()) {
            const script_key& key = config_.keys[next_];
            if (key.during >= 0 && key_tests_ > key.during) {
                ++next_;
                type(key);
            }
        }
    }

    void shutdown(int status) override {
        if (finished_) return;
        finished_ = true;
        flush_stderr();
        if (config_.copy_stderr) write_stderr(fault_place_line(status));
        save_snapshot();
        // A fault's screen that the script starts over from, as the window's F2 does.
        if (exit_keeps_screen(status) && next_ < config_.keys.size() &&
            config_.keys[next_].is_start_over) {
            ++next_;
            finished_ = false;
            start_over_now();
        }
    }

    void stderr_text(const char* text) override {
        if (config_.stderr_capture != nullptr) config_.stderr_capture->append(text);
        if (config_.copy_stderr) write_stderr(fold_.message(text));
    }

    void host_note(const char* text) override {
        if (config_.copy_stderr) write_stderr("euler3d: " + printable(text) + "\n");
    }

  private:
    void flush_stderr() {
        if (config_.copy_stderr) write_stderr(fold_.flush());
    }

    static void type(const script_key& key) { type_script_key(key); }

    void save_snapshot() {
        if (failed_) return;
        const display_state& d = display();
        ++number_;
        if (config_.snapshots != nullptr) config_.snapshots->push_back(d);
        if (config_.snapshot_dir.empty()) return;
        char name[32];
        std::snprintf(name, sizeof name, "/%04d", number_);
        const std::string base = config_.snapshot_dir + name;
        std::string path = base + ".png";
        std::string error;
        bool ok = config_.snapshot_width > 0
                      ? write_png_snapshot(d, config_.snapshot_width, config_.snapshot_height, path,
                                           error)
                      : write_png_snapshot(d, path, error);
        if (ok && d.mode == MODE_TEXT) {
            path = base + ".txt";
            ok = write_text_snapshot(d, path, error);
        }
        if (!ok) {
            failed_ = true;
            finished_ = true;
            // The writers' messages name the file; say it here when one does not.
            if (error.find(path) == std::string::npos)
                error = "cannot write " + path + ": " + error;
            write_stderr("euler3d: " + printable(error) + "\n");
            machine_exit(SNAPSHOT_FAILED_STATUS);
        }
    }

    headless_config config_;
    step_pacer pacer_;
    stderr_fold fold_;
    size_t next_ = 0;        // the next key of the script
    int64_t key_tests_ = 0;  // key tests since the program last waited or began a key read
    int number_ = 0;         // the last snapshot's number
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<backend> make_headless_backend(headless_config config) {
    return std::make_unique<headless_backend>(std::move(config));
}
