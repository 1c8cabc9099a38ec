// The animated GIF of a run, encoded with giflib into memory as the run grows.
#include "host/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "host/printable.h"
#include "host/snapshot.h"
#include "host/stderr_fold.h"
#include "machine/font.h"
#include "machine/process.h"

// Records a run as a looping animated GIF in memory and writes it to a file when the display shuts
// down. The recorder listens to the trace: the start of a run opens a stream with a first frame,
// steps add frames at the chosen rate, and the next key read adds the finished screen and closes
// the stream into done_. The stream holds back its newest frame, because a delay is written ahead
// of the pixels and is known only when the screen next changes. The backend at the end passes key
// reads to the recorder and, at shutdown, fetches the GIF before the inner display closes.
const char* const GIF_RATE_ERROR =
    "--gif-rate needs STEPS or STEPS,FPS: a frame every STEPS steps (1 to 32767), FPS frames a "
    "second (1 to 50)";

namespace {

// One byte a pixel, holding a palette index.
constexpr size_t SCREEN_SIZE = static_cast<size_t>(SCREEN_W) * SCREEN_H;

// A whole number of at most 5 digits from low to high; false otherwise.
bool parse_whole(std::string_view digits, int low, int high, int& out) {
    // Five digits keep v at 99999 or below, so the sum cannot overflow an int. Signs and blanks
    // are refused as non-digits, and out is left alone on failure.
    if (digits.empty() || digits.size() > 5) return false;
    int v = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    out = v;
    return true;
}

// How long frame k of a run shows, in hundredths of a second: the frames' times are rounded as a
// whole, so that the GIF plays at fps on average.
int frame_delay(long k, int fps) {
    // at(n) is the time frame n starts, 100n/fps rounded to the nearest hundredth. At 30 frames a
    // second the starts are 0, 3, 7 and 10, so the delays run 3, 4, 3 and the rounding error never
    // adds up.
    const auto at = [fps](long n) { return (200 * n + fps) / (2 * fps); };
    return static_cast<int>(at(k + 1) - at(k));
}

// giflib calls this with the vector given to EGifOpen in UserData. An exception must not travel
// through its C code, so lack of memory is reported as 0 bytes written, which giflib takes as a
// failed write.
int write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return length;
}

// giflib fails only where its writer or its own allocations do: memory has run out.
void check(int result) {
    if (result == GIF_ERROR) throw std::bad_alloc();
}

// The map holds its own copy of the colours, and the caller frees it with GifFreeMapObject.
ColorMapObject* make_map(const uint8_t palette[16][3]) {
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    if (map == nullptr) throw std::bad_alloc();
    return map;
}

}  // namespace

// "10" sets the steps and keeps the default fps, "10,25" sets both, and "10," fails on its empty
// second part. rate is assigned only when the whole text is good.
bool parse_gif_rate(std::string_view text, gif_rate& rate) {
    gif_rate r;
    const size_t comma = text.find(',');
    if (!parse_whole(text.substr(0, comma), 1, 32767, r.every)) return false;
    if (comma != std::string_view::npos &&
        !parse_whole(text.substr(comma + 1), 1, GIF_MAX_FPS, r.fps))
        return false;
    rate = r;
    return true;
}

// Fills pixels with SCREEN_SIZE palette indices and palette with the 16 colours they refer to,
// drawing the characters itself when the display is in text mode.
void screen_indices(const display_state& d, uint8_t* pixels, uint8_t palette[16][3]) {
    const uint32_t* source = d.mode == MODE_GRAPHICS ? d.palette : STANDARD_PALETTE;
    // Each colour part has six bits, the lowest byte coming first as red. It is scaled to eight
    // with rounding: 63 becomes 255 and 32 becomes 130.
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            palette[i][c] = static_cast<uint8_t>((((source[i] >> (8 * c)) & 0x3F) * 255 + 31) / 63);
    if (d.mode == MODE_GRAPHICS) {
        std::memcpy(pixels, d.pixels, SCREEN_SIZE);
        return;
    }
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int col = 0; col < TEXT_COLS; ++col) {
            const text_cell cell = d.cells[row][col];
            // An attribute of 0x1F gives foreground 15 on background 1; the top bit is left out.
            const uint8_t fg = cell.attr & 15, bg = (cell.attr >> 4) & 7;
            for (int r = 0; r < CELL_H; ++r) {
                const uint8_t bits = FONT_8X14[cell.ch][r];
                uint8_t* out = pixels + static_cast<size_t>(row * CELL_H + r) * SCREEN_W +
                               static_cast<size_t>(col) * CELL_W;
                // Bit 7 of a font row is the leftmost pixel.
                for (int b = 0; b < CELL_W; ++b) out[b] = (bits >> (7 - b)) & 1 ? fg : bg;
            }
        }
}

