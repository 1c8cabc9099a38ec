// The window backend: the emulated screen in a desktop window (SDL2), keys from the window's
// keyboard and text input.
//
// The 640 x 350 screen is shown at the 4:3 shape of the old monitor: each emulated pixel is
// 480/350 times as tall as it is wide. To keep the pixels sharp at any window size the screen is
// first enlarged by whole factors with nearest-pixel sampling, then fitted into the window with
// linear filtering, which only blends along the edges between enlarged pixels.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/backends.h"
#include "host/clock.h"
#include "host/exit_title.h"
#include "host/explore/start_over.h"
#include "host/fault_place.h"
#include "host/interactive.h"
#include "host/screen_frame.h"
#include "host/sdl/x_errors.h"
#include "host/sharp_scale.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/display.h"
#include "machine/process.h"

namespace {

constexpr const char* WINDOW_TITLE = "euler3d";
constexpr const char* PAUSED_TITLE = "euler3d: paused; press a key to go on";
// Only real displays count: without them SDL would fall back to an invisible window.
constexpr const char* VIDEO_DRIVERS[] = {"x11", "wayland"};
// Room left for the window's title bar when the first size is chosen.
constexpr int TITLE_BAR_ALLOWANCE = 32;

const char* chosen_driver = nullptr;

// The status of a run whose window's display went away.
constexpr int DISPLAY_LOST_STATUS = 69;
bool display_lost = false;

// Xlib's handler of a lost connection to the X server. It must not return: Xlib would end the
// program with status 1 then. The program ends as it does otherwise, the rows and the record
// written; the window, whose server has gone, is not touched again. Any X call on the way out
// finds it lost once more and ends the process at once.
int on_display_lost(void*) {
    if (display_lost) ::_exit(DISPLAY_LOST_STATUS);
    display_lost = true;
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "euler3d: the window's display %s was lost (its X server went away)\n",
                 name != nullptr ? name : "");
    machine_exit(DISPLAY_LOST_STATUS);
}

// Puts on_display_lost in place of Xlib's own handler, in the Xlib that SDL has loaded.
void watch_for_lost_display() {
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    using io_error_handler = int (*)(void*);
    using set_handler = io_error_handler (*)(io_error_handler);
    if (auto set = reinterpret_cast<set_handler>(::dlsym(x11, "XSetIOErrorHandler")))
        set(on_display_lost);
}

// Starts SDL's video with exactly this driver; on failure SDL is left shut down and why says
// what failed.
bool init_video(const char* driver, std::string& why) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // signals keep their usual effect
    // The window's surface goes straight to the display server: the pictures are drawn here,
    // and a 3D driver would only add its own cost (a software one a lot of it).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    if (std::strcmp(driver, "x11") == 0) keep_going_on_x_errors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();  // before SDL_Quit, which clears it
        if (why.empty() || why == std::string(driver) + " not available")
            why = std::strcmp(driver, "x11") == 0 ? "cannot reach the display server of DISPLAY"
                                                  : "cannot reach the display server";
        SDL_Quit();
        return false;
    }
    const char* current = SDL_GetCurrentVideoDriver();
    if (current == nullptr || std::strcmp(current, driver) != 0) {
        why = "not available";
        SDL_Quit();
        return false;
    }
    if (std::strcmp(driver, "x11") == 0) watch_for_lost_display();
    return true;
}

// Starts SDL's video with the first real driver that works.
const char* start_video(std::string& error) {
    std::string why;
    if (chosen_driver != nullptr && init_video(chosen_driver, why)) return chosen_driver;
    error.clear();
    for (const char* driver : VIDEO_DRIVERS) {
        // A driver whose display the environment names nowhere is not asked: SDL's probe of
        // it would only print its own complaints.
        why = desktop_driver_unavailable(driver);
        if (why.empty() && init_video(driver, why)) return driver;
        if (!error.empty()) error += "; ";
        error += driver;
        error += ": ";
        error += why;
    }
    return nullptr;
}

