// The console: key reads, the break, the line editor with its echo, the formatted reads on the
// typed lines, and output to the screen.
#include "machine/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/display.h"
#include "machine/process.h"
#include "support/program_run.h"

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// A backend whose waits and polls run what the test gives them and record what happened.
struct fake_backend : backend {
    std::function<void(input_wait)> on_wait;
    std::function<void()> on_poll;
    int key_reads = 0;
    int polls = 0;
    std::vector<input_wait> waits;
    std::vector<bool> cursor_during_wait;
    std::string stderr_seen;

    void key_read_begins() override { ++key_reads; }
    void wait_input(input_wait kind) override {
        waits.push_back(kind);
        cursor_during_wait.push_back(display().cursor_visible);
        if (on_wait) on_wait(kind);
    }
    void poll_input() override {
        ++polls;
        if (on_poll) on_poll();
    }
    void stderr_text(const char* text) override { stderr_seen += text; }
};

void type(const std::string& keys) {
    for (char ch : keys) kbd_push(static_cast<uint8_t>(ch));
}

std::string row_text(int row, int col, int length) {
    std::string text;
    for (int c = col; c < col + length; ++c)
        text += static_cast<char>(display().cells[row - 1][c - 1].ch);
    return text;
}

uint8_t attr_at(int row, int col) {
    return display().cells[row - 1][col - 1].attr;
}

// A blue text screen with a yellow prompt on row 5; the answer echoes from column 10.
class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        machine_set_exit_hook(throw_exit);
        gfx_set_mode(MODE_TEXT);
        gfx_set_background(1);
        gfx_clear(0);
        gfx_text_color(14);
        gfx_text_position(5, 5);
        gfx_out_text("Nr = ");
    }
    void TearDown() override {
        machine_set_backend(nullptr);
        machine_set_exit_hook(nullptr);
        console_reset();
    }
    std::string read_line(size_t size = 40) {
        std::vector<char> buf(size, '#');
        con_read_line(buf.data(), size);
        return buf.data();
    }
};

TEST_F(Console, LineEchoesAtTheCursorInTheConsoleColourAndEnterGoesToTheNextRow) {
    type("ab 9\r");
    EXPECT_EQ(read_line(), "ab 9");
    EXPECT_EQ(row_text(5, 5, 10), "Nr = ab 9 ");
    EXPECT_EQ(attr_at(5, 5), 0x1E);  // the prompt in yellow on blue
    for (int col = 10; col <= 13; ++col)
        EXPECT_EQ(attr_at(5, col), 0x17) << col;  // the echo in light grey on blue
    EXPECT_EQ(display().cursor_row, 6);
    EXPECT_EQ(display().cursor_col, 1);
}

TEST_F(Console, BackspaceRemovesTheLastCharacterFromLineAndScreen) {
    type("abx\b\bc\r");
    EXPECT_EQ(read_line(), "ac");
    EXPECT_EQ(row_text(5, 10, 3), "ac ");
    // On an empty line Backspace does nothing: the prompt stays whole.
    type("\b\bz\r");
    gfx_text_position(5, 10);
    EXPECT_EQ(read_line(), "z");
    EXPECT_EQ(row_text(5, 5, 6), "Nr = z");
}

TEST_F(Console, BackspaceReachesBackOverAWrappedRow) {
    // 72 characters from column 10 fill row 5 to column 80 (71 of them) and wrap one onto
    // row 6; the cursor stands where each next character would go.
    struct wrap_case {
        int start_row;
        int erased_row;  // where the 71st character stood when it was erased
    };
    // On row 25 the wrap scrolls the screen up, and so does the Enter at the end.
    for (const wrap_case& c : {wrap_case{5, 5}, wrap_case{25, 23}}) {
        gfx_clear(0);
        gfx_text_position(static_cast<int16_t>(c.start_row), 10);
        type(std::string(72, 'w') + "\b\b" + "xy\r");
        EXPECT_EQ(read_line(80), std::string(70, 'w') + "xy") << c.start_row;
        EXPECT_EQ(row_text(c.erased_row, 10, 71), std::string(70, 'w') + "x") << c.start_row;
        EXPECT_EQ(row_text(c.erased_row + 1, 1, 2), "y ") << c.start_row;
    }
}

