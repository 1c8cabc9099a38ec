// --gif: the animated GIF of the last run, read back with giflib and laid frame on frame, against
// the snapshots and the trajectory of the same keys.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/gif.h"
#include "support/png_file.h"
#include "support/shell_run.h"

namespace fs = std::filesystem;

namespace {

// A GIF as a player shows it: every frame laid on the ones before (the frames leave what they
// cover in place), as 8-bit RGB, with how long each shows.
struct played_gif {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    bool loops = false;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> delays;                    // hundredths of a second
    std::vector<std::vector<uint8_t>> palette;  // the global colour map, as RGB
};

played_gif play_gif(const fs::path& path) {
    played_gif out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        out.error = GifErrorString(error);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        out.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    std::vector<uint8_t> canvas(static_cast<size_t>(out.width) * out.height * 3, 0);
    out.ok = gif->SColorMap != nullptr;
    for (int i = 0; out.ok && i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        out.palette.push_back({c.Red, c.Green, c.Blue});
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e < image.ExtensionBlockCount; ++e)
            if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
                image.ExtensionBlocks[e].ByteCount == 11 &&
                std::string(reinterpret_cast<char*>(image.ExtensionBlocks[e].Bytes), 11) ==
                    "NETSCAPE2.0")
                out.loops = true;
        GraphicsControlBlock gcb{};
        if (DGifSavedExtensionToGCB(gif, i, &gcb) != GIF_OK || gcb.DisposalMode != DISPOSE_DO_NOT)
            out.ok = false;
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr || d.Left + d.Width > out.width || d.Top + d.Height > out.height) {
            out.ok = false;
            break;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                const GifColorType c = map->Colors[index < map->ColorCount ? index : 0];
                uint8_t* p = &canvas[(static_cast<size_t>(d.Top + y) * out.width + d.Left + x) * 3];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        out.frames.push_back(canvas);
        out.delays.push_back(gcb.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return out;
}

// The rows of a trajectory file, each as its nine fields (empty ones as -1).
std::vector<std::vector<long>> trajectory_rows(const fs::path& path) {
    std::vector<std::vector<long>> rows;
    std::istringstream lines(read_file(path));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::vector<long> fields;
        std::istringstream cells(line);
        std::string cell;
        int column = 0;
        while (std::getline(cells, cell, ',')) {
            // run, step, and the pixel and its colour; t, x, y, z are not needed here.
            if (column < 2 || column > 5) fields.push_back(cell.empty() ? -1 : std::stol(cell));
            ++column;
        }
        while (fields.size() < 5) fields.push_back(-1);
        rows.push_back(fields);
    }
    return rows;
}

// The last snapshot in a folder.
fs::path last_snapshot(const fs::path& folder) {
    fs::path last;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".png" && e.path() > last) last = e.path();
    return last;
}