// The code page 437 characters of a text typed in UTF-8; characters it lacks are dropped.
std::vector<uint8_t> utf8_to_cp437(const char* text) {
    std::vector<uint8_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        uint32_t cp = 0;
        int extra = 0;
        if (*p < 0x80) {
            cp = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            ++p;  // a stray continuation byte
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (!ok) continue;
        const int ch = cp >= 0x20 ? unicode_to_cp437(static_cast<char32_t>(cp)) : -1;
        if (ch > 0) out.push_back(static_cast<uint8_t>(ch));
    }
    return out;
}

// The extended code of a key, or 0 for none.
uint8_t extended_code(SDL_Keycode sym, bool num_lock) {
    switch (sym) {
        case SDLK_F1:
        case SDLK_F2:
        case SDLK_F3:
        case SDLK_F4:
        case SDLK_F5:
        case SDLK_F6:
        case SDLK_F7:
        case SDLK_F8:
        case SDLK_F9:
        case SDLK_F10:
            return static_cast<uint8_t>(KEY_F1 + (sym - SDLK_F1));
        case SDLK_F11:
            return KEY_F11;
        case SDLK_F12:
            return KEY_F12;
        case SDLK_UP:
            return KEY_UP;
        case SDLK_DOWN:
            return KEY_DOWN;
        case SDLK_LEFT:
            return KEY_LEFT;
        case SDLK_RIGHT:
            return KEY_RIGHT;
        case SDLK_HOME:
            return KEY_HOME;
        case SDLK_END:
            return KEY_END;
        case SDLK_PAGEUP:
            return KEY_PGUP;
        case SDLK_PAGEDOWN:
            return KEY_PGDN;
        case SDLK_INSERT:
            return KEY_INS;
        case SDLK_DELETE:
            return KEY_DEL;
        default:
            break;
    }
    // Without Num Lock the keypad is a second set of cursor keys; with it, it types digits.
    if (num_lock) return 0;
    switch (sym) {
        case SDLK_KP_8:
            return KEY_UP;
        case SDLK_KP_2:
            return KEY_DOWN;
        case SDLK_KP_4:
            return KEY_LEFT;
        case SDLK_KP_6:
            return KEY_RIGHT;
        case SDLK_KP_7:
            return KEY_HOME;
        case SDLK_KP_1:
            return KEY_END;
        case SDLK_KP_9:
            return KEY_PGUP;
        case SDLK_KP_3:
            return KEY_PGDN;
        case SDLK_KP_0:
            return KEY_INS;
        case SDLK_KP_PERIOD:
            return KEY_DEL;
        default:
            return 0;
    }
}

class window_backend final : public interactive_display {
  public:
    explicit window_backend(const display_options& options) : interactive_display(options) {}
    window_backend(const window_backend&) = delete;
    window_backend& operator=(const window_backend&) = delete;
    ~window_backend() override { close(); }

