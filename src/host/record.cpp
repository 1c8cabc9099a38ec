// The kept session: the keys as they joined the keyboard queue, each marked with the key test
// of a run that saw it waiting first, written as a key script at the end.
//
// A replay types a key when the program waits for one, or a {during N} key at the run's
// (N+1)-th key test (the tests count from the last key read or wait). The program's course
// depends only on the keys' bytes and on which key tests find a key waiting, so a key that a
// test saw first is written with that test, and every other key as typed at a wait. The break
// ends the program right after the display's call in which it came, before any key still
// waiting is read: it is written before those keys. (Displays take keys while the program waits
// and at key tests; a key that a test saw is read at once, so the break never follows it.)
#include "host/record.h"

#include "host/explore/start_over.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/script.h"
#include "host/snapshot.h"
#include "host/stderr_fold.h"
#include "machine/console.h"
#include "machine/process.h"

namespace {

// The extended codes that have names in a script: a 0 and one of these are one key.
bool named_code(uint8_t code) {
    static const std::vector<script_key> named =
        parse_key_script(
            "{F1}{F2}{F3}{F4}{F5}{F6}{F7}{F8}{F9}{F10}{F11}{F12}{Home}{Up}{PgUp}{Left}{Right}"
            "{End}{Down}{PgDn}{Ins}{Del}")
            .keys;
    return std::any_of(named.begin(), named.end(),
                       [&](const script_key& k) { return k.bytes[1] == code; });
}

// Where the kept keys go at the end.
enum class record_target { file, text, none };

class recorder final : public recording_backend, public key_observer {
  public:
    recorder(std::unique_ptr<backend> inner, record_target target, std::string path,
             std::string* script)
        : inner_(std::move(inner)), target_(target), path_(std::move(path)), script_(script) {
        kbd_set_observer(this);
    }
    ~recorder() override { kbd_set_observer(nullptr); }
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;

    void key_read_begins() override {
        tests_ = 0;
        kept_start_over([&] { inner_->key_read_begins(); }, false);
        after_call(false);
    }
    void wait_input(input_wait kind) override {
        tests_ = 0;
        kept_start_over([&] { inner_->wait_input(kind); }, false);
        after_call(false);
    }
    void poll_input() override {
        ++tests_;
        kept_start_over([&] { inner_->poll_input(); }, true);
        after_call(true);
    }
    void shutdown(int status) override {
        kbd_set_observer(nullptr);
        std::string error;
        const bool ok = save(error);
        if (!ok) write_stderr("euler3d: " + error + "\n");
        // The window's fault screen may start over: the session goes on being kept.
        try {
            inner_->shutdown(ok ? status : RECORD_FAILED_STATUS);
        } catch (const start_over_request&) {
            kbd_set_observer(this);
            kept_start_over([] { start_over_now(); }, false);
        }
        if (!ok) machine_exit(RECORD_FAILED_STATUS);
    }
    void stderr_text(const char* text) override { inner_->stderr_text(text); }

    void key_pushed(uint8_t key) override {
        // The settings a start over types again come back with {StartOver} in a replay.
        if (start_over_typing()) return;
        // A 0 and an extended code that come in one call of the display are one key, as the
        // display sent them (nothing can read the 0 between the two).
        if (!keys_.empty() && last_push_call_ == calls_ && keys_.back().count == 1 &&
            keys_.back().bytes[0] == 0 && named_code(key)) {
            keys_.back().bytes[1] = key;
            keys_.back().count = 2;
        } else {
            keys_.push_back({{key, 0}, 1, false, -1});
            first_byte_.push_back(pushed_);
        }
        ++pushed_;
        last_push_call_ = calls_;
    }
    void break_pushed() override { break_came_ = true; }

    std::string script(size_t first_key) const override {
        std::vector<script_key> keys;
        for (size_t k = first_key; k <= keys_.size(); ++k) {
            if (static_cast<long>(k) == break_at_) keys.push_back({{0, 0}, 0, true, break_during_});
            if (k < keys_.size()) keys.push_back(keys_[k]);
        }
        return format_key_script(keys);
    }

