// Snapshot files: the PNG picture read back with libpng, the text dump, and failures that
// leave no file behind.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/endings.h"
#include "host/headless/headless.h"
#include "host/sharp_scale.h"
#include "host/snapshot.h"
#include "machine/display.h"
#include "support/png_file.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a reset display and a new temporary folder of its own, so a check of the whole
// folder listing can prove that no temporary file was left beside the expected ones.
class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        // mkdtemp overwrites the six X in place, so the template has to be a writable string;
        // afterwards tmpl holds the real folder name.
        std::string tmpl = (fs::temp_directory_path() / "euler3d-snapshot-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        display_reset();
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The iterator gives entries in no fixed order, so the names are sorted before tests compare
    // them with literal lists. Names starting with a dot are included.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// Reads in binary so that PNG bytes compare exactly. A file that can't be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::array<uint8_t, 3> at(const png_file& f, int x, int y) {
    return f.at(x, y);
}

TEST_F(SnapshotTest, PngHoldsTheRenderedGraphicsScreen) {
    gfx_set_mode(MODE_GRAPHICS);
    int32_t pal[16] = {};
    pal[2] = 0x002A0000;  // blue 42
    // Palette values hold blue in bits 16 to 23, green in 8 to 15 and red in 0 to 7, each from 0
    // to 63. Here red 0x11 is 17 and decodes to 69, while green and blue 0x3F decode to 255; blue
    // 42 above decodes to 170.
    pal[6] = 0x003F3F11;
    gfx_remap_palette(pal);
    gfx_set_color(2);
    // Both corners belong to the rectangle: pixel 109,59 is expected in blue and 110,59 in black.
    gfx_rectangle(GFX_FILL, 100, 50, 109, 59);
    gfx_set_color(6);
    // The last pixel of the 640 by 350 screen, which shows up a picture cut short or shifted.
    gfx_set_pixel(639, 349);

    std::string error;
    const fs::path path = dir / "0001.png";
    ASSERT_TRUE(write_png_snapshot(display(), path, error)) << error;
    EXPECT_EQ(files(), std::vector<std::string>{"0001.png"}) << "no temporary file stays";
    const png_file f = read_png(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.width, 640u);
    EXPECT_EQ(f.height, 350u);
    EXPECT_NE(f.format & PNG_FORMAT_FLAG_COLORMAP, 0u) << "indexed colour";
    EXPECT_EQ(at(f, 0, 0), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(f, 100, 50), (std::array<uint8_t, 3>{0, 0, 170}));
    EXPECT_EQ(at(f, 109, 59), (std::array<uint8_t, 3>{0, 0, 170}));
    EXPECT_EQ(at(f, 110, 59), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(at(f, 639, 349), (std::array<uint8_t, 3>{69, 255, 255}));

    std::vector<uint8_t> rendered(SCREEN_W * SCREEN_H * 3);
    display_render_rgb(display(), rendered.data());
    EXPECT_TRUE(f.rgb == rendered) << "the whole picture matches the rendering";
}

TEST_F(SnapshotTest, PngOfTheTextScreenAndOverwritingAnOldFile) {
    const fs::path path = dir / "text.png";
    { std::ofstream(path) << "old content"; }
    // Background 1 fills the text screen with blue, so the middle pixel differs from both a black
    // picture and the old content.
    gfx_set_background(1);
    gfx_clear(0);
    std::string error;
    ASSERT_TRUE(write_png_snapshot(display(), path, error)) << error;
    const png_file f = read_png(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(at(f, 320, 175), (std::array<uint8_t, 3>{0, 0, 170}));
    EXPECT_EQ(files(), std::vector<std::string>{"text.png"});
}

TEST_F(SnapshotTest, AnUnchangedScreenGivesTheSameFileAndAnyChangeANewOne) {
    // The writer reuses the last file's bytes for an unchanged screen: each change (a pixel,
    // a palette entry, a text cell, the mode), even one made behind the display's back, must
    // still show in the next file.
    gfx_set_mode(MODE_GRAPHICS);
    gfx_set_pixel(10, 10);
    std::string error;
    // The order matters: index 9 is on the screen when its palette entry changes, and the cells
    // are changed after the switch to text mode, where they are what the screen shows. The
    // attribute comes after the character, so it recolours a visible letter. Writing to display()
    // directly bypasses the gfx calls, so a writer that relied on those to notice changes would
    // fail here.
    const std::function<void()> changes[] = {
        [] { display().pixels[200][300] = 9; }, [] { display().palette[9] = 0x00112233; },
        [] { display().pixels[200][300] = 0; }, [] { gfx_set_mode(MODE_TEXT); },
        [] { display().cells[3][4].ch = 'A'; }, [] { display().cells[3][4].attr = 0x1E; },
    };
    // One snapshot of the screen as it stands, checked against the screen's own rendering.
    const auto shot = [&](const std::string& name) {
        const fs::path path = dir / name;
        EXPECT_TRUE(write_png_snapshot(display(), path, error)) << error;
        const png_file f = read_png(path);
        std::vector<uint8_t> rgb(SCREEN_W * SCREEN_H * 3);
        display_render_rgb(display(), rgb.data());
        EXPECT_TRUE(f.ok && f.rgb == rgb) << name << " shows the screen as it is";
        // The raw bytes go back to the caller, because equal pixels alone would not show that an
        // unchanged screen gives an identical file.
        return slurp(path);
    };
    std::string previous = shot("first.png");
    EXPECT_EQ(shot("again.png"), previous) << "an unchanged screen, the same file";
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        changes[i]();
        // Compared with the shot just before it, so a stale reuse of the last file's bytes fails
        // at the very change that was missed.
        const std::string bytes = shot("shot" + std::to_string(i) + ".png");
        EXPECT_NE(bytes, previous);
        previous = bytes;
    }
    EXPECT_EQ(shot("last.png"), previous);
}

TEST_F(SnapshotTest, FailuresNameThePathAndLeaveNoFile) {
    // A folder standing at the target path lets the writer get further than a missing parent does:
    // a temporary file can be made beside it, and the failure comes when the name is taken.
    fs::create_directory(dir / "taken");
    const struct {
        const char* name;
        fs::path path;
        const char* reason;
    } cases[] = {
        {"missing folder", dir / "no-such-folder" / "0001.png", "No such file or directory"},
        {"path is a folder", dir / "taken", "Is a directory"},
    };
    for (const auto& c : cases)
        for (bool png : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (png ? " (png)" : " (text)"));
            std::string error;
            const bool ok = png ? write_png_snapshot(display(), c.path, error)
                                : write_text_snapshot(display(), c.path, error);
            EXPECT_FALSE(ok);
            // The message has to carry both the full path and the system's text for the error,
            // since one without the other does not tell the user what to mend.
            EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_EQ(files(), std::vector<std::string>{"taken"}) << "nothing left behind";
        }
}