    bool open(std::string& error) {
        // The first window: the largest whole multiple of 640 x 480 that fits the desktop with
        // the window's frame (known once the window is shown).
        SDL_Rect usable{0, 0, SHOWN_W, SHOWN_H + TITLE_BAR_ALLOWANCE};
        SDL_GetDisplayUsableBounds(0, &usable);
        auto largest_scale = [&](int frame_w, int frame_h) {
            const int sw = (usable.w - frame_w) / SHOWN_W;
            const int sh = (usable.h - frame_h) / SHOWN_H;
            return std::max(1, std::min(sw, sh));
        };
        int scale = largest_scale(0, TITLE_BAR_ALLOWANCE);
        window_ = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   SHOWN_W * scale, SHOWN_H * scale, SDL_WINDOW_RESIZABLE);
        if (window_ == nullptr) {
            error = std::string("cannot create the window: ") + SDL_GetError();
            return false;
        }
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
            const int fitting = largest_scale(left + right, top + bottom);
            if (fitting != scale) {
                scale = fitting;
                SDL_SetWindowSize(window_, SHOWN_W * scale, SHOWN_H * scale);
                SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            }
        }
        SDL_SetWindowMinimumSize(window_, SHOWN_W / 4, SHOWN_H / 4);
        SDL_DisplayMode mode{};
        if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
            frame_ = 1000000000u / static_cast<uint64_t>(mode.refresh_rate);
        SDL_StartTextInput();
        present();
        return true;
    }

    void shutdown(int status) override {
        if (display_lost) return;  // nothing of the window is left to close
        flush_stderr();
        // Where a fault came from, after its message.
        write_stderr(fault_place_line(status));
        // A fault keeps the window, with its message on the screen, until the user has read it.
        if (exit_keeps_screen(status) && !closed_) keep_open_after_fault(status);
        close();
        // A message written on the screen that just closed is shown once more.
        const char* message = machine_exit_message();
        if (message != nullptr && last_stderr().find(message) == std::string::npos) {
            std::fputs(message, stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
        }
    }

  private:
    void present_if_changed() override {
        if (need_present_ || display().generation != shown_generation_ ||
            cursor_lit(now_ns()) != shown_cursor_)
            present();
    }

    bool stale() const { return display().generation != shown_generation_; }

    bool present_due(uint64_t now) override {
        return need_present_ || (stale() && now - last_present_ >= frame_);
    }

    uint64_t next_present_at() override {
        return need_present_ || stale() ? last_present_ + frame_ : UINT64_MAX;
    }

    void poll_events() override {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) handle(event);
    }

    void wait_events(int timeout_ms) override {
        SDL_Event event;
        const int got =
            timeout_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
        if (got == 0) return;
        handle(event);
        poll_events();
    }

    // While the text cursor shows, the wait ends at its next blink.
    int idle_timeout_ms() override { return cursor_change_ms(now_ns()); }

    // The screen as the fault left it, the fault in the title, until a key or the window's
    // closing. PrintScreen, Alt+S and Alt+Enter keep their use; modifier keys alone are no key.
    void keep_open_after_fault(int status) {
        base_title_ = exit_screen_title(status, machine_exit_message(), fault_place(status));
        update_title();
        // Only keys pressed from now on count, not those typed ahead of the fault.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
        need_present_ = true;
        for (;;) {
            present_if_changed();
            SDL_Event event;
            // The wait ends where the notice of a saved picture does.
            const uint64_t now = now_ns();
            const uint64_t until = expire_notice(now);
            const int got = until == UINT64_MAX ? SDL_WaitEvent(&event)
                                                : SDL_WaitEventTimeout(&event, wait_ms(until, now));
            if (got == 0) {
                if (until == UINT64_MAX) return;
                continue;
            }
            switch (event.type) {
                case SDL_QUIT:
                    return;
                case SDL_WINDOWEVENT:
                    handle(event);
                    break;
                case SDL_KEYDOWN: {
                    const SDL_Keysym& key = event.key.keysym;
                    if (event.key.repeat != 0 || is_modifier(key.sym)) break;
                    if (is_save_key(key)) {
                        save_screen();
                        break;
                    }
                    if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) &&
                        (key.mod & KMOD_ALT) != 0) {
                        toggle_full_screen();
                        break;
                    }
                    // F2 starts over from the fault's screen instead of ending.
                    if (key.sym == SDLK_F2 && (key.mod & (KMOD_ALT | KMOD_CTRL)) == 0) {
                        base_title_ = WINDOW_TITLE;
                        update_title();
                        start_over_now();
                    }
                    return;
                }
                default:
                    break;
            }
        }
    }

    // PrintScreen, which the desktop often takes for itself, and Alt+S.
    static bool is_save_key(const SDL_Keysym& key) {
        if (key.scancode == SDL_SCANCODE_PRINTSCREEN) return true;
        return key.sym == SDLK_s && (key.mod & KMOD_ALT) != 0 && (key.mod & KMOD_CTRL) == 0;
    }

    static bool is_modifier(SDL_Keycode sym) {
        switch (sym) {
            case SDLK_LSHIFT:
            case SDLK_RSHIFT:
            case SDLK_LCTRL:
            case SDLK_RCTRL:
            case SDLK_LALT:
            case SDLK_RALT:
            case SDLK_LGUI:
            case SDLK_RGUI:
            case SDLK_MODE:
            case SDLK_CAPSLOCK:
            case SDLK_NUMLOCKCLEAR:
            case SDLK_SCROLLLOCK:
                return true;
            default:
                return false;
        }
    }

    // Closes the window and shuts SDL down, once.
    void close() {
        if (closed_) return;
        closed_ = true;
        if (frame_surface_ != nullptr) SDL_FreeSurface(frame_surface_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        frame_surface_ = nullptr;
        window_ = nullptr;
        SDL_Quit();
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
            case SDL_QUIT:
                push_break();
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    resized_ = true;
                    need_present_ = true;
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_RESTORED ||
                           event.window.event == SDL_WINDOWEVENT_SHOWN) {
                    exposed_ = true;
                    need_present_ = true;
                }
                break;
            case SDL_KEYDOWN:
                key_down(event.key.keysym);
                break;
            case SDL_TEXTINPUT:
                // The text of a keystroke the window took for itself is not typed.
                if (swallow_text_) {
                    swallow_text_ = false;
                    break;
                }
                for (uint8_t ch : utf8_to_cp437(event.text.text)) kbd_push(ch);
                break;
            default:
                break;
        }
    }

    // Keys that type no text. Printable characters arrive as text input instead, so one
    // keystroke never gives two keys; the text input that follows a keystroke the window
    // takes for itself (Alt+S, the key that ends a pause) is dropped.
    void key_down(const SDL_Keysym& key) {
        const Uint16 mod = key.mod;
        const bool alt = (mod & KMOD_ALT) != 0;
        const bool ctrl = (mod & KMOD_CTRL) != 0;
        const SDL_Keycode sym = key.sym;
        swallow_text_ = false;
        if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && alt) {
            toggle_full_screen();
            return;
        }
        if (is_save_key(key)) {
            save_screen();
            swallow_text_ = true;
            return;
        }
        if (key.scancode == SDL_SCANCODE_PAUSE) {
            press_pause();
            return;
        }
        if (ctrl && !alt && sym == SDLK_c) {
            push_break();
            return;
        }
        if (sym == SDLK_F2 && !ctrl && !alt) {
            ask_start_over();
            return;
        }
        if (sym == SDLK_F3 && !ctrl && !alt) {
            fit_now();
            return;
        }
        // Any other key ends a pause, and only that; modifier keys alone do not.
        if (is_modifier(sym)) return;
        if (!key_goes_on()) {
            swallow_text_ = true;
            return;
        }
        if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) {
            kbd_push(static_cast<uint8_t>(sym - SDLK_a + 1));
            return;
        }
        switch (sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                kbd_push(KEY_ENTER);
                return;
            case SDLK_BACKSPACE:
                kbd_push(KEY_BACKSPACE);
                return;
            case SDLK_TAB:
                kbd_push(KEY_TAB);
                return;
            case SDLK_ESCAPE:
                kbd_push(KEY_ESC);
                return;
            default:
                break;
        }
        const uint8_t code = extended_code(sym, (mod & KMOD_NUM) != 0);
        if (code != 0) kbd_push_extended(code);
    }

    void toggle_full_screen() {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        resized_ = true;
        need_present_ = true;
    }

    // Saves the screen as it stands: at 4:3, the size the window shows it but at least
    // 1280 x 960.
    void save_screen() { save_picture(std::max(area_.w, 2 * SHOWN_W)); }

    // The title: a notice for its two seconds, else the pause, else the usual one.
    void update_title() {
        std::string title = base_title_;
        if (!notice().empty())
            title = std::string(WINDOW_TITLE) + ": " + notice();
        else if (paused())
            title = PAUSED_TITLE;
        if (title != shown_title_) {
            SDL_SetWindowTitle(window_, title.c_str());
            shown_title_ = title;
        }
    }
    void pause_changed() override { update_title(); }
    void notice_changed() override { update_title(); }

    void present() {
        const display_state& d = display();
        shown_generation_ = d.generation;
        shown_cursor_ = cursor_lit(now_ns());
        need_present_ = false;
        last_present_ = coarse_now_ns();

        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        bool all = resized_ || surface->w != surface_w_ || surface->h != surface_h_;
        if (all) {
            resized_ = false;
            surface_w_ = surface->w;
            surface_h_ = surface->h;
            area_ = fit_shown_area(surface->w, surface->h);
            scaler_.resize(SCREEN_W, SCREEN_H, area_.w, area_.h);
            if (frame_surface_ != nullptr) SDL_FreeSurface(frame_surface_);
            frame_surface_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                            SDL_PIXELFORMAT_RGB888);
            if (frame_surface_ == nullptr) return;
            SDL_SetSurfaceBlendMode(frame_surface_, SDL_BLENDMODE_NONE);
            SDL_FillRect(frame_surface_, nullptr, SDL_MapRGB(frame_surface_->format, 0, 0, 0));
        }
        if (frame_surface_ == nullptr) return;
        const bool changed = screen_.render(all, shown_cursor_);
        if (!changed && !exposed_) return;
        int first = 0, last = 0;
        if (changed) {
            auto* pixels = static_cast<uint32_t*>(frame_surface_->pixels);
            const int stride = frame_surface_->pitch / 4;
            scaler_.scale(screen_.pixels(), all ? nullptr : screen_.dirty_rows(),
                          pixels + static_cast<size_t>(area_.y) * stride + area_.x, stride, first,
                          last);
        }
        if (all || exposed_) {
            SDL_BlitSurface(frame_surface_, nullptr, surface, nullptr);
            SDL_UpdateWindowSurface(window_);
        } else if (first < last) {
            SDL_Rect r{area_.x, area_.y + first, area_.w, last - first};
            SDL_BlitSurface(frame_surface_, &r, surface, &r);
            SDL_UpdateWindowSurfaceRects(window_, &r, 1);
        }
        exposed_ = false;
    }

    SDL_Window* window_ = nullptr;
    // The window's picture in 32-bit pixels, copied to the window's own surface.
    SDL_Surface* frame_surface_ = nullptr;
    int surface_w_ = -1, surface_h_ = -1;
    shown_area area_{};  // where the screen is shown
    screen_frame screen_;
    sharp_scaler scaler_;
    bool resized_ = true;
    bool exposed_ = false;
    bool closed_ = false;
    bool swallow_text_ = false;  // the next text input belongs to a keystroke taken already
    std::string base_title_ = WINDOW_TITLE;
    std::string shown_title_ = WINDOW_TITLE;
    uint64_t shown_generation_ = ~uint64_t{0};
    bool shown_cursor_ = false;
    bool need_present_ = true;
    uint64_t frame_ = 1000000000u / 60;  // one frame of the display
    uint64_t last_present_ = 0;
};

}  // namespace

bool window_display_reachable() {
    std::string error;
    const char* driver = start_video(error);
    if (driver == nullptr) return false;
    chosen_driver = driver;
    SDL_Quit();
    return true;
}

std::unique_ptr<backend> make_window_backend(const display_options& options, std::string& error) {
    std::string why;
    if (start_video(why) == nullptr) {
        error = "no desktop display is reachable (" + why + ")";
        return nullptr;
    }
    auto b = std::make_unique<window_backend>(options);
    if (!b->open(error)) return nullptr;  // its destructor shuts SDL down
    return b;
}