TEST_F(Console, LineLengthLimitStoresAndEchoesNoMore) {
    type("abcdef\r");
    EXPECT_EQ(read_line(4), "abc");
    EXPECT_EQ(row_text(5, 10, 4), "abc ");
    EXPECT_EQ(display().cursor_row, 6);
    // After the limit a Backspace makes room again.
    gfx_text_position(5, 10);
    type("abcdef\bg\r");
    EXPECT_EQ(read_line(4), "abg");
    EXPECT_EQ(row_text(5, 10, 4), "abg ");
    // A buffer of one byte takes nothing.
    type("xyz\r");
    EXPECT_EQ(read_line(1), "");
}

TEST_F(Console, ExtendedKeysAndControlBytesAreIgnoredHighBytesAreStored) {
    kbd_push('a');
    kbd_push_extended(KEY_LEFT);  // 0, 'K'
    kbd_push(KEY_TAB);
    kbd_push(KEY_ESC);
    kbd_push_extended(KEY_UP);  // 0, 'H'
    kbd_push(0xE9);
    kbd_push(1);
    kbd_push(127);
    type("b\r");
    EXPECT_EQ(read_line(),
              "a\xe9"
              "b");
    EXPECT_EQ(row_text(5, 10, 4),
              "a\xe9"
              "b ");
}

TEST_F(Console, ReadLineTakesTheRestOfALineAFormattedReadLeft) {
    type("5 rest of it\r");
    int16_t n = 0;
    EXPECT_EQ(con_scan_int(&n), 1);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(read_line(), " rest of it");
    // What does not fit is cut, and the line end is used up with it.
    type("12 abcdefgh\r");
    EXPECT_EQ(con_scan_int(&n), 1);
    EXPECT_EQ(read_line(4), " ab");
    type("next\r");
    EXPECT_EQ(read_line(), "next");
}

TEST_F(Console, BlankLinesKeepANumberReadWaiting) {
    type("\r   \r\t\r42\r");
    int16_t n = 0;
    EXPECT_EQ(con_scan_int(&n), 1);
    EXPECT_EQ(n, 42);
    // Each blank line ended on a row of its own; the number was typed on the fourth.
    EXPECT_EQ(row_text(8, 1, 2), "42");
    EXPECT_EQ(display().cursor_row, 9);
}

TEST_F(Console, TwoValuesOnOneLineWithAndWithoutDiscard) {
    type("100 0.01\r");
    int16_t steps = 0;
    float h = 0;
    EXPECT_EQ(con_scan_int(&steps), 1);
    EXPECT_EQ(con_scan_float(&h), 1);  // exactly the characters of 100 were used
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(h, 0.01f);

    type("200 0.02\r0.5\r");
    EXPECT_EQ(con_scan_int(&steps), 1);
    con_discard_input();  // drops " 0.02" and the line end
    EXPECT_EQ(con_scan_float(&h), 1);
    EXPECT_EQ(steps, 200);
    EXPECT_EQ(h, 0.5f);
    EXPECT_FALSE(kbd_has_key());
}

TEST_F(Console, DiscardLeavesTheKeyboardQueueAlone) {
    type("1 2\r3\r");
    int16_t n = 0;
    EXPECT_EQ(con_scan_int(&n), 1);
    con_discard_input();
    EXPECT_TRUE(kbd_has_key());  // "3\r" is still typed ahead
    EXPECT_EQ(con_scan_int(&n), 1);
    EXPECT_EQ(n, 3);
}