TEST_F(SnapshotTest, TheProbeOfAFolderSaysWhetherFilesCanBeMadeInItAndLeavesNothing) {
    // The stream is a temporary, closed at the end of this statement, so the file exists with its
    // content before the first probe.
    std::ofstream(dir / "a-file") << "x";
    const struct {
        const char* name;
        fs::path folder;
        int err;
    } cases[] = {
        {"writable folder", dir, 0},
        {"missing folder", dir / "no-such-folder", ENOENT},
        {"a file, not a folder", dir / "a-file", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is an errno value, with 0 for success: ENOENT for the missing folder, ENOTDIR
        // for the plain file.
        EXPECT_EQ(probe_folder(c.folder.string()), c.err);
        EXPECT_EQ(files(), std::vector<std::string>{"a-file"}) << "nothing left behind";
    }
}

// The header and palette of a PNG file, read from its chunks.
struct png_chunks {
    // Set on reaching IEND and nowhere else, so a truncated file, or one without a PNG signature,
    // stays false.
    bool ok = false;
    uint32_t width = 0, height = 0;
    // -1 is no PNG colour type, whereas 0 would mean greyscale; a header that was not read can't
    // pass for a real one.
    int bit_depth = 0, color_type = -1;
    size_t palette_entries = 0;
};

// Goes through uint8_t because a plain char may be signed and a byte above 127 would smear ones
// over the higher bits. The bytes 00 00 02 80 give 640. The caller makes sure that four bytes are
// there.
uint32_t be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 |
           static_cast<uint8_t>(s[at + 3]);
}

