// Snapshot files: the PNG picture read back with libpng, the text dump, and failures that
// leave no file behind.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/headless/headless.h"

namespace fs = std::filesystem;

namespace {

// Each test draws through the gfx calls into the one shared display, writes a snapshot of it into
// a temporary folder, and then checks the file's contents and the folder's listing. The fixture
// resets the display before and after, so no colours or text pass from one test to the next, and
// gives each test an empty folder of its own that goes away with everything in it. PNG files come
// back through read_png and at, text files through slurp, and files lists whatever a write left
// behind.
class SnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        // mkdtemp overwrites the six X's in place, so the template must be a writable string; dir
        // takes the name only after that call has succeeded.
        std::string tmpl = (fs::temp_directory_path() / "euler3d-snapshot-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        display_reset();
        // With an error_code, a removal that fails is not thrown out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Directory order is unspecified, so the names are sorted. Tests compare the whole list, which
    // makes a forgotten temporary file fail them too.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// ok stays false unless both the header and the pixels were read. format is the file's own format,
// not the RGB it is converted to.
struct png_file {
    bool ok = false;
    uint32_t width = 0, height = 0, format = 0;
    std::vector<uint8_t> rgb;
};

png_file read_png(const fs::path& path) {
    png_file f;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return f;
    f.width = image.width;
    f.height = image.height;
    // Must be saved before the next line replaces it with the format wanted for the output.
    f.format = image.format;
    image.format = PNG_FORMAT_RGB;
    // The size macro uses the width, the height and the format just set: three bytes a pixel, rows
    // packed without padding.
    f.rgb.resize(PNG_IMAGE_SIZE(image));
    f.ok = png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return f;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::array<uint8_t, 3> at(const png_file& f, int x, int y) {
    // For pixel (100, 50) of a 640-wide picture this is (50 * 640 + 100) * 3 = 96300. There is no
    // range check, so x and y must lie inside the picture.
    const size_t i = (static_cast<size_t>(y) * f.width + x) * 3;
    return {f.rgb[i], f.rgb[i + 1], f.rgb[i + 2]};
}

TEST_F(SnapshotTest, PngHoldsTheRenderedGraphicsScreen) {
    gfx_set_mode(MODE_GRAPHICS);
    int32_t pal[16] = {};
    // Red is the low byte, then green, then blue, each from 0 to 63. The picture holds them scaled
    // to 255: 42 becomes 170, and the red 17 of entry 6 becomes 69.
    pal[2] = 0x002A0000;  // blue 42
    pal[6] = 0x003F3F11;
    gfx_remap_palette(pal);
    gfx_set_color(2);
    // Both corners belong to the rectangle: (109, 59) is filled below and (110, 59) is still
    // black.
    gfx_rectangle(GFX_FILL, 100, 50, 109, 59);
    gfx_set_color(6);
    gfx_set_pixel(639, 349);

    std::string error;
    const fs::path path = dir / "0001.png";
    ASSERT_TRUE(write_png_snapshot(display(), path, error)) << error;
    EXPECT_EQ(files(), std::vector<std::string>{"0001.png"}) << "no temporary file stays";
    const png_file f = read_png(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.width, 640u);
    EXPECT_EQ(f.height, 350u);
    EXPECT_EQ(f.format, static_cast<uint32_t>(PNG_FORMAT_RGB)) << "8-bit RGB, no alpha";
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
    gfx_set_background(1);
    gfx_clear(0);
    std::string error;
    ASSERT_TRUE(write_png_snapshot(display(), path, error)) << error;
    const png_file f = read_png(path);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(at(f, 320, 175), (std::array<uint8_t, 3>{0, 0, 170}));
    EXPECT_EQ(files(), std::vector<std::string>{"text.png"});
}

TEST_F(SnapshotTest, FailuresNameThePathAndLeaveNoFile) {
    // This folder is part of the setup, so it is the one name the listing may show after each
    // failed write.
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
            EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            EXPECT_EQ(files(), std::vector<std::string>{"taken"}) << "nothing left behind";
        }
}

// Code points of a UTF-8 string (the dump is known to be valid UTF-8).
size_t code_points(const std::string& s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped. The three bytes E2 94 82 of
    // U+2502 therefore count as one.
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

TEST_F(SnapshotTest, TextDumpIs25RowsOf80CharactersInUtf8) {
    gfx_text_position(1, 1);
    gfx_out_text("Hello");
    // Positions count from 1 while cells and rows count from 0, so only columns 79 and 80 of
    // rows[2] are left for the three characters.
    gfx_text_position(3, 79);
    gfx_out_text("\xB3\xC4\xDB");   // wraps: the last one starts row 4
    display().cells[10][0].ch = 0;  // NUL shows as a blank
    display().cells[10][1].ch = 0x01;
    const std::string dump = text_dump(display());

    std::vector<std::string> rows;
    std::istringstream in(dump);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 25u);
    // getline gives the same 25 rows with or without a final newline, so the newline needs its own
    // check.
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
    // Byte 0x8E is U+00C4 in code page 437, which the file must hold as UTF-8.
    gfx_out_text("bottom \x8E");
    const fs::path path = dir / "0001.txt";
    std::string error;
    ASSERT_TRUE(write_text_snapshot(display(), path, error)) << error;
    EXPECT_EQ(slurp(path), text_dump(display()));
    EXPECT_NE(slurp(path).find("bottom \u00C4"), std::string::npos);
    EXPECT_EQ(files(), std::vector<std::string>{"0001.txt"});
}

}  // namespace
