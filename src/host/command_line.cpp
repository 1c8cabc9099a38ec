// The command line as one table: each option's name, its values, whether it may be repeated and
// its help line; the reading of the arguments and --help are made from it.
#include "host/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "host/explain.h"
#include "host/explore/fit.h"
#include "host/explore/formula_check.h"
#include "host/gif.h"
#include "host/pace.h"
#include "host/printable.h"
#include "host/snapshot.h"

namespace {

// Where an option stands in --help.
enum class section { general, display, option, setting };

// What an option does once its values are had: false with error set when they cannot be used.
using take_fn = bool (*)(options& opt, std::string_view name, char* const* values,
                         std::string& error);
// An option that stands alone and ends the command line's work: gets the arguments after it
// (and its own position, to tell whether it came first) and gives the exit status.
using alone_fn = int (*)(int position, int argc, char** argv, const char* version);

struct option_entry {
    const char* name;
    const char* alias;     // another spelling, or nullptr
    const char* value;     // the values' names in --help, or nullptr for none
    int values;            // how many values follow
    int once_slot;         // options with one slot may be given once between them; -1: any times
    const char* repeated;  // the message of a second one; nullptr: "give NAME only once"
    bool value_first;      // the values are checked before the repeat rule
    const char* missing;   // the message when the values are missing; nullptr: "NAME needs a value"
    section where;
    const char* help;  // lines joined by \n, each set at the help column
    take_fn take;
    alone_fn alone;
};

bool take_display(options& opt, std::string_view name, char* const*, std::string& error) {
    const display_choice c = name == "--window"     ? display_choice::window
                             : name == "--terminal" ? display_choice::terminal
                                                    : display_choice::headless;
    if (opt.display != display_choice::automatic && opt.display != c) {
        error = "choose one of --window, --terminal and --headless";
        return false;
    }
    opt.display = c;
    return true;
}

bool take_keys(options& opt, std::string_view name, char* const* values, std::string&) {
    opt.have_keys = true;
    if (name == "--keys") {
        opt.keys = values[0];
    } else {
        opt.have_keys_file = true;
        opt.keys_file = values[0];
    }
    return true;
}

bool take_pace(options& opt, std::string_view, char* const* values, std::string& error) {
    if (parse_pace(values[0], opt.pace)) return true;
    error = PACE_ERROR;
    return false;
}

// A value that must not be empty (a file or a folder); the message is the entry's missing one.
bool nonempty(const char* value, std::string_view name, std::string& error);

// An option that names a file or a folder: its flag set and its path kept.
template <bool options::*have, std::string options::*path>
bool take_path(options& opt, std::string_view name, char* const* values, std::string& error) {
    if (!nonempty(values[0], name, error)) return false;
    opt.*have = true;
    opt.*path = values[0];
    return true;
}

// "WxH" with whole numbers from 1 to SNAPSHOT_MAX_SIDE.
bool parse_size(std::string_view text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    auto number = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 5) return false;
        long v = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v < 1 || v > SNAPSHOT_MAX_SIDE) return false;
        out = static_cast<int>(v);
        return true;
    };
    return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

std::string snapshot_size_error() {
    return "--snapshot-size needs a size such as 1280x960 (1 to " +
           std::to_string(SNAPSHOT_MAX_SIDE) + " each)";
}

bool take_snapshot_size(options& opt, std::string_view, char* const* values, std::string& error) {
    if (!parse_size(values[0], opt.snapshot_width, opt.snapshot_height)) {
        error = snapshot_size_error();
        return false;
    }
    opt.have_snapshot_size = true;
    return true;
}

bool take_gif_rate(options& opt, std::string_view, char* const* values, std::string& error) {
    if (!parse_gif_rate(values[0], opt.gif_frames)) {
        error = GIF_RATE_ERROR;
        return false;
    }
    opt.have_gif_rate = true;
    return true;
}

