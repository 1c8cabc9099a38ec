// Folding of repeated messages on the copy of the console's standard error: what reaches the
// process's stderr for a sequence of messages and flushes, and the headless backend's copy.
#include "host/stderr_fold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"

namespace {

// A message, or a flush where the text is null.
struct fold_case {
    const char* name;
    // The order of the entries is the order of the calls. A null entry is never passed on as text:
    // the test body turns it into a flush.
    std::vector<const char*> events;
    // Everything the calls return, joined, so a case fixes the whole output but not which call
    // delivered which part.
    std::string written;
};

void PrintTo(const fold_case& c, std::ostream* os) {
    *os << c.name;
}

class StderrFold : public ::testing::TestWithParam<fold_case> {};

// One fold object lives through the whole sequence, because the count under test is state carried
// from one call to the next.
TEST_P(StderrFold, WritesTheFirstAndCountsTheRepeats) {
    stderr_fold fold;
    std::string written;
    for (const char* event : GetParam().events)
        written += event != nullptr ? fold.message(event) : fold.flush();
    // A sequence that ends in repeats has no other message to bring out its count. In ManyRepeats
    // the first of 8000 messages is written at once, and this flush makes sure that the line for
    // the other 7999 is in the result.
    written += fold.flush();
    EXPECT_EQ(written, GetParam().written);
}

const char* const FLUSH = nullptr;

// Traced for a, a, a, b, a: the first a is written, two more are counted, b brings out "a
// (repeated 2 times)" before itself, and the last a counts as new. The expected texts have no
// carriage returns, though the messages do. The lambda at the end makes each name part of a test
// name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Sequences, StderrFold,
    ::testing::Values(
        fold_case{"OneMessage", {"sqrt: DOMAIN error\r\n"}, "sqrt: DOMAIN error\n"},
        fold_case{"ManyRepeats", std::vector<const char*>(8000, "sqrt: DOMAIN error\r\n"),
                  "sqrt: DOMAIN error\nsqrt: DOMAIN error (repeated 7999 times)\n"},
        fold_case{"OneRepeat",
                  {"log: SING error\r\n", "log: SING error\r\n"},
                  "log: SING error\nlog: SING error (repeated 1 time)\n"},
        fold_case{"AnotherMessageEndsTheCount",
                  {"a\r\n", "a\r\n", "a\r\n", "b\r\n", "a\r\n"},
                  "a\na (repeated 2 times)\nb\na\n"},
        fold_case{"AlternatingMessagesAreNotFolded",
                  {"a\r\n", "b\r\n", "a\r\n", "b\r\n"},
                  "a\nb\na\nb\n"},
        fold_case{"WholeTextsAreCompared",
                  {"sqrt: DOMAIN error\r\n", "sqrt: DOMAIN error", "sqrt: DOMAIN error"},
                  "sqrt: DOMAIN error\nsqrt: DOMAIN error"
                  "sqrt: DOMAIN error (repeated 1 time)\n"},
        fold_case{"AWaitShowsTheCountAndTheNextMessageIsWrittenAgain",
                  {"a\r\n", "a\r\n", FLUSH, "a\r\n", "a\r\n", "a\r\n"},
                  "a\na (repeated 1 time)\na\na (repeated 2 times)\n"},
        fold_case{"AFlushWithoutRepeatsWritesNothing", {"a\r\n", FLUSH, FLUSH, "a\r\n"}, "a\na\n"},
        fold_case{"LinesOfAMessageAreJoinedInItsCount",
                  {"\r\nrun-time error\r\n- detail\r\n", "\r\nrun-time error\r\n- detail\r\n"},
                  "\nrun-time error\n- detail\nrun-time error - detail (repeated 1 time)\n"},
        fold_case{"EmptyTextsAreNoMessages", {"a\n", "", "a\n"}, "a\na (repeated 1 time)\n"}),
    [](const ::testing::TestParamInfo<fold_case>& info) { return info.param.name; });

// The screen still shows every message; only the process's copy is folded.
TEST(StderrFoldInARun, TheConsoleKeepsEveryMessage) {
    // The root of a negative x fails once in each of the 50 steps.
    const program_run run = run_program("fsqrt(x)\\n0\\n0\\ni-5\\n0\\n0\\ns50\\n.005\\ng");
    std::string every;
    for (int i = 0; i < 50; ++i) every += "sqrt: DOMAIN error\r\n";
    EXPECT_EQ(run.stderr_text, every);
}

}  // namespace