// One GIF being made: the frames written so far, and the frame that waits to learn how long it
// shows (the next frame may change nothing and only lengthen it).
struct gif_recorder::stream {
    explicit stream(int fps) : fps(fps) {}
    // Reached with gif still set when a frame threw or the recorder went away during a run.
    // Closing may still write, which works because bytes is destroyed only after this body.
    ~stream() {
        if (gif != nullptr) EGifCloseFile(gif, nullptr);
    }

    // The screen as frame number `frames`; final: the finished screen, held longer.
    void take(const display_state& d, bool final) {
        // The final screen does not advance frames, which numbers only the timed ones.
        const int delay = final ? GIF_FINAL_HOLD_CS : frame_delay(frames++, fps);
        // An unchanged generation means an unchanged screen, so reading and comparing every pixel
        // is skipped. A final take still goes through the comparison, which ends in lengthen too
        // if nothing differs.
        if (have_pending && !final && d.generation == generation) {
            lengthen(delay);
            return;
        }
        generation = d.generation;
        uint8_t palette[16][3];
        screen_indices(d, now.data(), palette);
        // The first frame covers the whole screen, since there is nothing yet to compare it with,
        // and its palette goes into the file's header.
        if (!have_pending) {
            start(palette);
            set_pending(0, 0, SCREEN_W, SCREEN_H, false, palette, delay);
            return;
        }
        // A new palette changes how pixels look even where their indices stay the same, so the
        // comparison below is skipped and the whole screen is sent.
        const bool new_colours = std::memcmp(palette, shown_palette, sizeof palette) != 0;
        int top = 0, bottom = SCREEN_H - 1, left = 0, right = SCREEN_W - 1;
        if (!new_colours) {
            const auto row_same = [this](int y) {
                return std::memcmp(&now[static_cast<size_t>(y) * SCREEN_W],
                                   &shown[static_cast<size_t>(y) * SCREEN_W], SCREEN_W) == 0;
            };
            while (top < SCREEN_H && row_same(top)) ++top;
            // No row differs, so no frame is needed. Past this point at least one row does, which
            // is what stops the upward search for bottom.
            if (top == SCREEN_H) {
                lengthen(delay);
                return;
            }
            while (row_same(bottom)) --bottom;
            // Starting outside the screen lets the first row set both edges. Rows that differ at
            // column 10 and at column 30 give left 10 and right 30, a width of 21.
            left = SCREEN_W;
            right = -1;
            for (int y = top; y <= bottom; ++y) {
                const size_t at = static_cast<size_t>(y) * SCREEN_W;
                // The scans stop at the edges found so far, so a row can only widen the rectangle,
                // and an unchanged row leaves it as it is.
                int l = 0, r = SCREEN_W - 1;
                while (l < left && now[at + l] == shown[at + l]) ++l;
                while (r > right && now[at + r] == shown[at + r]) --r;
                left = std::min(left, l);
                right = std::max(right, r);
            }
        }
        // The waiting frame's delay is settled now that a different one follows. It must be
        // written before set_pending overwrites it.
        emit_pending();
        set_pending(left, top, right - left + 1, bottom - top + 1, new_colours, palette, delay);
    }