// Walks the chunks after the 8-byte signature. Each is a 4-byte length, a 4-byte type, the data
// and a 4-byte checksum, which is skipped unchecked; decoding the pixels is left to read_png.
png_chunks read_chunks(const fs::path& path) {
    png_chunks c;
    const std::string s = slurp(path);
    // 33 bytes are the signature (8) and a complete IHDR chunk (4 + 4 + 13 + 4), the least that
    // can hold the fields read below.
    if (s.size() < 33 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return c;
    for (size_t at = 8; at + 8 <= s.size();) {
        const uint32_t length = be32(s, at);
        const std::string type = s.substr(at + 4, 4);
        // The 12 counts the length, type and checksum around the data. A chunk that claims more
        // than the file holds ends the walk with ok still false.
        if (at + 12 + length > s.size()) return c;
        if (type == "IHDR") {
            // The data starts 8 bytes into the chunk: width at 8, height at 12, then one byte each
            // for bit depth at 16 and colour type at 17.
            c.width = be32(s, at + 8);
            c.height = be32(s, at + 12);
            c.bit_depth = static_cast<uint8_t>(s[at + 16]);
            c.color_type = static_cast<uint8_t>(s[at + 17]);
        } else if (type == "PLTE") {
            // An entry is three bytes, so a full 16-colour palette has a length of 48.
            c.palette_entries = length / 3;
        } else if (type == "IEND") {
            c.ok = true;
            return c;
        }
        at += 12 + length;
    }
    return c;
}

// The reference for the picture tests: the colours the display itself renders, three bytes a
// pixel, row after row.
std::vector<uint8_t> rendered(const display_state& d) {
    std::vector<uint8_t> rgb(SCREEN_W * SCREEN_H * 3);
    display_render_rgb(d, rgb.data());
    return rgb;
}

// Screens whose snapshots must decode to the colours the screen shows.
struct screen_case {
    const char* name;
    // A function rather than a finished state, so the screen is built when its test runs and not
    // while the tests are being registered.
    display_state (*make)();
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// screen_case; otherwise failures would print the raw bytes of the struct.
void PrintTo(const screen_case& c, std::ostream* os) {
    *os << c.name;
}

display_state menu_screen() {
    return run_program("q").snapshots.at(0);
}
display_state default_plot() {
    return run_program("g").last();
}
// The equations x' = y, y' = 0-x from (50,0,0) go round a circle of radius 50, and 1257 steps of
// .005 make 6.285, just over one full turn of 2 pi. The lone c switches colour off before g plots.
display_state circle_plot_without_colour() {
    return run_program("fy\\n0-x\\n0\\ni50\\n0\\n0\\ncs1257\\n.005\\ng").last();
}
// Every foreground on every background, and every character.
display_state all_text_colours() {
    display_reset();
    // The 2000 cells run through the 256 character codes several times. The attributes cover all
    // 128 values from 0 to 127: row 0 gives 0 to 79 and row 7 goes from 49 on past 127. The mask
    // keeps bit 7 clear.
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int col = 0; col < TEXT_COLS; ++col)
            display().cells[row][col] = {static_cast<uint8_t>(row * TEXT_COLS + col),
                                         static_cast<uint8_t>((row * 7 + col) & 0x7F)};
    return display();
}
// A graphics palette with repeated entries and every index in use.
display_state repeated_palette() {
    display_reset();
    gfx_set_mode(MODE_GRAPHICS);
    int32_t pal[16];
    // Entries 0, 3, 6, 9, 12 and 15 are the same blue. The others scale with the index and stay
    // within 63 a component: entry 14 is 14, 28 and 42.
    for (int i = 0; i < 16; ++i) pal[i] = i % 3 == 0 ? 0x003F0000 : 0x00010203 * i;
    gfx_remap_palette(pal);
    for (int i = 0; i < 16; ++i) {
        gfx_set_color(static_cast<int16_t>(i));
        // Each bar fills 39 of its 40 columns; the last column of each stays at index 0, which
        // shares its colour with five of the bars.
        gfx_rectangle(GFX_FILL, static_cast<int16_t>(i * 40), 0, static_cast<int16_t>(i * 40 + 38),
                      349);
    }
    return display();
}

// Joins the temporary folder of SnapshotTest with a screen_case parameter, so the one test body
// runs once for each screen.
class SnapshotColours : public SnapshotTest, public ::testing::WithParamInterface<screen_case> {};

TEST_P(SnapshotColours, IndexedPngDecodesToTheRenderedScreen) {
    const display_state d = GetParam().make();
    const fs::path path = dir / "shot.png";
    std::string error;
    ASSERT_TRUE(write_png_snapshot(d, path, error)) << error;
    const png_chunks c = read_chunks(path);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(c.bit_depth, 4);
    // Expected for the repeated palette too: equal colours keep their separate entries, so a
    // pixel's index can be stored as it is.
    EXPECT_EQ(c.palette_entries, 16u);
    const png_file f = read_png(path);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.width, 640u);
    ASSERT_EQ(f.height, 350u);
    EXPECT_TRUE(f.rgb == rendered(d)) << "every pixel has the colour the screen shows";
    // The same picture as the former true-colour writer gave.
    ASSERT_TRUE(write_png_truecolor_snapshot(d, dir / "former.png", error)) << error;
    EXPECT_TRUE(read_png(dir / "former.png").rgb == f.rgb);
}