TEST_F(Console, AFailedReadStoresAndConsumesNothing) {
    type("abc\r7\r");
    int16_t n = 99;
    float f = 2.5f;
    EXPECT_EQ(con_scan_int(&n), 0);
    EXPECT_EQ(con_scan_float(&f), 0);
    EXPECT_EQ(n, 99);
    EXPECT_EQ(f, 2.5f);
    char c = 0;
    EXPECT_EQ(con_scan_char(&c), 1);
    EXPECT_EQ(c, 'a');
    con_discard_input();
    EXPECT_EQ(con_scan_int(&n), 1);
    EXPECT_EQ(n, 7);
}

TEST_F(Console, NumberReadsUseTheConversionRules) {
    struct read_case {
        const char* line;
        int16_t as_int;  // 99: no number
        float as_float;  // 99: no number
    };
    const read_case cases[] = {
        {"12.7", 12, 12.7f}, {"-.5", 99, -0.5f}, {"1e2", 1, 100.0f},  {"40000", -25536, 40000.0f},
        {"+", 99, 99.0f},    {".", 99, 99.0f},   {"5.", 5, 5.0f},     {"1.5.2", 1, 1.5f},
        {"0x10", 0, 0.0f},   {"inf", 99, 99.0f}, {"  -3", -3, -3.0f},
    };
    for (const read_case& c : cases) {
        int16_t n = 99;
        float f = 99.0f;
        type(std::string(c.line) + "\r" + c.line + "\r");
        con_scan_int(&n);
        con_discard_input();
        con_scan_float(&f);
        con_discard_input();
        EXPECT_EQ(n, c.as_int) << c.line;
        EXPECT_EQ(f, c.as_float) << c.line;
    }
}

TEST_F(Console, CharReadTakesTheNextCharacterAsItComes) {
    struct char_case {
        const char* line;
        char value;
    };
    for (const char_case& c : {char_case{"2\r", '2'}, char_case{" 2\r", ' '}, char_case{"\r", '\n'},
                               char_case{"34\r", '3'}}) {
        type(c.line);
        char v = 0;
        EXPECT_EQ(con_scan_char(&v), 1) << c.line;
        EXPECT_EQ(v, c.value) << c.line;
        con_discard_input();
    }
}

TEST_F(Console, FormattedReadsTakeAtMost127Characters) {
    type(std::string(200, '7') + "\r");
    size_t count = 0;
    char c = 0;
    for (con_scan_char(&c); c != '\n'; con_scan_char(&c)) ++count;
    EXPECT_EQ(count, CONSOLE_LINE_MAX);
}

TEST_F(Console, GetchTakesBytesInOrderAndKbhitLeavesThemWaiting) {
    kbd_push('a');
    kbd_push_extended(KEY_F1);
    EXPECT_TRUE(con_kbhit());
    EXPECT_TRUE(con_kbhit());
    EXPECT_EQ(con_getch(), 'a');
    EXPECT_EQ(con_getch(), 0);
    EXPECT_EQ(con_getch(), KEY_F1);
    EXPECT_FALSE(con_kbhit());
    EXPECT_EQ(exit_status_of([] { con_getch(); }), EXIT_SCRIPT_USED_UP);
}

TEST_F(Console, KeyReadsAndLineReadsWaitThroughTheBackendWithTheCursorShown) {
    fake_backend b;
    b.on_wait = [](input_wait kind) { type(kind == input_wait::key ? "k" : "line\r"); };
    machine_set_backend(&b);
    EXPECT_EQ(con_getch(), 'k');
    EXPECT_EQ(read_line(), "line");
    kbd_push('w');
    EXPECT_EQ(con_getch(), 'w');  // a key waiting: no wait, but the key read is announced
    EXPECT_EQ(b.key_reads, 2);
    ASSERT_EQ(b.waits.size(), 2u);
    EXPECT_EQ(b.waits[0], input_wait::key);
    EXPECT_EQ(b.waits[1], input_wait::line);
    EXPECT_EQ(b.cursor_during_wait, (std::vector<bool>{true, true}));
    EXPECT_FALSE(display().cursor_visible);
    EXPECT_FALSE(con_kbhit());
    EXPECT_EQ(b.polls, 1);
    // A backend that types nothing more: the line read waits again.
    b.on_wait = [&](input_wait) {
        if (b.waits.size() == 5) type("x\r");
    };
    EXPECT_EQ(read_line(), "x");
}