    // The GIF, complete.
    std::vector<uint8_t> close() {
        // The last frame taken is still waiting here. At least one take must have come before, or
        // there is no open GIF to close.
        emit_pending();
        int error = 0;
        GifFileType* g = gif;
        // Cleared before the check, so that the destructor does not close the same file again if
        // the check throws.
        gif = nullptr;
        // Closing appends the GIF's end mark through the writer, so bytes is complete only after
        // this.
        check(EGifCloseFile(g, &error));
        return std::move(bytes);
    }

  private:
    void start(const uint8_t palette[16][3]) {
        int error = 0;
        // giflib keeps the address of bytes for later writes, so the stream must stay where it is
        // while the GIF is open.
        gif = EGifOpen(&bytes, write_to_vector, &error);
        if (gif == nullptr) throw std::bad_alloc();
        // Selects GIF89a, which the delay and loop extensions need; the version is written with
        // the screen descriptor, so it has to be set first.
        EGifSetGifVersion(gif, true);
        ColorMapObject* map = make_map(palette);
        const int put = EGifPutScreenDesc(gif, SCREEN_W, SCREEN_H, 8, 0, map);
        // giflib has made its own copy. Freeing before the check keeps a throw from leaking the
        // map.
        GifFreeMapObject(map);
        check(put);
        // Played again and again.
        static const GifByteType LOOP[3] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
        // After the 1, the two zero bytes are a repeat count of 0, meaning without end.
        check(EGifPutExtensionBlock(gif, 3, LOOP));
        check(EGifPutExtensionTrailer(gif));
        std::memcpy(shown_palette, palette, sizeof shown_palette);
    }

    // The GIF's delay field has 16 bits, so a long pause stops growing at 65535 hundredths of a
    // second.
    void lengthen(int delay) { pending_delay = std::min(65535, pending_delay + delay); }

    // The changed rectangle of now becomes the frame that waits; now becomes what is shown.
    void set_pending(int left, int top, int width, int height, bool local,
                     const uint8_t palette[16][3], int delay) {
        pending = {left, top, width, height};
        pending_local = local;
        pending_delay = delay;
        // The pixels need a copy of their own, because the two screen buffers are reused before
        // this frame is written.
        pending_pixels.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&pending_pixels[static_cast<size_t>(y) * width],
                        &now[static_cast<size_t>(top + y) * SCREEN_W + left], width);
        std::memcpy(pending_palette, palette, sizeof pending_palette);
        std::memcpy(shown_palette, palette, sizeof shown_palette);
        have_pending = true;
        // Outside the rectangle both buffers are equal, so after the swap shown is the full screen
        // as a viewer has it. The old buffer is overwritten by the next take. The copy above reads
        // now and so has to come first.
        shown.swap(now);
    }

    void emit_pending() {
        if (!have_pending) return;
        have_pending = false;
        // DISPOSE_DO_NOT leaves the earlier picture standing, which is what lets a frame hold just
        // the changed rectangle.
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, pending_delay, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension));
        ColorMapObject* map = pending_local ? make_map(pending_palette) : nullptr;
        const int put = EGifPutImageDesc(gif, pending.left, pending.top, pending.width,
                                         pending.height, false, map);
        GifFreeMapObject(map);
        check(put);
        for (int y = 0; y < pending.height; ++y)
            check(EGifPutLine(gif, &pending_pixels[static_cast<size_t>(y) * pending.width],
                              pending.width));
    }

    struct rectangle {
        int left, top, width, height;
    };

    int fps;
    std::vector<uint8_t> bytes;
    GifFileType* gif = nullptr;
    long frames = 0;
    // The display's generation when its pixels were last read.
    uint64_t generation = 0;
    std::vector<uint8_t> now = std::vector<uint8_t>(SCREEN_SIZE);
    // The screen as it looks once the waiting frame is drawn, not the last one written.
    std::vector<uint8_t> shown = std::vector<uint8_t>(SCREEN_SIZE);
    uint8_t shown_palette[16][3] = {};
    bool have_pending = false;
    rectangle pending{};
    bool pending_local = false;
    int pending_delay = 0;
    std::vector<uint8_t> pending_pixels;
    uint8_t pending_palette[16][3] = {};
};

gif_recorder::gif_recorder(gif_rate rate, trace_sink* next)
    : rate_(rate), next_rate_(rate), next_(next) {}