// The last argument names the tests after the cases; GoogleTest accepts letters and digits there
// but no spaces, which is why the case names are run together.
INSTANTIATE_TEST_SUITE_P(
    Screens, SnapshotColours,
    ::testing::Values(screen_case{"Menu", menu_screen}, screen_case{"DefaultPlot", default_plot},
                      screen_case{"CirclePlotWithoutColour", circle_plot_without_colour},
                      screen_case{"AllTextColours", all_text_colours},
                      screen_case{"RepeatedPalette", repeated_palette}),
    [](const ::testing::TestParamInfo<screen_case>& info) { return info.param.name; });

// What the window's sharp scaler makes of the screen, as 8-bit RGB.
std::vector<uint8_t> sharply_scaled(const display_state& d, int width, int height) {
    const std::vector<uint8_t> rgb = rendered(d);
    std::vector<uint32_t> src(SCREEN_W * SCREEN_H);
    // The scaler works on one 32-bit word a pixel: opaque alpha on top, then red, green and blue.
    // The loop at the end takes the words apart again and drops the alpha.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = 0xFF000000u | uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 |
                 rgb[i * 3 + 2];
    sharp_scaler scaler;
    scaler.resize(SCREEN_W, SCREEN_H, width, height);
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    int first = 0, last = 0;
    scaler.scale(src.data(), nullptr, out.data(), width, first, last);
    std::vector<uint8_t> bytes;
    for (const uint32_t p : out) {
        bytes.push_back(static_cast<uint8_t>(p >> 16));
        bytes.push_back(static_cast<uint8_t>(p >> 8));
        bytes.push_back(static_cast<uint8_t>(p));
    }
    return bytes;
}

// The packing of graphics pixels two a byte: the SSE2 form where the processor has it against
// the plain form, on rows of every byte value (only the low 4 bits count) and of lengths that
// leave a remainder after the 32-pixel blocks.
TEST(SnapshotPacking, PixelRowsPackTheSameInBothForms) {
    // Worked by hand: 0x01 and 0x0F pack to 0x1F, the left pixel in the high half; 0xF3 and 0x2A
    // lose their upper bits and pack to 0x3A.
    const uint8_t known[4] = {0x01, 0x0F, 0xF3, 0x2A};
    uint8_t packed[2] = {0, 0};
    pack_pixel_row_plain(known, 4, packed);
    EXPECT_EQ(packed[0], 0x1F);
    EXPECT_EQ(packed[1], 0x3A);
    std::vector<uint8_t> row(SCREEN_W);
    // A fixed seed makes the rows the same on every run, so a failure can be repeated. Even rounds
    // use whole bytes, odd rounds stay within 0 to 15.
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& p : row) {
            seed = seed * 1664525u + 1013904223u;
            p = round % 2 == 0 ? static_cast<uint8_t>(seed >> 24)
                               : static_cast<uint8_t>(seed >> 28);
        }
        // All counts are even, as two pixels share a byte. 640 and 32 are whole blocks of 32; 34
        // and 94 leave 2 and 30 pixels over; 2 and 0 never fill a block.
        for (const int count : {SCREEN_W, 32, 34, 2, 0, 94}) {
            // The 0xEE filling and the comparison of the whole buffers show when one form writes
            // beyond count / 2 bytes and the other does not.
            std::vector<uint8_t> fast(SCREEN_W / 2, 0xEE), plain(SCREEN_W / 2, 0xEE);
            pack_pixel_row(row.data(), count, fast.data());
            pack_pixel_row_plain(row.data(), count, plain.data());
            ASSERT_EQ(fast, plain) << "count " << count;
            // Checks the packing against its definition as well, since two forms with the same
            // mistake would still agree.
            for (int x = 0; x < count; x += 2)
                ASSERT_EQ(plain[x / 2], ((row[x] & 15) << 4) | (row[x + 1] & 15));
        }
    }
}