bool take_a_setting(options& opt, std::string_view name, char* const* values, std::string& error) {
    const std::string option(name);
    *setting_given(option, opt.settings) = true;
    return take_setting(option, values, opt.settings, error);
}

int show_help(int, int, char**, const char*) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
}

int show_version(int, int, char**, const char* version) {
    std::printf("euler3d %s\n", version);
    return 0;
}

int explain(int position, int argc, char** argv, const char*) {
    if (position != 1) return usage_error("--explain comes first and stands alone");
    const int status = explain_main(argc - 2, argv + 2);
    if (status != 0) return status;
    // How people usually read it, and whether the program computes that.
    std::string text = argv[2];
    if (text.size() > static_cast<size_t>(FORMULA_SIZE - 1)) text.resize(FORMULA_SIZE - 1);
    const formula_check c = check_formula(text);
    if (c.read)
        std::printf("usual: %s\n", c.usual.c_str());
    else
        std::printf("usual: none (%s)\n", c.why_unread.c_str());
    std::printf("differs: %s\n", c.differs ? "yes" : "no");
    if (c.have_rewrite)
        std::printf("rewrite: %s\n", c.rewrite.c_str());
    else if (c.read)
        std::printf("rewrite: none (%s)\n", c.no_rewrite.c_str());
    return 0;
}

int rewrite(int position, int argc, char** argv, const char*) {
    if (position != 1 || argc != 3)
        return usage_error("--rewrite comes first and takes one formula");
    const formula_check c = check_formula(argv[2]);
    if (!c.have_rewrite) {
        say("no rewrite of " + std::string(argv[2]) + ": " + c.no_rewrite);
        return EXIT_USAGE;
    }
    std::printf("%s\n", c.rewrite.c_str());
    return 0;
}

bool take_fit(options& opt, std::string_view, char* const*, std::string&) {
    opt.fit = true;
    return true;
}

// --fit: the half-widths of a run of the settings, typed as --half-widths would type them.
bool type_fit(options& opt, std::string& error) {
    if (opt.settings.have_half_widths) {
        error = "--fit and --half-widths exclude each other";
        return false;
    }
    // A formula that ends the program when it is compiled has no run to fit.
    for (int k = 0; k < 3 && opt.settings.have_formulas; ++k) {
        if (std::string why; formula_faults(opt.settings.formulas[k], why)) {
            error = "--fit: F" + std::to_string(k + 1) + ": " + why;
            return false;
        }
    }
    ode_setup setup;
    setup_from_settings(opt.settings, setup);
    const window_fit fit = fit_window(setup);
    free_tree(setup.f1_tree);
    free_tree(setup.f2_tree);
    free_tree(setup.f3_tree);
    opt.settings.have_half_widths = true;
    opt.settings.half_widths[0] = float_answer(fit.max_x);
    opt.settings.half_widths[1] = float_answer(fit.max_y);
    opt.settings.half_widths[2] = float_answer(fit.max_z);
    say(fit.note);
    return true;
}

bool take_usual(options& opt, std::string_view, char* const*, std::string&) {
    opt.usual = true;
    return true;
}

// --usual: each formula of --formulas replaced by its rewrite; false with error set.
bool type_rewrites(options& opt, std::string& error) {
    if (!opt.settings.have_formulas) {
        error = "--usual needs --formulas";
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        const formula_check c = check_formula(opt.settings.formulas[k]);
        if (!c.have_rewrite) {
            error = "--usual: F" + std::to_string(k + 1) + " = " + opt.settings.formulas[k] +
                    " has no rewrite: " + c.no_rewrite;
            return false;
        }
        opt.settings.formulas[k] = c.rewrite;
    }
    return true;
}

// The repeat slots of the options that may be given once.
enum slot : int {
    KEYS,
    PACE,
    SNAPSHOTS,
    SNAPSHOT_SIZE,
    TRAJECTORY,
    RECORD,
    GIF,
    GIF_RATE,
    FORMULAS,
    STEPS,
    STEP_SIZE,
    START,
    HALF_WIDTHS,
    VIEW,
    TITLE,
    COLOUR,
    USUAL,
    FIT,
    SLOTS
};

