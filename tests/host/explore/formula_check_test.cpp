// The usual reading of everyday formulas, its comparison with the program's reading, and the
// rewrites: each compiled by the program's own compiler to the usual reading's tree.
#include "host/explore/formula_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "expr/expr_env.h"

namespace {

using expr_test::bits;

// Checks the formula reader from two sides. A table of everyday formulas gives the usual reading
// as text, and each rewrite goes through the program's own compiler to be compared with it. Then a
// seeded generator writes thousands of random formulas with their trees, which are compared with
// the reading node by node and with the compiled rewrite by value. Between the two, formulas
// without a rewrite must give the reason, and the one-line note is checked word for word. Trees
// are owned by the test that obtains them and go back through free_tree.
struct usual_row {
    const char* text;
    const char* usual;  // the usual reading, fully parenthesised
    bool differs;       // whether the program computes something else
};

// Unary minus, implied products, chains, powers and functions, as people write them.
const usual_row USUAL_ROWS[] = {
    // The three systems' right-hand sides.
    {"10*(y-x)", "(10 * (y - x))", false},
    {"28*x-y-x*z", "(((28 * x) - y) - (x * z))", false},
    {"x*y-8/3*z", "((x * y) - ((8 / 3) * z))", false},
    {"-y-z", "((0 - y) - z)", false},
    {"x+0.2y", "(x + (0.2 * y))", true},
    {"0.2+z(x-5.7)", "(0.2 + (z * (x - 5.7)))", true},
    {"y", "y", false},
    {"x-x^3-0.25y+0.3cos z", "(((x - (x ^ 3)) - (0.25 * y)) + (0.3 * cos(z)))", true},
    {"0.3*cos(z)-0.25*y+x-x^3", "((((0.3 * cos(z)) - (0.25 * y)) + x) - (x ^ 3))", true},
    {"1", "1", false},
    // Chains of + and -, and of * and /, from the left.
    {"x-y+z-1", "(((x - y) + z) - 1)", true},
    {"x-y-z", "((x - y) - z)", false},
    {"x+y+z", "((x + y) + z)", false},
    {"x/y*z", "((x / y) * z)", false},
    {"x/y/z", "((x / y) / z)", false},
    {"x/y*z/x", "(((x / y) * z) / x)", true},
    {"x/2+y*3", "((x / 2) + (y * 3))", true},
    {"x*y*z", "((x * y) * z)", false},
    {"x-(y-z)-1", "((x - (y - z)) - 1)", false},
    // Unary minus.
    {"-x", "(0 - x)", false},
    {"-x+y-z", "(((0 - x) + y) - z)", true},
    {"x*-1", "(x * (0 - 1))", true},
    {"x*-y+1", "((x * (0 - y)) + 1)", true},
    {"x--y", "(x - (0 - y))", true},
    {"-x^2", "(0 - (x ^ 2))", false},
    {"-(x+y)", "(0 - (x + y))", false},
    {"exp(-x)", "exp((0 - x))", false},
    {"-2.6666*z+x*y", "((0 - (2.6666 * z)) + (x * y))", false},
    // Powers.
    {"x^-1", "(x ^ (0 - 1))", true},
    {"2^3^2", "(2 ^ (3 ^ 2))", false},
    {"x^2+y^2", "((x ^ 2) + (y ^ 2))", false},
    {"x^2*y", "((x ^ 2) * y)", false},
    {"(x+1)^2", "((x + 1) ^ 2)", false},
    {"x^(y+1)", "(x ^ (y + 1))", false},
    {"2^-x^2", "(2 ^ (0 - (x ^ 2)))", true},
    // Implied products.
    {"2x", "(2 * x)", true},
    {"xy", "(x * y)", true},
    {"2xy", "((2 * x) * y)", true},
    {"x(y+1)", "(x * (y + 1))", true},
    {"(x+1)(y-1)", "((x + 1) * (y - 1))", true},
    {"2 sin(x)", "(2 * sin(x))", true},
    {"3x^2", "(3 * (x ^ 2))", true},
    {"x y z", "((x * y) * z)", true},
    // Functions.
    {"sin(x)^2", "(sin(x) ^ 2)", true},
    {"sin(x)*cos(y)", "(sin(x) * cos(y))", false},
    {"sin x", "sin(x)", false},
    {"sinx", "sin(x)", false},
    {"sin x^2", "sin((x ^ 2))", false},
    {"sqrt(x^2+y^2)", "sqrt(((x ^ 2) + (y ^ 2)))", false},
    {"exp(-x^2/2)", "exp((0 - ((x ^ 2) / 2)))", false},
    {"atan(y/x)", "atan((y / x))", false},
    {"abs(x)-1", "(abs(x) - 1)", false},
    {"log(1+x^2)", "log((1 + (x ^ 2)))", false},
    {"tan(x)/x", "(tan(x) / x)", false},
    {"1/(1+exp(-x))", "(1 / (1 + exp((0 - x))))", false},
    {"sin(x)cos(y)", "(sin(x) * cos(y))", true},
    {".5x", "(0.5 * x)", true},
};

class FormulaCheck : public expr_test::ExprTest {
  protected:
    // Gives the program's own reading of a text, in the same parenthesised form as the table. The
    // string is built before the tree is freed, so nothing of the tree outlives the call.
    std::string program_formula(const std::string& text) {
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* tree = compile_expr(text.c_str(), token_buf);
        std::string f = tree_formula(tree);
        free_tree(tree);
        return f;
    }
};

TEST_F(FormulaCheck, EverydayFormulasAreReadAsUsualAndRewrittenToThatReading) {
    for (const usual_row& row : USUAL_ROWS) {
        const formula_check c = check_formula(row.text);
        // Without a reading the comparisons below would only repeat this failure, so the test
        // stops here with the reason.
        ASSERT_TRUE(c.read) << row.text << ": " << c.why_unread;
        EXPECT_EQ(c.usual, row.usual) << row.text;
        EXPECT_EQ(c.system, program_formula(row.text)) << row.text;
        EXPECT_EQ(c.differs, row.differs) << row.text << " is computed as " << c.system;
        ASSERT_TRUE(c.have_rewrite) << row.text << ": " << c.no_rewrite;
        // 59 characters is the longest rewrite accepted; a longer one has to be reported as
        // missing, as the next test shows.
        EXPECT_LE(c.rewrite.size(), 59u) << row.text;
        // The rewrite is judged by what the compiler makes of it, not by its spelling: x+0.2y may
        // be rewritten in any way that compiles to (x + (0.2 * y)).
        EXPECT_EQ(program_formula(c.rewrite), row.usual) << row.text << " -> " << c.rewrite;
        // A formula the program already reads as usual is its own rewrite.
        if (program_formula(row.text) == row.usual) {
            EXPECT_EQ(c.rewrite, row.text);
        }
    }
}

TEST_F(FormulaCheck, FormulasWithoutARewriteSayWhy) {
    // Each reason is only a part of the message, so the wording around it may change. The last
    // formula is itself exactly 59 characters long: seven factors take 41, the subtracted pair 12
    // and the final term 6. It has no room for added parentheses.
    const struct {
        const char* text;
        const char* why;
    } rows[] = {
        {"cot(x)", "the language has no 'cot'"},
        {"tanh(x)", "the language has no 'tanh'"},
        {"pi*x", "the language has no 'pi'"},
        {"X+1", "the language has no 'X'"},
        {"x,y", "the language has no ','"},
        {"1.5.2*x", "more than one point"},
        {"0.1234567891*x", "longer than 9 characters"},
        {"(x+1", "a '(' is not closed"},
        {"x+1)", "a ')' has no '('"},
        {"x+", "an operand is missing"},
        {"", "the formula is empty"},
        {"(x-y)*(x-y)*(x-y)*(x-y)*(x-y)*(x-y)*(x-y)-(x-y)*(x-y)+(x-y)", "59"},
    };
    for (const auto& row : rows) {
        const formula_check c = check_formula(row.text);
        EXPECT_FALSE(c.have_rewrite) << row.text << " -> " << c.rewrite;
        EXPECT_NE(c.no_rewrite.find(row.why), std::string::npos)
            << row.text << ": " << c.no_rewrite;
    }
    // A name read as another is a reading that differs.
    EXPECT_TRUE(check_formula("cot(x)").differs);
}

// The note has three forms: both readings and what to type; the program's reading and why there is
// no rewrite; and the empty string when the two readings agree.
TEST_F(FormulaCheck, TheNoteNamesTheFormulaBothReadingsAndTheRewrite) {
    EXPECT_EQ(formula_note("F2", "x+0.2y"),
              "F2 = x+0.2y is computed as (x + 0.2), not as usually read, (x + (0.2 * y)); "
              "type x+0.2*y for that");
    EXPECT_EQ(formula_note("F1", "cot(x)"),
              "F1 = cot(x) is computed as cos(x); the language has no 'cot'");
    EXPECT_EQ(formula_note("F1", "10*(y-x)"), "");
}

// A random formula as people write it, with its usual tree built beside the text (not read from
// it), so that the reading and the rewrite are both checked against it.
struct random_formula {
    // Shared with the test, which also draws its points from it, so one seed fixes the whole
    // sequence. Adding or removing a draw anywhere changes every formula after it.
    std::mt19937& rng;
    std::string text;