  private:
    // Runs a call of the display; a start over it asks for is kept as {StartOver} after the keys
    // the program has read (those still waiting are dropped with the program).
    template <class F>
    void kept_start_over(F call, bool key_test) {
        try {
            call();
        } catch (const start_over_request&) {
            const size_t k = first_waiting();
            keys_.resize(k);
            first_byte_.resize(k);
            script_key again{{0, 0}, 0, false, key_test ? tests_ - 1 : -1, true};
            keys_.push_back(again);
            // One byte of its own that counts as read, so that no key test takes it for waiting.
            first_byte_.push_back(pushed_);
            ++pushed_;
            ++calls_;
            throw;
        }
    }

    // The first key none of whose bytes has been read from the queue. When the program has
    // read only the 0 of an extended key, the key is split in two there: what comes next (the
    // break, a key test) comes between its two bytes.
    size_t first_waiting() {
        const size_t head = pushed_ - kbd_queued();
        const auto k = static_cast<size_t>(
            std::lower_bound(first_byte_.begin(), first_byte_.end(), head) - first_byte_.begin());
        if (k == 0 || first_byte_[k - 1] + keys_[k - 1].count <= head) return k;
        script_key& read = keys_[k - 1];
        const script_key rest{{read.bytes[1], 0}, 1, false, -1};
        read.count = 1;
        keys_.insert(keys_.begin() + static_cast<long>(k), rest);
        first_byte_.insert(first_byte_.begin() + static_cast<long>(k), head);
        return k;
    }

    void after_call(bool key_test) {
        ++calls_;
        if (break_came_) {
            if (break_at_ < 0) {
                break_at_ = static_cast<long>(first_waiting());
                break_during_ = key_test ? tests_ - 1 : -1;
            }
            return;
        }
        // The key test that follows sees the key at the head of the queue.
        if (!key_test || !kbd_has_key()) return;
        const size_t k = first_waiting();
        if (k < keys_.size() && keys_[k].during < 0) keys_[k].during = tests_ - 1;
    }

    bool save(std::string& error) {
        if (target_ == record_target::none) return true;
        const std::string text = script(0);
        if (target_ == record_target::text) {
            *script_ = text;
            return true;
        }
        if (write_whole_file(path_, text.data(), text.size(), error)) return true;
        error = "cannot write the record file " + path_ + ": " +
                (error.rfind("cannot write ", 0) == 0 ? error.substr(error.find(": ") + 2) : error);
        return false;
    }

    std::unique_ptr<backend> inner_;
    record_target target_;
    std::string path_;
    std::string* script_;
    std::vector<script_key> keys_;
    std::vector<size_t> first_byte_;  // the number of the first byte of each key
    size_t pushed_ = 0;               // key bytes pushed so far
    long tests_ = 0;                  // key tests since the last key read or wait
    unsigned long calls_ = 0;         // the display's calls so far
    unsigned long last_push_call_ = ~0UL;
    bool break_came_ = false;
    long break_at_ = -1;  // the break goes before this key
    long break_during_ = -1;
};

}  // namespace

std::unique_ptr<recording_backend> backend_with_recording(std::unique_ptr<backend> inner,
                                                          std::string path) {
    return std::make_unique<recorder>(std::move(inner), record_target::file, std::move(path),
                                      nullptr);
}

std::unique_ptr<recording_backend> backend_with_recording(std::unique_ptr<backend> inner,
                                                          std::string* script) {
    return std::make_unique<recorder>(std::move(inner), record_target::text, std::string(), script);
}

std::unique_ptr<recording_backend> backend_with_recording(std::unique_ptr<backend> inner) {
    return std::make_unique<recorder>(std::move(inner), record_target::none, std::string(),
                                      nullptr);
}

bool record_file_writable(const std::string& path, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "cannot write the record file " + path + ": " + std::strerror(EISDIR);
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    // Asked of the folder, not tried with a file: nothing is made that a signal could leave.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write the record file " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