// Defined here because stream is a complete type only in this file, and destroying open_ needs
// that.
gif_recorder::~gif_recorder() = default;

bool gif_recorder::growing() const {
    return open_ != nullptr;
}

void gif_recorder::run_begins() {
    // A run that begins ends the one before (a run begins only from a key read, which has ended
    // it already; this is for a sink given runs directly).
    if (open_) end_run();
    // A rate is taken up only as a run begins, so one GIF keeps the same step count and speed
    // throughout.
    rate_ = next_rate_;
    open_ = std::make_unique<stream>(rate_.fps);
    steps_ = 0;
    // The screen before the first step is the opening frame.
    open_->take(display(), false);
    if (next_ != nullptr) next_->run_begins();
}

void gif_recorder::step_done(float x, float y, float z, bool has_pixel, int16_t px, int16_t py) {
    // Counting starts at 1, so every = 10 takes frames after steps 10, 20 and so on. open_ is used
    // unchecked: run_begins must come first, with no key read between it and the steps.
    if (++steps_ % rate_.every == 0) [[unlikely]]
        open_->take(display(), false);
    if (next_ != nullptr) next_->step_done(x, y, z, has_pixel, px, py);
}

// Needs an open stream. The new GIF replaces that of the run before in done_.
void gif_recorder::end_run() {
    open_->take(display(), true);
    done_ = open_->close();
    open_.reset();
}

void gif_recorder::key_read_begins() {
    if (open_) end_run();
}

// Closes a run still going, or else returns the last run's GIF. If there is none, the present
// screen becomes a GIF of one frame. The reference shows later runs' GIFs as they replace done_.
const std::vector<uint8_t>& gif_recorder::finish() {
    if (open_) {
        end_run();
    } else if (done_.empty()) {
        stream one(rate_.fps);
        one.take(display(), true);
        done_ = one.close();
    }
    return done_;
}

namespace {

// Owns the inner backend but only refers to the recorder, which must outlive it.
class gif_backend final : public backend {
  public:
    gif_backend(std::unique_ptr<backend> inner, gif_recorder& recorder, std::string path,
                bool covers_terminal)
        : inner_(std::move(inner)),
          recorder_(recorder),
          path_(std::move(path)),
          covers_terminal_(covers_terminal) {}

    void key_read_begins() override {
        // The recorder goes first, so it takes the finished screen before the inner display starts
        // on the key read.
        recorder_.key_read_begins();
        inner_->key_read_begins();
    }
    void wait_input(input_wait kind) override { inner_->wait_input(kind); }
    void poll_input() override { inner_->poll_input(); }
    void stderr_text(const char* text) override { inner_->stderr_text(text); }

    void shutdown(int status) override {
        // Taken before the inner shutdown, as finish may still need to read the screen.
        const std::vector<uint8_t>& gif = recorder_.finish();
        std::string error;
        const bool ok = write_whole_file(path_, gif.data(), gif.size(), error);
        if (!ok) {
            const std::string reason =
                error.rfind("cannot write ", 0) == 0 ? error.substr(error.find(": ") + 2) : error;
            const std::string message =
                "euler3d: cannot write the GIF file " + printable(path_) + ": " + reason;
            write_stderr(message + "\n");
            // An exit message recorded earlier is kept rather than replaced by this one.
            if (covers_terminal_ && machine_exit_message() == nullptr)
                machine_record_exit_message(message.c_str());
        }
        inner_->shutdown(ok ? status : GIF_FAILED_STATUS);
        // Reached if the inner shutdown returns; a GIF that could not be written then still
        // decides the exit status.
        if (!ok) machine_exit(GIF_FAILED_STATUS);
    }

  private:
    std::unique_ptr<backend> inner_;
    gif_recorder& recorder_;
    std::string path_;
    bool covers_terminal_;
};

}  // namespace

std::unique_ptr<backend> backend_with_gif(std::unique_ptr<backend> inner, gif_recorder& recorder,
                                          std::string path, bool covers_terminal) {
    return std::make_unique<gif_backend>(std::move(inner), recorder, std::move(path),
                                         covers_terminal);
}