const option_entry OPTIONS[] = {
    {"--help", "-h", nullptr, 0, -1, nullptr, false, nullptr, section::general, "this text",
     nullptr, show_help},
    {"--version", nullptr, nullptr, 0, -1, nullptr, false, nullptr, section::general,
     "the program's version", nullptr, show_version},
    {"--explain", nullptr, "FORMULA [X Y Z]", 0, -1, nullptr, false, nullptr, section::option,
     "show the tokens and the tree of a formula, and its value at\n"
     "a point; \"tokens (N)\" counts the tokens before TOK_END",
     nullptr, explain},
    {"--rewrite", nullptr, "FORMULA", 0, -1, nullptr, false, nullptr, section::option,
     "print a formula as usually written (2x, x^-1, -x^2, sin(x)^2,\n"
     "chains from the left) rewritten in the program's language,\n"
     "or say why there is none (status 64)",
     nullptr, rewrite},
    {"--window", nullptr, nullptr, 0, -1, nullptr, false, nullptr, section::display,
     "run in a window", take_display, nullptr},
    {"--terminal", nullptr, nullptr, 0, -1, nullptr, false, nullptr, section::display,
     "run in this terminal", take_display, nullptr},
    {"--headless", nullptr, nullptr, 0, -1, nullptr, false, nullptr, section::display,
     "run without a display; the keys come from a script", take_display, nullptr},
    {"--keys", nullptr, "SCRIPT", 1, KEYS, "give the keys only once", false, nullptr,
     section::option,
     "type these keys first, then the keyboard carries on (when\n"
     "headless, a script that runs out ends with status 2).\n"
     "Characters type themselves; \\n and {Enter} are Enter;\n"
     "{Esc} {Backspace} {Tab} {F1}..{F12} {Up} {Down} {Left}\n"
     "{Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del} name keys;\n"
     "{Break} is the break key; {{ is a brace; {during N} makes\n"
     "the next key arrive during a run, after N steps; {StartOver}\n"
     "starts the program over (settings kept, formulas open)",
     take_keys, nullptr},
    {"--keys-file", nullptr, "FILE", 1, KEYS, "give the keys only once", false, nullptr,
     section::option, "the script, read from a file", take_keys, nullptr},
    {"--record", nullptr, "FILE", 1, RECORD, nullptr, true, "--record needs a file",
     section::option,
     "keep every key the program receives (keyboard, script and\n"
     "the settings below) as a key script in FILE, a key that came\n"
     "during a run as {during N}; --headless --keys-file FILE\n"
     "replays it to the same screens and trajectory",
     take_path<&options::have_record, &options::record>, nullptr},
    {"--pace", nullptr, "STEPS|max", 1, PACE, nullptr, true, PACE_ERROR, section::option,
     "steps per second during a run (window and terminal: 4000;\n"
     "headless: max, as fast as it goes)",
     take_pace, nullptr},
    {"--snapshots", nullptr, "DIR", 1, SNAPSHOTS, nullptr, true, "--snapshots needs a folder",
     section::option,
     "headless: save the screen each time the menu or \"Press Enter\"\n"
     "waits and at the end, as DIR/0001.png ... (and 0001.txt ...\n"
     "while in text mode)",
     take_path<&options::have_snapshot_dir, &options::snapshot_dir>, nullptr},
    {"--snapshot-size", nullptr, "WxH", 1, SNAPSHOT_SIZE, nullptr, true, nullptr, section::option,
     "snapshots at this size, sharply scaled (1280x960 gives the\n"
     "screen's 4:3 shape; another shape keeps 4:3 with black bars,\n"
     "but whole multiples of 640x350 such as 1280x700 fill it);\n"
     "without it the exact 640x350 screen",
     take_snapshot_size, nullptr},
    {"--trajectory", nullptr, "FILE|-", 1, TRAJECTORY, nullptr, true, "--trajectory needs a file",
     section::option,
     "every step of every run as CSV lines (run,step,t,x,y,z,px,py,\n"
     "color; t = step x H, px, py a pixel of the 640x350 screen,\n"
     "the plot area's corner being (139,0); color, that of the\n"
     "row's pixel, from the next row's z) in FILE, or on the\n"
     "standard output for -",
     take_path<&options::have_trajectory, &options::trajectory>, nullptr},
    {"--gif", nullptr, "FILE", 1, GIF, nullptr, true, "--gif needs a file", section::option,
     "an animated GIF of the last run as it grew, in FILE: the plot\n"
     "screen as the run begins, a frame every 160 steps, the\n"
     "finished screen last (without a run: the last screen)",
     take_path<&options::have_gif, &options::gif>, nullptr},
    {"--gif-rate", nullptr, "STEPS[,FPS]", 1, GIF_RATE, nullptr, true, GIF_RATE_ERROR,
     section::option,
     "a frame every STEPS steps (1..32767), played at FPS frames a\n"
     "second (1..50; 25 without it)",
     take_gif_rate, nullptr},
    {"--formulas", nullptr, "F1 F2 F3", 3, FORMULAS, nullptr, false,
     "--formulas needs three formulas, F1 F2 F3", section::setting,
     "the three formulas, at most 59 characters each", take_a_setting, nullptr},
    {"--usual", nullptr, nullptr, 0, USUAL, nullptr, false, nullptr, section::setting,
     "--formulas are as usually written: type their rewrites", take_usual, nullptr},
    {"--fit", nullptr, nullptr, 0, FIT, nullptr, false, nullptr, section::setting,
     "run the settings once without drawing and type the\n"
     "half-widths that put the whole trajectory inside the frame\n"
     "(and max z so that the colours span its z)",
     take_fit, nullptr},
    {"--steps", nullptr, "N", 1, STEPS, nullptr, false, nullptr, section::setting,
     "the number of steps, -32768..32767", take_a_setting, nullptr},
    {"--step-size", nullptr, "H", 1, STEP_SIZE, nullptr, false, nullptr, section::setting,
     "the step size", take_a_setting, nullptr},
    {"--start", nullptr, "X,Y,Z", 1, START, nullptr, false, nullptr, section::setting,
     "the initial point", take_a_setting, nullptr},
    {"--half-widths", nullptr, "X,Y,Z", 1, HALF_WIDTHS, nullptr, false, nullptr, section::setting,
     "the plotting window: max x, max y, max z", take_a_setting, nullptr},
    {"--view", nullptr, "1|2|3|4", 1, VIEW, nullptr, false, nullptr, section::setting,
     "the view: 1 x-y, 2 y-z, 3 z-x, 4 oblique", take_a_setting, nullptr},
    {"--title", nullptr, "TEXT", 1, TITLE, nullptr, false, nullptr, section::setting,
     "the title, at most 39 characters", take_a_setting, nullptr},
    {"--colour", nullptr, "on|off", 1, COLOUR, nullptr, false, nullptr, section::setting,
     "colour by z", take_a_setting, nullptr},
};

