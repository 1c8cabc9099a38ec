// The look at a formula: the conventional formula of a tree, and euler3d --explain as a user
// runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expr/expr_env.h"
#include "machine/extended.h"

namespace {

// Checks the explanation of a formula at two levels. The Explain cases compile text in this
// process and compare tree_formula and token_name with fixed strings. The ExplainCommand cases
// start the built program through a shell: run_explain quotes the arguments and collects output
// and exit status, and has_line looks for whole lines in that output.
struct formula_row {
    const char* text;
    const char* formula;
};

// Operators nest to the right, and a function takes in the power after its parentheses, so
// sin(x)^2 is the sine of x ^ 2. A missing operand reads as 0, and a long number is shown to seven
// significant digits.
const formula_row FORMULA_ROWS[] = {
    {"x-y+z-1", "(x - (y - (z + 1)))"},
    {"28*x-y-x*z", "((28 * x) - (y + (x * z)))"},
    {"-2.6666*z+x*y", "(0 - ((2.6666 * z) - (x * y)))"},
    {"x/y*z/x", "(x / (y / (z * x)))"},
    {"sin(x)^2", "sin((x ^ 2))"},
    {"atan abs sqrt exp log tan cos y", "atan(abs(sqrt(exp(log(tan(cos(y)))))))"},
    {"x+", "(x + 0)"},
    {"+", "(0 + 0)"},
    {"cos", "cos(0)"},
    {"(x)(y)", "0"},
    {"", "0"},
    {"0.1", "0.1"},
    {"1234567890123", "1.234568e+12"},
};

// Runs the program with these arguments; returns its standard output (and standard error when
// asked) and its exit status.
struct run_result {
    std::string output;
    // Stays -1 when the command cannot be started or does not exit normally, a value no exit
    // status can have.
    int status = -1;
};

// Single quotes keep the shell from acting on the *, ( and ) of a formula and keep an empty
// argument as ''. A quote inside closes the string, adds an escaped quote and opens it again: a'b
// becomes 'a'\''b'.
std::string shell_quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

run_result run_explain(const std::vector<std::string>& args, bool with_stderr = false) {
    std::string command = shell_quoted(EULER3D_BINARY) + " --explain";
    for (const std::string& a : args) command += " " + shell_quoted(a);
    command += with_stderr ? " 2>&1" : " 2>/dev/null";
    run_result r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    // The pipe has been read to its end by now, so closing it cannot cut the program's output
    // short.
    int wait_status = pclose(pipe);
    r.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return r;
}

// The newline put in front lets the first line match too, and those around line rule out partial
// matches: "value: 3" is not found in "value: 3.5".
bool has_line(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

class Explain : public expr_test::ExprTest {};

TEST_F(Explain, FormulaOfATree) {
    for (const formula_row& row : FORMULA_ROWS) {
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* tree = compile_expr(row.text, token_buf);
        // EXPECT rather than ASSERT, so that a mismatch still reaches free_tree.
        EXPECT_EQ(tree_formula(tree), row.formula) << row.text;
        free_tree(tree);
    }
}

TEST_F(Explain, TokenNames) {
    EXPECT_EQ(token_name(TOK_SIN), "TOK_SIN");
    EXPECT_EQ(token_name(TOK_SQRT), "TOK_SQRT");
    EXPECT_EQ(token_name(TOK_RPAREN), "TOK_RPAREN");
    EXPECT_EQ(token_name(TOK_NUM), "TOK_NUM");
    EXPECT_EQ(token_name(TOK_UNKNOWN), "TOK_UNKNOWN");
    EXPECT_EQ(token_name(TOK_END), "TOK_END");
    EXPECT_EQ(token_name(19), "code 19");
    EXPECT_EQ(token_name(-2), "code -2");
}

TEST(ExplainCommand, ShowsTokensTreeFormulaAndValue) {
    run_result r = run_explain({"x-y+z-1", "1", "2", "3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.output, "formula: x-y+z-1")) << r.output;
    // The count leaves out the closing TOK_END.
    EXPECT_TRUE(has_line(r.output,
                         "tokens (7): TOK_X, TOK_SUB, TOK_Y, TOK_ADD, TOK_Z, TOK_SUB, TOK_NUM 1, "
                         "TOK_END"))
        << r.output;
    EXPECT_TRUE(
        has_line(r.output, "tree: TOK_SUB(TOK_X, TOK_SUB(TOK_Y, TOK_ADD(TOK_Z, TOK_NUM 1)))"))
        << r.output;
    EXPECT_TRUE(has_line(r.output, "computes: (x - (y - (z + 1)))")) << r.output;
    EXPECT_TRUE(has_line(r.output, "point: x = 1, y = 2, z = 3")) << r.output;
    // Follows the tree above: 1 - (2 - (3 + 1)) = 3.
    EXPECT_TRUE(has_line(r.output, "value: 3")) << r.output;
}

TEST(ExplainCommand, WithoutAPointShowsNoValue) {
    run_result r = run_explain({"10*(y-x)"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.output, "tree: TOK_MUL(TOK_NUM 10, TOK_SUB(TOK_Y, TOK_X))")) << r.output;
    EXPECT_EQ(r.output.find("value:"), std::string::npos) << r.output;
}

TEST(ExplainCommand, ValueReadsBackToTheSameBits) {
    // The point's x is the float32 value of 0.1.
    run_result r = run_explain({"x/3", "0.1", "0", "0"});
    ASSERT_EQ(r.status, 0);
    size_t at = r.output.find("\nvalue: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    double shown = std::strtod(r.output.c_str() + at + 8, nullptr);
    // The division is done in extended and rounded to double once, at the end. Starting from the
    // double 0.1 would not do, since the program's x is about 0.1000000015.
    double expected = static_cast<double>(static_cast<extended>(static_cast<float>(0.1)) /
                                          static_cast<extended>(3.0f));
    EXPECT_EQ(expr_test::bits(shown), expr_test::bits(expected));
}

TEST(ExplainCommand, MessagesAndFaults) {
    struct explain_row {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;
    };
    // The "stderr: " and "exit status: " lines are looked for in standard output, as run_explain
    // drops standard error here. 1e39 is beyond the float32 range, so narrowing it overflows;
    // 1e400 is already infinite and passes as inf, and x-x then fails as inf - inf, which is
    // invalid.
    const explain_row rows[] = {
        {{"x/y", "1", "0", "0"},
         131,
         {"stderr: run-time error M6103: MATH", "stderr: - floating-point error: divide by 0",
          "exit status: 131"}},
        {{"x/y", "0", "0", "0"}, 129, {"stderr: - floating-point error: invalid"}},
        {{"sqrt(0-4)+sqrt(0-1)", "0", "0", "0"}, 0, {"stderr: sqrt: DOMAIN error", "value: 0"}},
        {{"log(z)+1", "0", "0", "0"},
         132,
         {"stderr: log: SING error", "stderr: - floating-point error: overflow",
          "exit status: 132"}},
        // The point is narrowed to float32 as the initial point would be.
        {{"x", "1e39", "0", "0"}, 132, {"stderr: - floating-point error: overflow"}},
        {{"x-x", "1e400", "0", "0"}, 129, {"point: x = inf, y = 0, z = 0"}},
        {{"x", "0.1", "-2.5e-3", " 7 "}, 0, {"point: x = 0.100000001, y = -0.00249999994, z = 7"}},
        {{"x", "0.1", "0", "0"}, 0, {"value: 0.10000000149011612"}},
    };
    for (const explain_row& row : rows) {
        run_result r = run_explain(row.args);
        EXPECT_EQ(r.status, row.status) << row.args[0] << "\n" << r.output;
        for (const std::string& line : row.lines)
            EXPECT_TRUE(has_line(r.output, line)) << "missing '" << line << "' in\n" << r.output;
    }
}

TEST(ExplainCommand, LongFormulaIsCutLikeTheFormulaEntry) {
    // Grows by two from 1 to exactly 59 characters, so the cut falls just before "+1000" and the
    // value is 1, not 1001.
    std::string kept = "x";
    while (kept.size() < 59) kept += "+0";
    std::string text = kept + "+1000";
    run_result r = run_explain({text, "1", "2", "3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.output, "formula used: " + kept)) << r.output;
    EXPECT_NE(r.output.find("cut to 59"), std::string::npos) << r.output;
    EXPECT_TRUE(has_line(r.output, "value: 1")) << r.output;
}

TEST(ExplainCommand, RejectsWhatItCannotUse) {
    // A point is three whole numbers or fractions, or absent: two or four coordinates, trailing
    // text as in "2,5", an empty string and nan are refused.
    const std::vector<std::string> bad[] = {
        {},
        {"x", "1", "2"},
        {"x", "1", "2", "3", "4"},
        {"x", "abc", "0", "0"},
        {"x", "1", "2,5", "0"},
        {"x", "1", "2", ""},
        {"x", "nan", "0", "0"},
    };
    for (const std::vector<std::string>& args : bad) {
        // Reads both streams, so the message is found on either and a tree on neither.
        run_result r = run_explain(args, true);
        EXPECT_EQ(r.status, 64) << args.size() << " arguments: " << r.output;
        EXPECT_NE(r.output.find("euler3d: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("tree:"), std::string::npos) << r.output;
    }
}
