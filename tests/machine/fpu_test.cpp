// The floating-point faults with their messages and statuses, the float32 overflow boundary of
// a "%f" read, the ending of the program, and the heap's counters and limit.
#include "machine/fpu.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/extended.h"
#include "machine/heap.h"
#include "machine/process.h"
#include "support/program_run.h"

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

struct recording_backend : backend {
    std::string stderr_seen;
    int shutdowns = 0;
    int shutdown_status = -1;
    std::function<void()> on_shutdown;
    void wait_input(input_wait) override {}
    void poll_input() override {}
    void shutdown(int status) override {
        ++shutdowns;
        shutdown_status = status;
        if (on_shutdown) on_shutdown();
    }
    void stderr_text(const char* text) override { stderr_seen += text; }
};

std::string row_text(int row) {
    std::string text;
    for (int col = 0; col < TEXT_COLS; ++col)
        text += static_cast<char>(display().cells[row - 1][col].ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class Faults : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        gfx_set_mode(MODE_TEXT);
        machine_set_backend(&b);
        machine_set_exit_hook(throw_exit);
    }
    void TearDown() override {
        machine_set_backend(nullptr);
        machine_set_exit_hook(nullptr);
        console_reset();
        heap_set_limit(-1);
    }
    recording_backend b;
};

struct fault_case {
    fp_fault fault;
    int status;
    const char* message;
    const char* second_row;
};

const fault_case FAULTS[] = {
    {fp_fault::invalid, 129,
     "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n",
     "- floating-point error: invalid"},
    {fp_fault::divide_by_zero, 131,
     "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n",
     "- floating-point error: divide by 0"},
    {fp_fault::overflow, 132,
     "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n",
     "- floating-point error: overflow"},
};

TEST_F(Faults, EachFaultWritesItsMessageOnStandardErrorAndEndsWithItsStatus) {
    for (const fault_case& c : FAULTS) {
        SetUp();
        b.stderr_seen.clear();
        b.shutdowns = 0;
        gfx_clear(0);
        gfx_text_position(3, 20);  // the message starts with a line end
        EXPECT_EQ(fp_fault_status(c.fault), c.status);
        EXPECT_STREQ(fp_fault_message(c.fault), c.message);
        EXPECT_EQ(exit_status_of([&] { fp_raise(c.fault); }), c.status);
        EXPECT_EQ(b.stderr_seen, c.message);
        EXPECT_EQ(b.shutdowns, 1);
        EXPECT_EQ(b.shutdown_status, c.status);
        std::string first = c.message + 2;
        first = first.substr(0, first.find('\r'));
        EXPECT_EQ(row_text(4), first);
        EXPECT_EQ(row_text(5), c.second_row);
        EXPECT_EQ(display().cursor_row, 6);
        ASSERT_NE(machine_exit_message(), nullptr);
        EXPECT_EQ(std::string(machine_exit_message()), first + "\n" + c.second_row);
    }
}

TEST_F(Faults, NarrowingOverflowsOnlyForFiniteValuesBeyondFloat32) {
    EXPECT_EQ(fp_narrow(static_cast<double>(FLT_MAX)), FLT_MAX);
    EXPECT_EQ(fp_narrow(-1e-50), 0.0f);
    EXPECT_TRUE(std::isinf(fp_narrow(HUGE_VAL)));
    EXPECT_EQ(exit_status_of([] { fp_narrow(1e39); }), 132);
    EXPECT_EQ(exit_status_of([] { fp_narrow(extended(-1e39)); }), 132);
    // Finite in extended, beyond the double range as well.
    EXPECT_EQ(exit_status_of([] { fp_narrow(extended(DBL_MAX) * extended(4)); }), 132);
    EXPECT_EQ(exit_status_of([] { fp_checked(extended(0) * extended(HUGE_VAL)); }), 129);
    EXPECT_EQ(static_cast<double>(fp_checked(extended(DBL_MAX) * extended(4)) / extended(8)),
              DBL_MAX / 2);
    EXPECT_EQ(exit_status_of([] { fp_checked(std::nan("")); }), 129);
    EXPECT_EQ(fp_checked(2.5), 2.5);
}