TEST_F(SnapshotTest, ScaledPngIsTheSharplyScaledScreen) {
    const display_state d = default_plot();
    // Whole multiples of 640 by 350 fill the picture: 1280x700 is 2 by 2, 1280x1050 is 2 by 3.
    // Other sizes hold the largest 4:3 screen, rounded down and centred: 1920x1080 gives 1440 wide
    // with (1920 - 1440) / 2 = 240 black columns at the left, and 1281x700 gives 933 wide,
    // starting at 174. In 641x481 the one spare row falls at the bottom.
    const struct {
        int width, height;
        int color_type;  // blended edges need true colour; whole factors stay indexed
        int x, y, w, h;  // where the screen is, black around it
    } sizes[] = {{1280, 960, PNG_COLOR_TYPE_RGB, 0, 0, 1280, 960},
                 {1280, 700, PNG_COLOR_TYPE_PALETTE, 0, 0, 1280, 700},
                 {1280, 1050, PNG_COLOR_TYPE_PALETTE, 0, 0, 1280, 1050},
                 {641, 481, PNG_COLOR_TYPE_RGB, 0, 0, 641, 480},
                 {320, 240, PNG_COLOR_TYPE_RGB, 0, 0, 320, 240},
                 {1920, 1080, PNG_COLOR_TYPE_RGB, 240, 0, 1440, 1080},
                 {1000, 1000, PNG_COLOR_TYPE_RGB, 0, 125, 1000, 750},
                 {1281, 700, PNG_COLOR_TYPE_RGB, 174, 0, 933, 700}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const fs::path path = dir / "scaled.png";
        std::string error;
        ASSERT_TRUE(write_png_snapshot(d, size.width, size.height, path, error)) << error;
        EXPECT_EQ(read_chunks(path).color_type, size.color_type);
        const png_file f = read_png(path);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.width, static_cast<uint32_t>(size.width));
        EXPECT_EQ(f.height, static_cast<uint32_t>(size.height));
        const std::vector<uint8_t> screen = sharply_scaled(d, size.w, size.h);
        // Starts all black, so the borders are compared along with the screen copied into it row
        // by row.
        std::vector<uint8_t> want(static_cast<size_t>(size.width) * size.height * 3, 0);
        for (int y = 0; y < size.h; ++y)
            std::copy_n(&screen[static_cast<size_t>(y) * size.w * 3], size.w * 3,
                        &want[(static_cast<size_t>(y + size.y) * size.width + size.x) * 3]);
        EXPECT_TRUE(f.rgb == want);
    }
    // The screen's own size is the plain snapshot.
    std::string error;
    ASSERT_TRUE(write_png_snapshot(d, 640, 350, dir / "own.png", error)) << error;
    ASSERT_TRUE(write_png_snapshot(d, dir / "plain.png", error)) << error;
    // Compares bytes and not only pixels: asking for 640x350 must take the same path as giving no
    // size, without 4:3 fitting.
    EXPECT_EQ(slurp(dir / "own.png"), slurp(dir / "plain.png"));
}