const option_entry* find_option(std::string_view name) {
    for (const option_entry& e : OPTIONS)
        if (name == e.name || (e.alias != nullptr && name == e.alias)) return &e;
    return nullptr;
}

std::string missing_message(const option_entry& e) {
    if (e.missing != nullptr) return e.missing;
    if (e.take == take_snapshot_size) return snapshot_size_error();
    return std::string(e.name) + " needs a value";
}

bool nonempty(const char* value, std::string_view name, std::string& error) {
    if (*value != '\0') return true;
    error = missing_message(*find_option(name));
    return false;
}

// The help column: an option's text starts here, or on the next line when its name is longer.
constexpr size_t HELP_COLUMN = 19;

void append_entries(std::string& text, section where) {
    for (const option_entry& e : OPTIONS) {
        if (e.where != where) continue;
        std::string head = std::string("  ") + e.name;
        if (e.value != nullptr) head.append(" ").append(e.value);
        text += head;
        if (head.size() + 1 > HELP_COLUMN) {
            text += "\n";
            head.clear();
        }
        std::string_view help = e.help;
        bool first = true;
        while (!help.empty()) {
            const size_t end = help.find('\n');
            const std::string_view line = help.substr(0, end);
            const size_t indent = first ? HELP_COLUMN - head.size() : HELP_COLUMN;
            text.append(indent, ' ').append(line).append("\n");
            first = false;
            help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
        }
    }
}

