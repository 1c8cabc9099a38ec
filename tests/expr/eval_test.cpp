// Evaluation, exact to the bit: every operand narrowed to float32, every operation in long
// double rounded to double; the function errors and their messages in the order of
// evaluation; the faults with their messages and statuses; release of every node.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "expr/expr_env.h"
#include "machine/extended.h"

using expr_test::bits;

namespace {

using LD = extended;
double D(LD v) {
    return static_cast<double>(v);
}
// An operand as a parent uses it, through a volatile, so that the compiler cannot work the
// expected values out itself.
LD F(double v) {
    volatile float narrowed = static_cast<float>(v);
    return static_cast<LD>(narrowed);
}
// The same operand as the float32 the functions take.
float N(double v) {
    volatile float narrowed = static_cast<float>(v);
    return narrowed;
}

const double INF = std::numeric_limits<double>::infinity();
const double FLT_MAX_D = FLT_MAX;
// Doubles next to the top of the float32 range: a quarter and a half of the way to 2^128.
const double FLT_QUARTER_ABOVE = FLT_MAX_D + std::ldexp(1.0, 102);
const double FLT_HALFWAY = FLT_MAX_D + std::ldexp(1.0, 103);

const std::string SQRT_DOMAIN = "sqrt: DOMAIN error\r\n";
const std::string LOG_DOMAIN = "log: DOMAIN error\r\n";
const std::string LOG_SING = "log: SING error\r\n";
const std::string POW_DOMAIN = "pow: DOMAIN error\r\n";
const std::string SIN_TLOSS = "sin: TLOSS error\r\n";
const std::string COS_TLOSS = "cos: TLOSS error\r\n";
const std::string TAN_TLOSS = "tan: TLOSS error\r\n";

const std::string INVALID = "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
const std::string DIVIDE =
    "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n";
const std::string OVERFLOW =
    "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";

struct value_row {
    const char* text;
    double x, y, z;
    double value;
    std::string messages = "";
};

// The expected values are the precision chain written out for each tree.
const value_row VALUE_ROWS[] = {
    // The default formulas at the default initial point.
    {"10*(y-x)", 1, 1, -50, D(F(10) * F(D(F(1) - F(1))))},
    {"28*x-y-x*z", 1, 1, -50, D(F(D(F(28) * F(1))) - F(D(F(1) + F(D(F(1) * F(-50))))))},
    {"-2.6666*z+x*y", 1, 1, -50, D(LD(0) - F(D(F(D(F(2.6666) * F(-50))) - F(D(F(1) * F(1))))))},
    // Variables are the arguments themselves; as operands they are narrowed.
    {"x", 0.1, 0, 0, 0.1},
    {"y", 0, 0.1, 0, 0.1},
    {"z", 0, 0, 0.1, 0.1},
    {"x*1", 0.1, 0, 0, D(F(0.1) * F(1))},
    {"x+", 0.1, 0, 0, D(F(0.1) + LD(0))},
    {"((z))", 0, 0, 0.3, 0.3},
    {"-x", 3.5, 0, 0, -3.5},
    {"2^", 0, 0, 0, 1},
    {"cos", 0, 0, 0, 1},
    {"exp", 0, 0, 0, 1},
    {"sin", 0, 0, 0, 0},
    {"+", 0, 0, 0, 0},
    {"x*", 5, 0, 0, 0},
    // Parenthesis leaves count as 0.
    {"(x)(y)", 1, 2, 3, 0},
    {"(x+y", 1, 2, 3, 0},
    {")", 1, 2, 3, 0},
    {"1+(x)(y)", 1, 2, 3, 1},
    {"0.1+0.2", 0, 0, 0, D(F(0.1) + F(0.2))},
    {"(0.1+0.2)*10", 0, 0, 0, D(F(D(F(0.1) + F(0.2))) * F(10))},
    {"0.1*3", 0, 0, 0, D(F(0.1) * F(3))},
    // The grouping and the flags.
    {"x-y+z-1", 1, 2, 3, 3},
    {"-x+y-z", 1, 2, 3, 4},
    {"x-(y-z)-1", 1, 2, 3, 1},
    {"x/2+y*3", 1, 3, 0, 1.5},
    {"x/y*z/x", 2, 3, 5, D(F(2) / F(D(F(3) / F(D(F(5) * F(2))))))},
    {"x/y/z", 1, 3, 7, D(F(1) / F(D(F(3) * F(7))))},
    {"2^3^2", 0, 0, 0, 512},
    {"x--y", 5, 2, 0, 3},
    {"x*-y", 5, 2, 0, -2},
    {"sin(x)^2", 0.5, 0, 0, D(extended_sin(N(D(extended_pow(N(0.5), N(2))))))},
    {"exp(-x)", 2, 0, 0, D(extended_exp(N(D(LD(0) - F(2)))))},
    // Functions in extended.
    {"2^0.5", 0, 0, 0, D(extended_pow(N(2), N(0.5)))},
    {"(0-2)^3", 0, 0, 0, -8},
    {"x^y", -2, 3, 0, -8},
    {"(0-2)^2", 0, 0, 0, 4},
    {"0^2", 0, 0, 0, 0},
    {"x^0", 5, 0, 0, 1},
    {"x^0", INF, 0, 0, 1},
    {"(0-1)^18446742974197923840", 0, 0, 0, 1},  // the largest float32 below 2^64 is whole
    {"x^y", 3, 0.5, 0, D(extended_pow(N(3), N(0.5)))},
    {"1/3", 0, 0, 0, D(F(1) / F(3))},
    {"sin(x)", 1, 0, 0, D(extended_sin(N(1)))},
    {"cos(x)", 1, 0, 0, D(extended_cos(N(1)))},
    {"tan(x)", 1, 0, 0, D(extended_tan(N(1)))},
    {"atan(x)", 1e30, 0, 0, D(extended_atan(N(1e30)))},
    {"atan(x)", -INF, 0, 0, D(extended_atan(-N(INF)))},
    {"exp(x)", 1, 0, 0, D(extended_exp(N(1)))},
    {"log(x)", 10, 0, 0, D(extended_log(N(10)))},
    {"abs(x)", -2.5, 0, 0, 2.5},
    {"sqrt(x)", 2, 0, 0, D(extended_sqrt(F(2)))},
    {"sqrt(0)", 0, 0, 0, 0},
    // Operands where rounding the extended result to double differs from working in double.
    {"0.13/2.99", 0, 0, 0, D(F(0.13) / F(2.99))},
    {"sin(15.58)", 0, 0, 0, D(extended_sin(N(15.58)))},
    {"cos(1.38)", 0, 0, 0, D(extended_cos(N(1.38)))},
    {"tan(8.09)", 0, 0, 0, D(extended_tan(N(8.09)))},
    {"atan(0.28)", 0, 0, 0, D(extended_atan(N(0.28)))},
    {"exp(30.17)", 0, 0, 0, D(extended_exp(N(30.17)))},
    {"log(6.34)", 0, 0, 0, D(extended_log(N(6.34)))},
    {"sqrt(69.7)", 0, 0, 0, D(extended_sqrt(F(69.7)))},
    {"5^3.21", 0, 0, 0, D(extended_pow(N(5), N(3.21)))},
    // Trigonometry up to 2^31 goes on as usual.
    {"cos(200000000)", 0, 0, 0, D(extended_cos(N(200000000)))},
    {"sin(2147483648)", 0, 0, 0, D(extended_sin(N(2147483648.0)))},
    {"tan(0-2147483648)", 0, 0, 0, D(extended_tan(-N(2147483648.0)))},
    // Beyond the double range: DBL_MAX with the power's sign, and no message.
    {"exp(100)", 0, 0, 0, D(extended_exp(N(100)))},
    {"exp(709.78)", 0, 0, 0, D(extended_exp(N(709.78)))},
    {"exp(709.7828)", 0, 0, 0, DBL_MAX},
    {"exp(x)", INF, 0, 0, DBL_MAX},
    {"exp(0-1000)", 0, 0, 0, 0},
    {"exp(x)", -INF, 0, 0, 0},
    {"2^1023", 0, 0, 0, std::ldexp(1.0, 1023)},
    {"2^1024", 0, 0, 0, DBL_MAX},
    {"10^400", 0, 0, 0, DBL_MAX},
    {"(0-10)^401", 0, 0, 0, -DBL_MAX},
    {"(0-10)^400", 0, 0, 0, DBL_MAX},
    // Too small for a double: subnormal or zero, silently.
    {"2^(0-1074)", 0, 0, 0, std::ldexp(1.0, -1074)},
    {"2^(0-1080)", 0, 0, 0, 0},
    // Products at the ends of the float32 range, and the sign of a zero.
    {"x*y", FLT_MAX_D, -FLT_MAX_D, 0, D(F(FLT_MAX_D) * F(-FLT_MAX_D))},
    {"x*y", 1e-45, 3e-45, 0, D(F(1e-45) * F(3e-45))},
    {"x*y", -0.0, 5, 0, -0.0},
    {"x-y", 0, 0, 0, 0.0},
    {"x+y", -0.0, -0.0, 0, -0.0},
    {"x+y", 1e30, 1e-30, 0, D(F(1e30) + F(1e-30))},
    // The root's result is not narrowed.
    {"x*x", 1e20, 0, 0, D(F(1e20) * F(1e20))},
    {"x+0", FLT_QUARTER_ABOVE, 0, 0, FLT_MAX_D},
    {"x+1", INF, 0, 0, INF},
    // Function errors: the message, then the fixed result.
    {"sqrt(0-4)", 0, 0, 0, 0, SQRT_DOMAIN},
    {"1+sqrt(0-4)", 0, 0, 0, 1, SQRT_DOMAIN},
    {"sin(999*999*999*9)", 0, 0, 0, 0, SIN_TLOSS},
    {"sin(2147483904)", 0, 0, 0, 0, SIN_TLOSS},
    {"cos(2147483904)", 0, 0, 0, 0, COS_TLOSS},
    {"tan(0-2147483904)", 0, 0, 0, 0, TAN_TLOSS},
    {"sin(x)", INF, 0, 0, 0, SIN_TLOSS},
    {"(0-8)^(1/3)", 0, 0, 0, 0, POW_DOMAIN},
    {"(0-2)^0.5", 0, 0, 0, 0, POW_DOMAIN},
    {"(0-1)^18446744073709551616", 0, 0, 0, 0, POW_DOMAIN},
    {"x^y", -1, -INF, 0, 0, POW_DOMAIN},
    {"0^0", 0, 0, 0, 0, POW_DOMAIN},
    {"0^(0-1)", 0, 0, 0, 0, POW_DOMAIN},
    {"x^0", -0.0, 0, 0, 0, POW_DOMAIN},
    {"log(0-1)", 0, 0, 0, -DBL_MAX, LOG_DOMAIN},
    {"log(z)", 0, 0, 0, -DBL_MAX, LOG_SING},
    {"log(z)", 0, 0, -0.0, -DBL_MAX, LOG_SING},
    // Messages in the order of evaluation: left operand first.
    {"sqrt(0-1)+sqrt(0-4)", 0, 0, 0, 0, SQRT_DOMAIN + SQRT_DOMAIN},
    {"sqrt(0-1)+(0-8)^0.5", 0, 0, 0, 0, SQRT_DOMAIN + POW_DOMAIN},
    {"(0-8)^0.5-sin(99999*99999)*sqrt(0-1)", 0, 0, 0, 0, POW_DOMAIN + SIN_TLOSS + SQRT_DOMAIN},
};

struct fault_row {
    const char* text;
    double x, y, z;
    int status;
    std::string stderr_text;
};

const fault_row FAULT_ROWS[] = {
    {"x/y", 1, 0, 0, 131, DIVIDE},
    {"x/y", -3, 0, 0, 131, DIVIDE},
    {"x/y", 0, 0, 0, 129, INVALID},
    {"x/y", -0.0, 0, 0, 129, INVALID},
    {"x/y", 1e-50, 0, 0, 129, INVALID},  // x is 0 at float32
    {"x/y", 1, 1e-50, 0, 131, DIVIDE},
    {"x/", 1, 0, 0, 131, DIVIDE},
    {"1/0", 0, 0, 0, 131, DIVIDE},
    {"0/0", 0, 0, 0, 129, INVALID},
    {"x/0", INF, 0, 0, 131, DIVIDE},
    // A value too large for float32 used as an operand.
    {"log(z)+1", 0, 0, 0, 132, LOG_SING + OVERFLOW},
    {"log(0-1)*2", 0, 0, 0, 132, LOG_DOMAIN + OVERFLOW},
    {"exp(100)+0", 0, 0, 0, 132, OVERFLOW},
    {"exp(89)*1", 0, 0, 0, 132, OVERFLOW},
    {"10^400*1", 0, 0, 0, 132, OVERFLOW},
    {"(x*x)*1", 1e20, 0, 0, 132, OVERFLOW},
    {"x+0", FLT_HALFWAY, 0, 0, 132, OVERFLOW},
    {"1+y", 0, -1e39, 0, 132, OVERFLOW},
    {"sin(z)", 0, 0, 1e300, 132, OVERFLOW},
    // Operations on infinities without a meaning.
    {"x-x", INF, 0, 0, 129, INVALID},
    {"x+y", INF, -INF, 0, 129, INVALID},
    {"x*0", INF, 0, 0, 129, INVALID},
    {"0*x", -INF, 0, 0, 129, INVALID},
    {"x/y", INF, INF, 0, 129, INVALID},
    // The left operand first: its fault ends the program before the right one is looked at.
    {"1/0+log(0)", 0, 0, 0, 131, DIVIDE},
    {"0/0+1/0", 0, 0, 0, 129, INVALID},
    {"(0-1)^0.5+1/0", 0, 0, 0, 131, POW_DOMAIN + DIVIDE},
    {"log(0)+sqrt(0-1)", 0, 0, 0, 132, LOG_SING + OVERFLOW},
};

}  // namespace