// A "%f" read stores the typed number as float32: FLT_MAX and what rounds to it are stored,
// a larger finite number is the overflow fault, beyond the double range is an infinity.
TEST_F(Faults, FloatReadOverflowBoundary) {
    struct boundary_case {
        const char* typed;
        int status;    // -1: stored
        float stored;  // when stored
    };
    const float inf = HUGE_VALF;
    const boundary_case cases[] = {
        {"3.4028234e38", -1, FLT_MAX},
        {"3.4028235e38", -1, FLT_MAX},
        {"-3.4028234e38", -1, -FLT_MAX},
        {"3.4028235677973362e38", -1, FLT_MAX},  // the double just below the halfway point
        {"340282356779733661637539395458142568448", 132, 0},  // halfway to 2^128: to infinity
        {"3.4028236e38", 132, 0},
        {"1e39", 132, 0},
        {"-1e39", 132, 0},
        {"1.7e308", 132, 0},
        {"1e400", -1, inf},
        {"-1e400", -1, -inf},
        {"1e-50", -1, 0.0f},
        {"1e-45", -1, 1.40129846e-45f},  // the smallest subnormal float32
    };
    for (const boundary_case& c : cases) {
        SetUp();
        b.stderr_seen.clear();
        float value = 7.0f;
        for (const char* p = c.typed; *p != '\0'; ++p) kbd_push(static_cast<uint8_t>(*p));
        kbd_push(KEY_ENTER);
        const int status = exit_status_of([&] { con_scan_float(&value); });
        EXPECT_EQ(status, c.status) << c.typed;
        if (c.status == -1) {
            EXPECT_EQ(value, c.stored) << c.typed;
            EXPECT_EQ(b.stderr_seen, "") << c.typed;
        } else {
            EXPECT_EQ(value, 7.0f) << c.typed << ": nothing is stored";
            EXPECT_EQ(b.stderr_seen, FAULTS[2].message) << c.typed;
        }
    }
}

TEST_F(Faults, ExitShutsTheBackendDownOnceThenRunsTheHook) {
    // The backend's shutdown itself ends the program (as a failed last snapshot does): the
    // backend is not shut down again, and the hook sees the second status.
    b.on_shutdown = [] { machine_exit(73); };
    EXPECT_EQ(exit_status_of([] { machine_exit(2); }), 73);
    EXPECT_EQ(b.shutdowns, 1);
    EXPECT_EQ(b.shutdown_status, 2);
    b.on_shutdown = nullptr;
    EXPECT_EQ(exit_status_of([] { machine_exit(5); }), 5);
    EXPECT_EQ(b.shutdowns, 1);
    // Setting a backend again gives it its own shutdown.
    machine_set_backend(&b);
    EXPECT_EQ(exit_status_of([] { machine_exit(0); }), 0);
    EXPECT_EQ(b.shutdowns, 2);
}

TEST_F(Faults, ExitWithMessageWritesItOnStandardOutputAndRecordsIt) {
    EXPECT_EQ(machine_exit_message(), nullptr);
    gfx_text_position(8, 30);
    EXPECT_EQ(exit_status_of([] { machine_exit_with_message(1, "Insufficient memory!"); }), 1);
    EXPECT_EQ(row_text(8), std::string(29, ' ') + "Insufficient memory!");
    EXPECT_EQ(display().cursor_row, 9);
    EXPECT_EQ(display().cursor_col, 1);
    EXPECT_EQ(b.stderr_seen, "");  // standard output, not standard error
    ASSERT_NE(machine_exit_message(), nullptr);
    EXPECT_STREQ(machine_exit_message(), "Insufficient memory!");
    console_reset();
    EXPECT_EQ(machine_exit_message(), nullptr);
}

TEST_F(Faults, HeapCountsLiveBlocksAndHonoursItsLimit) {
    const long before = heap_live_blocks();
    heap_set_limit(2);
    void* a = heap_alloc(16);
    void* c = heap_alloc(16);
    void* refused = heap_alloc(16);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(heap_live_blocks(), before + 2);
    heap_free(a);
    EXPECT_EQ(heap_alloc(8), nullptr);  // freeing does not give the allowance back
    heap_free(nullptr);
    EXPECT_EQ(heap_live_blocks(), before + 1);
    heap_set_limit(0);
    EXPECT_EQ(heap_alloc(1), nullptr);
    heap_set_limit(-1);
    void* d = heap_alloc(0);
    EXPECT_NE(d, nullptr);
    heap_free(c);
    heap_free(d);
    EXPECT_EQ(heap_live_blocks(), before);
}

}  // namespace