const char* const USAGE_HEAD =
    "Usage: euler3d [--window | --terminal | --headless] [OPTION...]\n"
    "       euler3d --explain FORMULA [X Y Z]\n"
    "       euler3d --help | --version\n"
    "\n"
    "Watch a system of three ordinary differential equations being integrated by the\n"
    "explicit Euler method, drawn pixel by pixel as it is computed.\n"
    "\n"
    "Displays:\n"
    "  (no option)      a window when a desktop is reachable, else the terminal\n";

const char* const USAGE_SETTINGS =
    "\n"
    "Settings, typed as the menu's commands before any script (same prompts, same\n"
    "reading of numbers; a value the program would cut, wrap or not read is refused):\n";

const char* const USAGE_TAIL =
    "  Each option may be given once; only a display option may be repeated (the same\n"
    "  one). --keys and --keys-file exclude each other.\n"
    "\n"
    "Menu keys:\n"
    "  f formulas F1 F2 F3, fixed once f has compiled them or the first g has\n"
    "    compiled the defaults (f then only shows \"Press Enter\")\n"
    "  s steps N (at most 32767; a larger N wraps: 40000 is -25536, no step), size H\n"
    "  i initial point   w plotting window: max x across, max y up, max z colours\n"
    "  v view 1 x-y, 2 y-z, 3 z-x, 4 oblique (3 is \"3. xz-view\" in the prompt and\n"
    "    \"z-x view\" on the panel: z across, x up)\n"
    "  t title (the prompt says \"< 30 chars.\"; 39 are kept, 21 fit on the panel)\n"
    "  c colour by z on/off (a pixel takes the colour of the z at its step's end)\n"
    "  g go: a filled box marks the initial point, then the run plots   q quit\n"
    "  After a run \"Press Enter\" waits: g runs it again, any other key: the menu.\n"
    "  A key pressed during a run stops it and is also the answer to \"Press\n"
    "  Enter\", so the menu comes back at once (and a g starts the run again).\n"
    "  Values end with Enter. Enter alone keeps a number's prompt (s i w) waiting;\n"
    "  at t it sets an empty title, at f it skips that formula (F1 skipped: the\n"
    "  first g compiles the three defaults), at v it selects no view. Text that\n"
    "  is not a number keeps the old value.\n"
    "\n"
    "Formulas (F1 = dx/dt, F2 = dy/dt, F3 = dz/dt):\n"
    "  x y z, constants (2.5, .5), + - * / ^, ( ), sin cos tan atan exp log abs sqrt.\n"
    "  + - bind loosest, then * /, then ^ and functions; chains group to the right,\n"
    "  and after a - (or /) the next + - (or * /) are swapped: x-y+z-1 is x-y+z+1.\n"
    "  A function takes everything up to the next + - * /: sin(x)^2 is sin(x^2).\n"
    "  2x is 2 (no implied product); -x is 0-x; every operand is rounded to float.\n"
    "  Names are read by their first letters (si sin, other s sqrt, at atan, other\n"
    "  a abs, c cos, t tan, e exp, l log), the rest unread: cot is cos, ln log,\n"
    "  tanh(x) tan(0), 1e3*x exp(x). Other letters (X too) are nothing, 0.\n"
    "\n"
    "After a floating-point fault, stderr (and the window's title) say where it came\n"
    "from: the run, step, point and formula or update, or the answer to a prompt.\n"
    "\n"
    "F2 (window and terminal), {StartOver} (key scripts) and the page's Start over\n"
    "start the program again with every setting kept but the formulas open (f types\n"
    "new ones), also from a fault's screen; --record keeps it. The host's notes (a\n"
    "formula computed otherwise than usually read, why a run stopped) go to stderr\n"
    "headless, the window's title, the terminal's bottom line (or title) and the\n"
    "page's line under the screen. F3 (window and terminal, at the menu or \"Press\n"
    "Enter\") types the w command that --fit would; the page has a Fit button.\n"
    "\n"
    "Window keys: Alt+Enter full screen; PrintScreen or Alt+S saves the screen as\n"
    "euler3d-DATE-TIME.png (4:3, at least 1280x960) in the current folder; Pause\n"
    "holds the program still until the next key, which it does not see; Ctrl-C or\n"
    "closing the window ends the program (status 130). After a fault the window\n"
    "stays open until a key.\n"
    "Terminal: Alt+S saves the screen as euler3d-DATE-TIME.png (1280x960), said on\n"
    "the line below the screen or in the terminal's title; Ctrl-Z suspends to the\n"
    "shell (fg goes on); Ctrl-C ends the program (status 130).\n"
    "\n"
    "Exit statuses:\n"
    "  0 quit   1 \"Insufficient memory!\"   2 headless: the key script ran out\n"
    "  64 bad command line or key script, or files of the run that would overwrite\n"
    "  each other   66 unreadable keys file   69 no display to run on, its module\n"
    "  cannot be loaded, or the window's display was lost   71 memory ran out outside\n"
    "  the formulas   73 a file that cannot be written, or a snapshot folder or\n"
    "  trajectory file in use   129 invalid operation   130 the break key (Ctrl-C)\n"
    "  131 division by zero   132 overflow\n"
    "  128+N ended by signal N (the trajectory keeps its finished rows, the terminal\n"
    "  is put back)\n";

}  // namespace