TEST_F(Console, TheBreakEndsTheProgramInEveryRead) {
    fake_backend b;
    machine_set_backend(&b);
    b.on_wait = [](input_wait) { kbd_push_break(); };
    EXPECT_EQ(exit_status_of([] { con_getch(); }), EXIT_BREAK);

    console_reset();
    b.on_wait = [](input_wait) {
        type("ab");
        kbd_push_break();
    };
    EXPECT_EQ(exit_status_of([this] { read_line(); }), EXIT_BREAK);
    EXPECT_EQ(row_text(5, 10, 3), "   ");  // the break came with the keys: none was taken

    console_reset();
    int16_t n = 5;
    int waits = 0;
    b.on_wait = [&](input_wait) {
        if (++waits == 1)
            type("\r");  // a blank line: the read waits on
        else
            kbd_push_break();
    };
    EXPECT_EQ(exit_status_of([&] { con_scan_int(&n); }), EXIT_BREAK);
    EXPECT_EQ(n, 5);

    // The break is seen at a key test, even with a key waiting.
    console_reset();
    b.on_poll = [] {
        kbd_push('g');
        kbd_push_break();
    };
    EXPECT_EQ(exit_status_of([] { con_kbhit(); }), EXIT_BREAK);
}

TEST_F(Console, ConsoleResetEmptiesQueueInputAndBreak) {
    type("1 2\r9");
    int16_t n = 0;
    con_scan_int(&n);
    kbd_push_break();
    console_reset();
    EXPECT_FALSE(kbd_has_key());
    EXPECT_FALSE(con_kbhit());  // the break is gone too
    type("4\r");
    EXPECT_EQ(con_scan_int(&n), 1);
    EXPECT_EQ(n, 4);  // not the 2 left in the old line
}

TEST_F(Console, PrintfWritesLineEndsAsCarriageReturnAndLineFeed) {
    gfx_text_position(10, 20);
    con_printf("x=%d\ny=%s", 5, "ok");
    EXPECT_EQ(row_text(10, 20, 3), "x=5");
    EXPECT_EQ(row_text(11, 1, 4), "y=ok");
    EXPECT_EQ(attr_at(11, 1), 0x17);
    EXPECT_EQ(display().cursor_row, 11);
    EXPECT_EQ(display().cursor_col, 5);
}

TEST_F(Console, PrintfOfALongTextWritesAllOfIt) {
    gfx_clear(0);
    const std::string long_text(700, 'a');
    con_printf("%s|", long_text.c_str());
    int count = 0, bars = 0;
    for (int row = 1; row <= TEXT_ROWS; ++row)
        for (int col = 1; col <= TEXT_COLS; ++col) {
            count += display().cells[row - 1][col - 1].ch == 'a';
            bars += display().cells[row - 1][col - 1].ch == '|';
        }
    EXPECT_EQ(count, 700);
    EXPECT_EQ(bars, 1);
}

TEST_F(Console, StandardErrorGoesToTheScreenAndToTheBackend) {
    fake_backend b;
    machine_set_backend(&b);
    gfx_text_position(12, 1);
    con_write_stderr("sqrt: DOMAIN error\r\n");
    EXPECT_EQ(row_text(12, 1, 18), "sqrt: DOMAIN error");
    EXPECT_EQ(display().cursor_row, 13);
    EXPECT_EQ(display().cursor_col, 1);
    EXPECT_EQ(b.stderr_seen, "sqrt: DOMAIN error\r\n");
}

}  // namespace