class Eval : public expr_test::ExprTest {};

TEST_F(Eval, ValuesToTheBit) {
    for (const value_row& row : VALUE_ROWS) {
        SCOPED_TRACE(std::string(row.text) + " at x = " + std::to_string(row.x));
        expr_test::outcome o = evaluate(row.text, row.x, row.y, row.z);
        ASSERT_FALSE(o.ended) << "ended with " << o.status << ": " << o.stderr_text;
        EXPECT_EQ(bits(o.value), bits(row.value)) << o.value << " instead of " << row.value;
        EXPECT_EQ(o.stderr_text, row.messages);
    }
}

TEST_F(Eval, SquareRootOfTwoAsAPower) {
    expr_test::outcome o = evaluate("2^0.5", 0, 0, 0);
    EXPECT_EQ(bits(o.value), bits(std::sqrt(2.0)));
}

TEST_F(Eval, FaultsEndTheProgramWithTheirMessageAndStatus) {
    for (const fault_row& row : FAULT_ROWS) {
        SCOPED_TRACE(std::string(row.text) + " at x = " + std::to_string(row.x));
        expr_test::outcome o = evaluate(row.text, row.x, row.y, row.z);
        ASSERT_TRUE(o.ended) << "gave " << o.value;
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.stderr_text, row.stderr_text);
    }
}