class Gif : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("euler3d-gif-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Gif, FramesFollowTheRunsStepsAndTheLastIsTheLastSnapshot) {
    struct rate_case {
        std::string args;  // the settings, the keys and the rate
        int every, fps;
        long steps;                 // the steps the last run takes before it ends
        std::string finished = "";  // the snapshot of the finished screen; empty: the last one
    };
    const std::vector<rate_case> cases = {
        {"--keys g", GIF_DEFAULT_EVERY, GIF_DEFAULT_FPS, 8000},
        {"--keys g --gif-rate 1000,10", 1000, 10, 8000},
        {"--steps 100 --keys g --gif-rate 7,30", 7, 30, 100},
        // Stopped by a key: the last frame is the part-way screen with "Press Enter", whose key
        // read (the second) takes the key at once, and the menu follows.
        {"--keys 'g{during 1000}x' --gif-rate 300", 300, GIF_DEFAULT_FPS, 1000, "0002.png"},
        // Two runs, the second of 50 steps: the GIF is the second one's.
        {"--keys 'g{Enter}s50\\n0.005\\ng' --gif-rate 20,50", 20, 50, 50},
        // The oblique view and its third axis, colour off.
        {"--view 4 --colour off --steps 3000 --keys g", GIF_DEFAULT_EVERY, GIF_DEFAULT_FPS, 3000},
    };
    for (const rate_case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(dir / "shots");
        const fs::path gif = dir / "run.gif", csv = dir / "run.csv";
        const command_result r =
            run_euler3d("--headless " + c.args + " --gif " + gif.string() + " --snapshots " +
                        (dir / "shots").string() + " --trajectory " + csv.string());
        ASSERT_EQ(r.status, 2) << r.output;
        const played_gif g = play_gif(gif);
        ASSERT_TRUE(g.ok) << g.error;
        EXPECT_EQ(read_file(gif).substr(0, 6), "GIF89a");
        EXPECT_EQ(g.width, 640);
        EXPECT_EQ(g.height, 350);
        EXPECT_TRUE(g.loops);
        // The screen as the run begins, a frame every `every` steps, the finished screen.
        const long step_frames = c.steps / c.every;
        ASSERT_EQ(g.frames.size(), static_cast<size_t>(step_frames + 2));
        // The frames of the steps take as long as they would at fps; the last one is held.
        long played = 0;
        for (long k = 0; k <= step_frames; ++k) played += g.delays[static_cast<size_t>(k)];
        EXPECT_EQ(played, (200 * (step_frames + 1) + c.fps) / (2 * c.fps));
        EXPECT_EQ(g.delays.back(), GIF_FINAL_HOLD_CS);

        const png_file last = read_png(c.finished.empty() ? last_snapshot(dir / "shots")
                                                          : dir / "shots" / c.finished);
        ASSERT_TRUE(last.ok);
        EXPECT_TRUE(last.rgb == g.frames.back()) << "the last frame is not the finished screen";

        // Frame k (after k * every steps) differs from frame k - 1 only where the steps between
        // them drew, and shows the pixel of the last of them in its colour.
        const std::vector<std::vector<long>> all_rows = trajectory_rows(csv);
        ASSERT_FALSE(all_rows.empty());
        std::vector<std::vector<long>> rows;
        for (const auto& row : all_rows)
            if (row[0] == all_rows.back()[0]) rows.push_back(row);
        ASSERT_GE(static_cast<long>(rows.size()), c.steps);
        const auto colour_of = [&](const std::vector<uint8_t>& frame, long x, long y) {
            const size_t i = (static_cast<size_t>(y) * 640 + x) * 3;
            return std::vector<uint8_t>(frame.begin() + i, frame.begin() + i + 3);
        };
        for (long k = 1; k <= step_frames; ++k) {
            const auto& before = g.frames[static_cast<size_t>(k - 1)];
            const auto& now = g.frames[static_cast<size_t>(k)];
            std::vector<bool> drawn(640 * 350, false);
            for (long s = (k - 1) * c.every; s < k * c.every; ++s)
                if (rows[s][2] >= 0) drawn[rows[s][3] * 640 + rows[s][2]] = true;
            for (long p = 0; p < 640 * 350; ++p)
                if (!drawn[p] &&
                    colour_of(before, p % 640, p / 640) != colour_of(now, p % 640, p / 640))
                    ADD_FAILURE() << "frame " << k << " changed pixel " << p % 640 << "," << p / 640
                                  << ", which no step of its stretch drew";
            const std::vector<long>& last_step = rows[k * c.every - 1];
            if (last_step[2] >= 0) {
                ASSERT_LT(last_step[4], static_cast<long>(g.palette.size()));
                EXPECT_EQ(colour_of(now, last_step[2], last_step[3]), g.palette[last_step[4]])
                    << "frame " << k << " does not show its last step";
            }
        }
    }
}

TEST_F(Gif, WithoutARunTheGifIsTheLastScreen) {
    // The menu in text mode, when the script runs out there; the blank screen after quit.
    for (const std::string keys : {"c", "q", "t{Enter}"}) {
        SCOPED_TRACE(keys);
        fs::remove_all(dir / "shots");
        const fs::path gif = dir / "screen.gif";
        const command_result r =
            run_euler3d("--headless --keys '" + keys + "' --gif " + gif.string() + " --snapshots " +
                        (dir / "shots").string());
        ASSERT_TRUE(r.status == 0 || r.status == 2) << r.output;
        const played_gif g = play_gif(gif);
        ASSERT_TRUE(g.ok) << g.error;
        ASSERT_EQ(g.frames.size(), 1u);
        const png_file last = read_png(last_snapshot(dir / "shots"));
        ASSERT_TRUE(last.ok);
        EXPECT_TRUE(last.rgb == g.frames[0]);
    }
}