TEST_F(SnapshotTest, AScaledSizeOutOfRangeIsRefusedAndLeavesNoFile) {
    // One bad side is enough for a refusal, whichever it is: zero, negative, or one above the
    // limit.
    for (const auto& [w, h] :
         {std::pair{0, 960}, std::pair{1280, -1}, std::pair{SNAPSHOT_MAX_SIDE + 1, 960}}) {
        std::string error;
        EXPECT_FALSE(write_png_snapshot(display(), w, h, dir / "big.png", error)) << w << "x" << h;
        EXPECT_NE(error.find("size"), std::string::npos) << error;
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(SnapshotTest, AFatalSignalWhileAFileIsWrittenRemovesItsTemporaryFile) {
    // qemu-user does not deliver a signal that its handler raises again (it spins instead).
    if (std::getenv("EULER3D_EMULATED") != nullptr)
        GTEST_SKIP() << "a signal raised again in its handler is not delivered under the emulator";
    // Not to dump a core for each of those whose default does.
    rlimit no_core{0, 0};
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    setrlimit(RLIMIT_CORE, &no_core);
    // What makes a temporary file: the two snapshots, and the probe of a snapshot folder.
    enum class maker { png, text, probe };
    const std::pair<maker, const char*> makers[] = {
        {maker::png, "png"}, {maker::text, "text"}, {maker::probe, "probe"}};
    for (const int sig : endings_fatal_signals())
        for (const auto& [made_by, what] : makers) {
            SCOPED_TRACE("signal " + std::to_string(sig) + " (" + what + ")");
            // Every combination needs a process of its own, because the signal is meant to kill
            // it.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A signal the test runner ignores would stay ignored.
                struct sigaction old {};
                sigaction(sig, nullptr, &old);
                // Has to come before endings_install, since setting the default action afterwards
                // would throw away an installed handler.
                if (old.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
                endings_install();
                // The hook's lambda captures nothing, so the signal number must live in static
                // storage to be reachable from it.
                static int the_signal;
                the_signal = sig;
                // Raising from inside the hook puts the signal at a fixed point of the write, with
                // no timing involved.
                snapshot_temp_hook = [](const char*) { raise(the_signal); };
                std::string error;
                const fs::path path = dir / "0001.png";
                switch (made_by) {
                    case maker::png:
                        write_png_snapshot(display(), path, error);
                        break;
                    case maker::text:
                        write_text_snapshot(display(), path, error);
                        break;
                    case maker::probe:
                        probe_folder(dir.string());
                        break;
                }
                // _exit skips the exit handlers and buffers copied from the test runner. Should
                // the child get here, its normal exit fails the WIFSIGNALED check in the parent.
                _exit(0);  // not reached: the signal ends the child
            }
            int raw = 0;
            ASSERT_EQ(waitpid(child, &raw, 0), child);
            // A handler that cleaned up and then called exit would fail here: the process must
            // really die of the signal, so that its parent sees the true cause.
            EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << "ended by the signal: " << raw;
            // The streamed message is evaluated on failure alone, when the list has at least one
            // name, so front() is not called on an empty one.
            EXPECT_TRUE(files().empty()) << files().front();
        }
    setrlimit(RLIMIT_CORE, &core);
}

// Code points of a UTF-8 string (the dump is known to be valid UTF-8).
size_t code_points(const std::string& s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are left out, so the three bytes E2 94 82 of a
    // vertical line count as one.
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

TEST_F(SnapshotTest, TextDumpIs25RowsOf80CharactersInUtf8) {
    gfx_text_position(1, 1);
    gfx_out_text("Hello");
    // Text positions count from 1 and cells and rows from 0, so row 3, column 79 is rows[2] after
    // 78 blanks.
    gfx_text_position(3, 79);
    gfx_out_text("\xB3\xC4\xDB");   // wraps: the last one starts row 4
    display().cells[10][0].ch = 0;  // NUL shows as a blank
    // Low codes must come out as their code page 437 glyphs and not as control characters: 1 is
    // the smiling face U+263A.
    display().cells[10][1].ch = 0x01;
    const std::string dump = text_dump(display());

    std::vector<std::string> rows;
    std::istringstream in(dump);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    // ASSERT, because the checks below index up to rows[24]. getline makes no extra row of the
    // final line feed, which the next line checks for itself.
    ASSERT_EQ(rows.size(), 25u);
    ASSERT_EQ(dump.back(), '\n');
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(code_points(rows[r]), 80u) << r;
    EXPECT_EQ(rows[0], "Hello" + std::string(75, ' '));
    EXPECT_EQ(rows[2], std::string(78, ' ') + "\u2502\u2500");
    EXPECT_EQ(rows[3], "\u2588" + std::string(79, ' '));
    EXPECT_EQ(rows[10], " \u263A" + std::string(78, ' '));
    EXPECT_EQ(rows[24], std::string(80, ' '));
}

TEST_F(SnapshotTest, TextSnapshotFileHoldsTheDump) {
    gfx_text_position(25, 1);
    gfx_out_text("bottom \x8E");
    const fs::path path = dir / "0001.txt";
    std::string error;
    ASSERT_TRUE(write_text_snapshot(display(), path, error)) << error;
    EXPECT_EQ(slurp(path), text_dump(display()));
    // Comparing with text_dump alone would miss a mistake common to both; this pins down that code
    // 0x8E is written as the UTF-8 form of U+00C4.
    EXPECT_NE(slurp(path).find("bottom \u00C4"), std::string::npos);
    EXPECT_EQ(files(), std::vector<std::string>{"0001.txt"});
}

}  // namespace