TEST_F(Eval, NullTreeIsZeroEverywhere) {
    for (double x : {0.0, -1.0, 1e30, INF})
        EXPECT_EQ(bits(eval_tree(nullptr, x, -x, x)), bits(0.0));
    EXPECT_EQ(capture_.text, "");
}

TEST_F(Eval, EvaluationAllocatesNothingAndKeepsNoState) {
    int16_t token_buf[TOKEN_BUF_SIZE];
    expr_node* tree = compile_expr("28*x-y-x*z+sqrt(0-1)", token_buf);
    const std::string before = tree_notation(tree);
    heap_set_limit(0);
    double first = eval_tree(tree, 1, 1, -50);
    double second = eval_tree(tree, 1, 1, -50);
    heap_set_limit(-1);
    EXPECT_EQ(bits(first), bits(second));
    EXPECT_EQ(tree_notation(tree), before);
    EXPECT_EQ(capture_.text, SQRT_DOMAIN + SQRT_DOMAIN);
    // 28 - (1 + (-50 - 0)) with the flips: x*z then "+ sqrt" swapped to "-".
    EXPECT_EQ(first, 77.0);
    free_tree(tree);
}

TEST_F(Eval, HandMadeNodesOfOtherKindsCountAsZero) {
    // A node of a kind the language does not compute still evaluates its children first.
    expr_node arg{0.0f, TOK_SQRT, nullptr, nullptr};
    expr_node minus_one{-1.0f, TOK_NUM, nullptr, nullptr};
    arg.right = &minus_one;
    for (int16_t kind : {TOK_LPAREN, TOK_RPAREN, TOK_UNKNOWN, TOK_END, int16_t{19}, int16_t{-1}}) {
        capture_.text.clear();
        expr_node odd{5.0f, kind, &arg, nullptr};
        EXPECT_EQ(bits(eval_tree(&odd, 1, 2, 3)), bits(0.0)) << kind;
        EXPECT_EQ(capture_.text, SQRT_DOMAIN) << kind;
    }
}

TEST_F(Eval, FreeTreeGivesBackEveryNode) {
    struct count_row {
        const char* text;
        long nodes;
    };
    const count_row rows[] = {
        {"", 0},         {"()", 0}, {"x", 1},        {"((x))", 1},
        {"10*(y-x)", 5}, {"-x", 2}, {"sin(x)^2", 4}, {"-2.6666*z+x*y", 8},
        {"x+B", 2},      {"2x", 1}, {"x sin y", 2},  {"28*x-y-x*z", 9},
    };
    for (const count_row& row : rows) {
        int16_t token_buf[TOKEN_BUF_SIZE];
        long before = heap_live_blocks();
        expr_node* tree = compile_expr(row.text, token_buf);
        EXPECT_EQ(heap_live_blocks() - before, row.nodes) << row.text;
        EXPECT_EQ(expr_test::count_nodes(tree), row.nodes) << row.text;
        free_tree(tree);
        EXPECT_EQ(heap_live_blocks(), before) << row.text;
    }
    long before = heap_live_blocks();
    free_tree(nullptr);
    EXPECT_EQ(heap_live_blocks(), before);
}