TEST_F(Gif, RefusedCommandLinesMakeNoFile) {
    fs::create_directories(dir / "shots");
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "keys.txt") << "g";
    const std::string d = dir.string();
    struct refusal {
        std::string args;
        int status;
        std::string message;
    };
    const std::vector<refusal> cases = {
        {"--gif-rate 10 --keys g", 64, "--gif-rate needs --gif"},
        {"--gif", 64, "--gif needs a file"},
        {"--gif ''", 64, "--gif needs a file"},
        {"--gif " + d + "/a.gif --gif " + d + "/b.gif", 64, "give --gif only once"},
        {"--gif " + d + "/a.gif --gif-rate 10 --gif-rate 20", 64, "give --gif-rate only once"},
        {"--gif " + d + "/a.gif --gif-rate 0", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/a.gif --gif-rate 32768", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/a.gif --gif-rate 10,0", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/a.gif --gif-rate 10,51", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/a.gif --gif-rate 10,", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/a.gif --gif-rate -5", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/a.gif --gif-rate x", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/a.gif --gif-rate", 64, GIF_RATE_ERROR},
        {"--gif " + d + "/keys.txt --keys-file " + d + "/keys.txt", 64,
         "--gif " + d + "/keys.txt is the keys file"},
        {"--gif " + d + "/shots/a.gif --snapshots " + d + "/shots --keys g", 64,
         "lies in the snapshot folder"},
        {"--gif " + d + "/a.gif --trajectory " + d + "/a.gif --keys g", 64,
         "--gif and --trajectory name the same file"},
        {"--gif " + d + "/a.gif --record " + d + "/./a.gif --keys g", 64,
         "--gif and --record name the same file"},
        {"--gif " + d + "/folder --keys g", 73,
         "cannot write the GIF file " + d + "/folder: Is a directory"},
        {"--gif " + d + "/none/a.gif --keys g", 73,
         "cannot write the GIF file " + d + "/none/a.gif: No such file or directory"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.args);
        const command_result r = run_euler3d("--headless " + c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "a.gif"));
        EXPECT_FALSE(fs::exists(dir / "b.gif"));
        EXPECT_FALSE(fs::exists(dir / "shots" / "a.gif"));
        EXPECT_EQ(read_file(dir / "keys.txt"), "g");
        EXPECT_TRUE(fs::is_directory(dir / "folder"));
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
    }
}

TEST_F(Gif, AFullDiskLeavesNoFileAndEndsWith73) {
    fs::create_directories(dir / "disk");
    const std::string disk = (dir / "disk").string(), out = dir.string();
    // Room for the trajectory's first rows and no more: the GIF, written at the end, does not
    // fit, and nothing of it stays, not even its temporary file.
    const command_result r = run_shell(
        "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=8k tmpfs " + disk +
        " 2>/dev/null || exit 77; " + EULER3D_BINARY + " --headless --keys g --gif " + disk +
        "/run.gif 2>" + out + "/stderr; echo $? >" + out + "/status; ls -A " + disk + " >" + out +
        "/left' </dev/null 2>&1");
    if (r.status == 77 || r.output.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << r.output;
    EXPECT_EQ(read_file(dir / "status"), "73\n") << r.output;
    EXPECT_EQ(read_file(dir / "stderr"),
              "euler3d: cannot write the GIF file " + disk + "/run.gif: No space left on device\n");
    EXPECT_EQ(read_file(dir / "left"), "");
}

TEST_F(Gif, AFatalSignalLeavesNoFile) {
    // A paced run of 32767 steps, ended by SIGTERM part-way: the GIF is written only at a
    // normal end, and nothing of it (nor a temporary file) stays.
    const fs::path gif = dir / "run.gif";
    const command_result r =
        run_shell(std::string("sh -c '") + EULER3D_BINARY +
                  " --headless --pace 4000 --steps 32767 --keys g --gif " + gif.string() +
                  " & sleep 0.5; kill -TERM $!; wait $!; " + "echo $?' </dev/null 2>&1");
    // The shell may say "Terminated" first.
    EXPECT_TRUE(r.output.ends_with("143\n")) << r.output;
    EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
}

TEST(GifRate, ReadsStepsAndFramesASecond) {
    struct rate_case {
        std::string text;
        bool ok;
        int every, fps;
    };
    const std::vector<rate_case> cases = {
        {"1", true, 1, GIF_DEFAULT_FPS},
        {"32767", true, 32767, GIF_DEFAULT_FPS},
        {"160,25", true, 160, 25},
        {"5,1", true, 5, 1},
        {"5,50", true, 5, 50},
        {"05,07", true, 5, 7},
        {"0", false, 0, 0},
        {"32768", false, 0, 0},
        {"100000", false, 0, 0},
        {"5,51", false, 0, 0},
        {"5,0", false, 0, 0},
        {",5", false, 0, 0},
        {"5,", false, 0, 0},
        {"5,5,5", false, 0, 0},
        {"+5", false, 0, 0},
        {"5 ", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const rate_case& c : cases) {
        gif_rate rate{-1, -1};
        EXPECT_EQ(parse_gif_rate(c.text, rate), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rate.every, c.every) << c.text;
            EXPECT_EQ(rate.fps, c.fps) << c.text;
        } else {
            EXPECT_EQ(rate.every, -1) << c.text;  // untouched
        }
    }
}

}  // namespace