void say(const std::string& message) {
    std::fprintf(stderr, "euler3d: %s\n", printable(message).c_str());
}

int usage_error(const std::string& message) {
    say(message + " (see euler3d --help)");
    return EXIT_USAGE;
}

std::string usage_text() {
    std::string text = USAGE_HEAD;
    append_entries(text, section::display);
    text += "\nOptions:\n";
    append_entries(text, section::option);
    append_entries(text, section::general);
    text += USAGE_SETTINGS;
    append_entries(text, section::setting);
    text += USAGE_TAIL;
    return text;
}

bool read_command_line(int argc, char** argv, options& opt, int& status, const char* version) {
    bool given[SLOTS] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const option_entry* e = find_option(arg);
        if (e == nullptr) {
            status = usage_error("unknown option '" + std::string(arg) + "'");
            return false;
        }
        if (e->alone != nullptr) {
            status = e->alone(i, argc, argv, version);
            return false;
        }
        std::string error;
        const std::string name = e->name;
        const bool once = e->once_slot >= 0;
        const std::string repeated =
            e->repeated != nullptr ? e->repeated : "give " + name + " only once";
        if (i + e->values >= argc) {
            status = usage_error(missing_message(*e));
            return false;
        }
        char* const* values = argv + i + 1;
        i += e->values;
        if (once && !e->value_first && given[e->once_slot]) {
            status = usage_error(repeated);
            return false;
        }
        if (!e->take(opt, name, values, error)) {
            status = usage_error(error);
            return false;
        }
        if (once && e->value_first && given[e->once_slot]) {
            status = usage_error(repeated);
            return false;
        }
        if (once) given[e->once_slot] = true;
    }
    if (std::string error; opt.usual && !type_rewrites(opt, error)) {
        status = usage_error(error);
        return false;
    }
    if (std::string error; opt.fit && !type_fit(opt, error)) {
        status = usage_error(error);
        return false;
    }
    return true;
}