    // Gives 0 to n - 1, both included; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Nodes come from heap_alloc because the expected tree is released by free_tree, like the
    // compiled ones. A function keeps its argument on the right with a null left, and a leaf has
    // two nulls.
    expr_node* node(int16_t kind, expr_node* l, expr_node* r, float v = 0.0f) {
        auto* n = static_cast<expr_node*>(heap_alloc(sizeof(expr_node)));
        *n = {v, kind, l, r};
        return n;
    }

    // level 0: a sum may stand here; 1: a product; 2: a power's base or operand.
    expr_node* make(int depth, int level, std::string& out) {
        // At depth 0 only choices 5 and 6 remain, a variable or a constant, which end the
        // recursion.
        int choice = depth <= 0 ? 5 + pick(2) : pick(7);
        // A power's base is an operand, a function or a group.
        if (level == 3 && choice <= 2) choice = 4;
        // A choice that the level forbids falls through to a tighter form: choice 0 at level 1
        // becomes a product, and at level 2 a power. That way no operand needs parentheses that
        // the text lacks.
        switch (choice) {
            case 0:  // a sum or difference, left operand a chain
                if (level == 0) {
                    // The left operand may be a sum again but the right one only a product, so
                    // x-y+z is built as ((x - y) + z), from the left as it is read. The left side
                    // must be made first, since both append to the same text.
                    expr_node* l = make(depth - 1, 0, out);
                    const bool minus = pick(2) == 0;
                    out += minus ? "-" : "+";
                    expr_node* r = make(depth - 1, 1, out);
                    return node(minus ? TOK_SUB : TOK_ADD, l, r);
                }
                [[fallthrough]];
            case 1:  // a product, quotient or implied product
                if (level <= 1) {
                    expr_node* l = make(depth - 1, 1, out);
                    const int op = pick(3);
                    // The right operand gets its own string because its first character decides
                    // whether the operator can be left out.
                    std::string right;
                    expr_node* r = make(depth - 1, 2, right);
                    // A product is implied only where the text stays clear: x and y give "x y",
                    // but x and -y would read as a subtraction and 2 and 3 would be two numbers
                    // side by side, so these get a "*".
                    const bool implied =
                        op == 2 && !right.empty() && right[0] != '-' &&
                        !(std::isdigit(static_cast<unsigned char>(right[0])) || right[0] == '.');
                    out += op == 1 ? "/" : implied ? " " : "*";
                    out += right;
                    return node(op == 1 ? TOK_DIV : TOK_MUL, l, r);
                }
                [[fallthrough]];
            case 2: {  // a power, its base an operand
                std::string base;
                // Level 3 keeps a bare minus or another power out of the base: "-x^2" means (0 -
                // (x ^ 2)), so a negated base must stand in parentheses.
                expr_node* l = make(depth - 1, 3, base);
                out += base + "^";
                // The exponent may itself be a power or a minus, which groups chains from the
                // right: 2^3^2 is (2 ^ (3 ^ 2)).
                expr_node* r = make(depth - 1, 2, out);
                return node(TOK_POW, l, r);
            }
            case 3: {  // a function
                const char* names[] = {"sin", "cos", "atan", "exp", "abs", "sqrt", "log", "tan"};
                // Must stay in step with the names above, since one index picks from both.
                const int16_t kinds[] = {TOK_SIN, TOK_COS,  TOK_ATAN, TOK_EXP,
                                         TOK_ABS, TOK_SQRT, TOK_LOG,  TOK_TAN};
                const int f = pick(8);
                out += names[f];
                out += "(";
                expr_node* a = make(depth - 1, 0, out);
                out += ")";
                return node(kinds[f], nullptr, a);
            }
            case 4:  // a minus, or parentheses
                // A minus may open a sum or stand as an operand, as in x*-y. At level 1 it would
                // take in the whole product, -x*y being (0 - (x * y)), so there, as in a power's
                // base, parentheses are written instead.
                if (level == 0 || level == 2) {
                    out += "-";
                    // The null left operand stands for the zero that the table writes out, as in
                    // (0 - x).
                    return node(TOK_SUB, nullptr, make(depth - 1, 2, out));
                } else {
                    out += "(";
                    expr_node* inner = make(depth - 1, 0, out);
                    out += ")";
                    // Parentheses add no node; they show only in the shape of the tree.
                    return inner;
                }
            case 5: {
                const char name = static_cast<char>('x' + pick(3));
                out += name;
                // Relies on the tokens for x, y and z being consecutive.
                return node(static_cast<int16_t>(TOK_X + (name - 'x')), nullptr, nullptr);
            }
            default: {
                const char* constants[] = {"2", "0.5", "3", "1.25", "0.1", "10", "7"};
                const char* c = constants[pick(7)];
                out += c;
                // The value is narrowed to float, as the node stores it, so 0.1 is already rounded
                // when the tree is evaluated.
                return node(TOK_NUM, nullptr, nullptr, static_cast<float>(std::stod(c)));
            }
        }
    }
};

TEST_F(FormulaCheck, TheRewriteComputesTheUsualReadingBitForBit) {
    std::mt19937 rng(20270102);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        random_formula gen{rng, ""};
        std::string text;
        expr_node* expected = gen.make(1 + gen.pick(4), 0, text);
        std::string why;
        // The reading is compared with the generator's tree first, so a failure here lies in the
        // reader and not in the rewrite.
        expr_node* read = usual_tree(text, why);
        ASSERT_NE(read, nullptr) << text << ": " << why;
        EXPECT_TRUE(same_tree(read, expected))
            << text << " read as " << tree_formula(read) << ", meant " << tree_formula(expected);
        free_tree(read);
        const formula_check c = check_formula(text);
        // Length is the only excuse for having no rewrite, since the generator uses nothing that
        // the language lacks.
        if (!c.have_rewrite) {
            EXPECT_NE(c.no_rewrite.find("59"), std::string::npos) << text << ": " << c.no_rewrite;
            free_tree(expected);
            continue;
        }
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* rewritten = compile_expr(c.rewrite.c_str(), token_buf);
        for (int k = 0; k < 4; ++k) {
            // Drawn as floats and then widened, so each coordinate is a value that a float holds
            // exactly.
            std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
            const double x = coordinate(rng), y = coordinate(rng), z = coordinate(rng);
            // A fault in the evaluation arrives as a program_exit. Its status is kept and the
            // value set to 0.0, so two trees that fault alike compare equal and a fault on one
            // side shows in the status.
            auto value = [&](const expr_node* tree, int& status) {
                status = 0;
                try {
                    return eval_tree(tree, x, y, z);
                } catch (const program_exit& e) {
                    status = e.status;
                    return 0.0;
                }
            };
            int expected_status = 0, rewrite_status = 0;
            const double want = value(expected, expected_status);
            const double got = value(rewritten, rewrite_status);
            EXPECT_EQ(rewrite_status, expected_status) << text << " -> " << c.rewrite;
            // Bits are stricter than ==: 0.0 and -0.0 differ, and a NaN matches itself.
            EXPECT_EQ(bits(got), bits(want))
                << text << " -> " << c.rewrite << " at " << x << ", " << y << ", " << z;
            ++compared;
        }
        free_tree(rewritten);
        free_tree(expected);
    }
    // Each rewritten formula adds 4, up to 12000 in all, so more than 2000 of the 3000 rounds must
    // have had a rewrite for the test to count.
    EXPECT_GT(compared, 8000);
}

}  // namespace
