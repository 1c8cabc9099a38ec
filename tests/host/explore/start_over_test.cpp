// Starting over: the program starts again with its settings typed again and the formulas open;
// a session with a start over, recorded, replays to the same screens and trajectory.
#include "host/explore/start_over.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/setup.h"

namespace fs = std::filesystem;

namespace {

// Drives the program headless with scripted keys that include a start over, and judges it by its
// exit status and the files it leaves. One test reads the trajectory to see which settings
// survived. Another records a session, plays the recording back and compares both sets of files
// byte for byte. The last needs no process: it asks start_over_keys directly what it would type
// for a given setup. Each test that writes files has a folder of its own.
int run(const std::string& args) {
    const std::string command =
        std::string(EULER3D_BINARY) + " --headless " + args + " >/dev/null 2>/dev/null </dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Reads in binary so that PNG files compare byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class StartOver : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart. What an
        // earlier process with the same id left is cleared first.
        dir = fs::temp_directory_path() /
              ("euler3d-start-over-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(StartOver, TheSettingsStayTheFormulasOpenAgain) {
    // Formulas fixed by f, settings changed, then a start over and other formulas.
    const std::string csv = (dir / "run.csv").string();
    // The doubled backslashes reach the program as \n, because the shell leaves text in single
    // quotes alone; the program takes each one as Enter.
    ASSERT_EQ(run("--keys 'fx\\ny\\nz\\ns3\\n0.5\\ni2\\n0\\n0\\n{StartOver}f-y\\nx\\n0\\ngqq' "
                  "--trajectory " +
                  csv),
              0);
    // The one run has the kept N, H and start, and the new formulas: (2,0,0) turns about the
    // origin, x' = -y, y' = x, in steps of 0.5.
    EXPECT_EQ(read_all(csv),
              "run,step,t,x,y,z,px,py,color\n"
              "1,0,0,2,0,0,421,174,9\n"
              "1,1,0.5,2,1,0,421,171,9\n"
              "1,2,1,1.5,2,0,419,168,9\n");
}

TEST_F(StartOver, ARecordedSessionWithAStartOverReplaysToTheSameScreens) {
    // The start over comes in four states: at the menu, 40 steps into a run of 500, with F2 still
    // to be typed, and after 1/y has faulted at y = 0. The names also serve as folder names, and
    // their spaces are why the paths are quoted.
    const struct {
        const char* name;
        const char* keys;
    } sessions[] = {
        {"at the menu", "s50\\n0.01\\nw3\\n3\\n3\\nv4\\n{StartOver}f-y\\nx\\n0\\ngqq"},
        {"during a run", "s500\\n0.01\\ng{during 40}{StartOver}fx\\n-y\\n0.1\\ngqq"},
        {"at a prompt", "fx\\n{StartOver}fy\\nx\\nz\\ngqq"},
        {"after a fault", "f1/y\\n0\\n0\\ni1\\n0\\n0\\ng{StartOver}fy\\n0-x\\n0\\ngqq"},
    };
    for (const auto& s : sessions) {
        const fs::path base = dir / s.name;
        fs::create_directories(base);
        const std::string rec = (base / "session.keys").string();
        ASSERT_EQ(run(std::string("--keys '") + s.keys + "' --record '" + rec + "' --snapshots '" +
                      (base / "a").string() + "' --trajectory '" + (base / "a.csv").string() + "'"),
                  0)
            << s.name;
        // Makes sure the replay really contains a start over, and not just the keys around it.
        EXPECT_NE(read_all(rec).find("{StartOver}"), std::string::npos) << s.name;
        ASSERT_EQ(run("--keys-file '" + rec + "' --snapshots '" + (base / "b").string() +
                      "' --trajectory '" + (base / "b.csv").string() + "'"),
                  0)
            << s.name << ": " << read_all(rec);
        EXPECT_EQ(read_all(base / "a.csv"), read_all(base / "b.csv")) << s.name;
        size_t shots = 0;
        for (const auto& e : fs::directory_iterator(base / "a")) {
            ++shots;
            // A snapshot that the replay did not make reads as empty and fails here; one that it
            // made in addition is caught by the count below.
            EXPECT_EQ(read_all(e.path()), read_all(base / "b" / e.path().filename()))
                << s.name << ": " << e.path().filename();
        }
        // An empty folder would let the loop above pass without comparing anything.
        EXPECT_GT(shots, 4u) << s.name;
        EXPECT_EQ(shots, static_cast<size_t>(std::distance(fs::directory_iterator(base / "b"),
                                                           fs::directory_iterator())))
            << s.name;
    }
}

TEST(StartOverKeys, TypeEverySettingButTheFormulas) {
    ode_setup setup{};
    setup_defaults(setup);
    // The values are awkward on purpose: a negative N, a small maximum that must be typed as 0.001
    // and not with an exponent, and a view that draws nothing but is typed all the same. Colour
    // off takes a c, as the defaults have it on.
    setup.steps = -25536;
    setup.step_h = 0.25f;
    setup.x0 = -1.5f;
    setup.max_z = 1e-3f;
    setup.view = '7';
    setup.color_on = 0;
    std::string typed;
    // Each of these keys is a single character, so its first byte is enough; Enter shows up as \r.
    for (const script_key& k : start_over_keys(setup)) typed += static_cast<char>(k.bytes[0]);
    EXPECT_EQ(typed, "s-25536\r0.25\ri-1.5\r1\r-50\rw65\r65\r0.001\rv7\rc");
}

}  // namespace
