// The Euler run's compiled formulas against the trees: the same value to the bit at every point,
// and NaN exactly where the tree ends the program with a fault; which trees compile at all.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "expr/compiled.h"
#include "expr/expr_env.h"

using expr_test::bits;

namespace {

// Formulas of the language's arithmetic, chosen for the grouping, the missing operands, the
// roots that cannot be formed in double and the faults.
const char* const FORMULAS[] = {
    "10*(y-x)",
    "28*x-y-x*z",
    "-2.6666*z+x*y",
    "x",
    "y",
    "z",
    "2.6666",
    "",
    "()",
    "x*1",
    "x+",
    "-x",
    "+",
    "x*",
    "(x)(y)",
    "1+(x)(y)",
    ")",
    "0.1+0.2",
    "(0.1+0.2)*10",
    "x-y+z-1",
    "-x+y-z",
    "x-(y-z)-1",
    "x/2+y*3",
    "x/y*z/x",
    "x/y/z",
    "x--y",
    "x*-y",
    "x/y",
    "x/",
    "1/x+1/y+1/z",
    "0.13/2.99",
    "x+0.0000001",
    "1+x*0.00000000001",
    "x*x*x*x*x*x*x*x*x*x",
    "(x*x)*1",
    "x*y*z*1000000000000000000000",
    "340000000000000000000000000000000000000*x",
    "1/(x-y)",
    "(x-x)/(y-y)",
    "x-x",
    "0.0000000000000000000000000000000000000000001*x",
    "x/1000000000000000000000000000000000000",
    "(((x+y)*(y-z))/((z+x)*(x-y)))",
};

// Points of finite float32 coordinates: ordinary ones, zeros of both signs, subnormals and
// values near the end of the float32 range.
std::vector<float> coordinate_values() {
    return {0.0f,   -0.0f,   1.0f,    -1.0f,  0.5f,       2.0f,   -50.0f,  65.0f,   0.1f,
            -7.3f,  4999.0f, 1e-3f,   1e10f,  1e19f,      -1e20f, 3e38f,   FLT_MAX, -FLT_MAX,
            1e-40f, -1e-45f, FLT_MIN, 1e-30f, 12345.678f, 0.005f, -2.6666f};
}

// Generated formulas: tokens of the language strung together at random, parentheses and all,
// now and then a function or a power (which do not compile).
std::vector<std::string> generated_formulas(int count, unsigned seed) {
    static const char* const TOKENS[] = {
        "x",
        "y",
        "z",
        "x",
        "y",
        "z",
        "0",
        "1",
        "2",
        "10",
        "28",
        "2.6666",
        ".5",
        "0.1",
        "0.001",
        "1000000",
        "99999999999999999999",
        "300000000000000000000000000000000000000",
        "0.000000000000000000000000000000000000000001",
        "+",
        "-",
        "*",
        "/",
        "+",
        "-",
        "*",
        "/",
        "(",
        ")",
        "(",
        ")",
        "sin",
        "^",
        "sqrt",
    };
    constexpr int TOKEN_COUNT = sizeof TOKENS / sizeof TOKENS[0];
    std::mt19937 random(seed);
    std::vector<std::string> formulas;
    for (int i = 0; i < count; ++i) {
        std::string text;
        const int length = 1 + static_cast<int>(random() % 16);
        for (int k = 0; k < length; ++k) {
            std::string token = TOKENS[random() % TOKEN_COUNT];
            if (text.size() + token.size() > FORMULA_SIZE - 1) break;
            text += token;
        }
        formulas.push_back(text);
    }
    return formulas;
}

std::vector<float> generated_coordinates(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> near(-100.0f, 100.0f);
    std::uniform_real_distribution<float> exponent(-45.0f, 38.0f);
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            values.push_back(near(random));
        } else {
            const float magnitude = std::pow(10.0f, exponent(random));
            values.push_back(random() % 2 ? magnitude : -magnitude);
        }
    }
    return values;
}

bool has_function_or_power(const expr_node* node) {
    if (node == nullptr) return false;
    if (node->kind >= TOK_SIN && node->kind <= TOK_POW) return true;
    return has_function_or_power(node->left) || has_function_or_power(node->right);
}

class Compiled : public expr_test::ExprTest {
  protected:
    // How the two compare over a set of formulas and points.
    struct tally {
        long formulas = 0;  // that compiled
        long shaped = 0;    // that also got their shape's function
        long values = 0;    // points where both gave the same value
        long faults = 0;    // points where the tree faulted and the compiled form gave NaN
    };

    // Compares the compiled forms with the tree of text at points made of the values: with
    // every_point, at every (x, y, z) of the values; otherwise at as many points as values.
    // Both forms are compared: the shape's function where there is one, and the register
    // program alone.
    void compare(const std::string& text, const std::vector<float>& values, tally& t,
                 bool every_point = false) {
        SCOPED_TRACE("formula '" + text + "'");
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* tree = nullptr;
        try {
            tree = compile_expr(text.c_str(), token_buf);
        } catch (const program_exit&) {
            return;  // a constant beyond float32 ends the compilation itself
        }
        for (compiled_forms forms :
             {compiled_forms::shaped_and_program, compiled_forms::program_only}) {
            compiled_formula formula;
            const bool compiled = compile_run_formula(tree, formula, forms);
            EXPECT_EQ(compiled, !has_function_or_power(tree));
            if (!compiled) continue;
            if (forms == compiled_forms::program_only) {
                EXPECT_EQ(formula.shaped, nullptr);
            } else {
                ++t.formulas;
                if (formula.shaped != nullptr) ++t.shaped;
            }
            const size_t n = values.size();
            if (every_point) {
                for (float x : values)
                    for (float y : values)
                        for (float z : values) compare_at(tree, formula, x, y, z, t);
            } else {
                for (size_t i = 0; i < n; ++i)
                    compare_at(tree, formula, values[i], values[(i * 7 + 3) % n],
                               values[(i * 13 + 5) % n], t);
            }
        }
        free_tree(tree);
    }

    void compare_at(const expr_node* tree, compiled_formula& formula, float x, float y, float z,
                    tally& t) {
        const double fast = eval_compiled(formula, x, y, z);
        capture_.text.clear();
        bool ended = false;
        int status = 0;
        double value = 0.0;
        try {
            value = eval_tree(tree, x, y, z);
        } catch (const program_exit& e) {
            ended = true;
            status = e.status;
        }
        const std::string at =
            " at (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")";
        if (ended) {
            EXPECT_TRUE(std::isnan(fast)) << "the tree ended with " << status << at;
            EXPECT_TRUE(status == 129 || status == 131 || status == 132) << status << at;
            ++t.faults;
        } else {
            EXPECT_EQ(bits(fast), bits(value)) << fast << " instead of " << value << at;
            EXPECT_EQ(capture_.text, "") << at;  // no function, so no message
            ++t.values;
        }
    }
};

TEST_F(Compiled, SameValuesAndFaultsAsTheTreesForTheTestFormulas) {
    tally t;
    for (const char* text : FORMULAS) compare(text, coordinate_values(), t, true);
    EXPECT_EQ(t.formulas, static_cast<long>(std::size(FORMULAS)));
    EXPECT_GT(t.shaped, 5);
    // Both outcomes are really met, so neither side of the comparison goes untested.
    EXPECT_GT(t.values, 10000);
    EXPECT_GT(t.faults, 1000);
}

TEST_F(Compiled, SameValuesAndFaultsAsTheTreesForGeneratedFormulas) {
    // 4000 generated formulas at 60 generated points and the fixed ones.
    std::vector<float> values = generated_coordinates(60, 11);
    for (float v : coordinate_values()) values.push_back(v);
    tally t;
    for (const std::string& text : generated_formulas(4000, 7)) compare(text, values, t);
    EXPECT_GT(t.formulas, 2000);
    EXPECT_GT(t.shaped, 200);
    EXPECT_GT(t.values, 100000);
    EXPECT_GT(t.faults, 1000);
}

// Every tree of up to SHAPE_MAX_OPS operations of +, - and *: nodes in a vector, built
// children first, with the leaves drawn from variables, constants, missing operands and
// parenthesis leaves.
struct tree_maker {
    std::vector<expr_node> nodes;
    std::mt19937 random{17};

    expr_node* leaf() {
        static const float CONSTANTS[] = {2.5f, 0.0f, -0.0f, 1e30f, 3e38f, 1e-30f, 0.1f};
        switch (random() % 6) {
            case 0:
                return nullptr;  // a missing operand is 0
            case 1:
                return add(expr_node{0.0f, TOK_LPAREN, nullptr, nullptr});
            case 2:
                return add(expr_node{CONSTANTS[random() % 7], TOK_NUM, nullptr, nullptr});
            default:
                return add(
                    expr_node{0.0f, static_cast<int16_t>(TOK_X + random() % 3), nullptr, nullptr});
        }
    }
    expr_node* add(expr_node node) {
        nodes.push_back(node);
        return &nodes.back();
    }
};

// The shapes of ops operations, as functions that build one tree of that shape: a node over
// every split of the rest between its subtrees.
void each_shape(int ops,
                const std::function<void(const std::function<expr_node*(tree_maker&)>&)>& f) {
    if (ops == 0) {
        f([](tree_maker& m) { return m.leaf(); });
        return;
    }
    for (int16_t kind : {TOK_ADD, TOK_SUB, TOK_MUL})
        for (int left = 0; left < ops; ++left)
            each_shape(left, [&](const std::function<expr_node*(tree_maker&)>& make_left) {
                each_shape(ops - 1 - left,
                           [&](const std::function<expr_node*(tree_maker&)>& make_right) {
                               f([=](tree_maker& m) {
                                   expr_node* l = make_left(m);
                                   expr_node* r = make_right(m);
                                   return m.add(expr_node{0.0f, kind, l, r});
                               });
                           });
            });
}

TEST_F(Compiled, EveryShapeOfFewOperationsHasItsFunctionAndMatchesTheTree) {
    const std::vector<float> values = coordinate_values();
    tally t;
    long shapes = 0;
    for (int ops = 1; ops <= SHAPE_MAX_OPS; ++ops) {
        each_shape(ops, [&](const std::function<expr_node*(tree_maker&)>& make) {
            ++shapes;
            for (int draw = 0; draw < 3; ++draw) {
                tree_maker m;
                m.nodes.reserve(4 * SHAPE_MAX_NODES);  // the nodes never move
                const expr_node* tree = make(m);
                compiled_formula formula;
                ASSERT_TRUE(compile_run_formula(tree, formula));
                ASSERT_NE(formula.shaped, nullptr) << "shape " << shapes;
                const size_t n = values.size();
                for (size_t i = 0; i < n; ++i)
                    compare_at(tree, formula, values[i], values[(i * 7 + 3 + draw) % n],
                               values[(i * 13 + 5 + draw) % n], t);
            }
        });
    }
    // 3 + 18 + 135 + 1134 shapes of one to four operations.
    EXPECT_EQ(shapes, 1290);
    EXPECT_GT(t.values, 50000);
    EXPECT_GT(t.faults, 1000);
    // One operation more is left to the register program.
    expr_node x{0.0f, TOK_X, nullptr, nullptr};
    std::vector<expr_node> chain(SHAPE_MAX_OPS + 1, expr_node{0.0f, TOK_ADD, &x, nullptr});
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].right = &chain[i + 1];
    compiled_formula formula;
    ASSERT_TRUE(compile_run_formula(&chain[0], formula));
    EXPECT_EQ(formula.shaped, nullptr);
    EXPECT_EQ(bits(eval_compiled(formula, 2, 0, 0)), bits(eval_tree(&chain[0], 2, 0, 0)));
    ASSERT_TRUE(compile_run_formula(&chain[1], formula));
    EXPECT_NE(formula.shaped, nullptr);
}

TEST_F(Compiled, RootSumsThatDoubleCannotHoldAreFormedInExtended) {
    // 1 - 2^-54 (1 + 2^-23): through extended it gives 1, in one double rounding 1 - 2^-53.
    const float a = 1.0f;
    const float b = std::ldexp(1.0f + std::ldexp(1.0f, -23), -54);
    expr_node left{a, TOK_NUM, nullptr, nullptr};
    expr_node right{b, TOK_NUM, nullptr, nullptr};
    expr_node root{0.0f, TOK_SUB, &left, &right};
    compiled_formula formula;
    ASSERT_TRUE(compile_run_formula(&root, formula));
    const double fast = eval_compiled(formula, 0, 0, 0);
    EXPECT_EQ(bits(fast), bits(eval_tree(&root, 0, 0, 0)));
    EXPECT_EQ(fast, 1.0);
    EXPECT_NE(fast, static_cast<double>(a) - static_cast<double>(b));
    // The same for a sum.
    root.kind = TOK_ADD;
    right.value = -b;
    ASSERT_TRUE(compile_run_formula(&root, formula));
    EXPECT_EQ(bits(eval_compiled(formula, 0, 0, 0)), bits(eval_tree(&root, 0, 0, 0)));
}

TEST_F(Compiled, QuotientsAtTheRootMatchTheTreeToTheBit) {
    // Quotients of many float32 pairs, where extended-then-double could differ from double.
    std::mt19937 random(3);
    std::uniform_int_distribution<uint32_t> mantissa(0, (1u << 23) - 1);
    expr_node left{0.0f, TOK_X, nullptr, nullptr};
    expr_node right{0.0f, TOK_Y, nullptr, nullptr};
    expr_node root{0.0f, TOK_DIV, &left, &right};
    compiled_formula formula;
    ASSERT_TRUE(compile_run_formula(&root, formula));
    for (int i = 0; i < 20000; ++i) {
        const float x = 1.0f + std::ldexp(static_cast<float>(mantissa(random)), -23);
        const float y = 1.0f + std::ldexp(static_cast<float>(mantissa(random)), -23);
        ASSERT_EQ(bits(eval_compiled(formula, x, y, 0)), bits(eval_tree(&root, x, y, 0)))
            << x << " / " << y;
    }
}

TEST_F(Compiled, LeavesWithChildrenEvaluateTheirChildrenAsTheTreeDoes) {
    // Hand-made nodes: a variable, a parenthesis and an unknown code with a child below them,
    // which the tree evaluates (and may fault in) before it gives the node's own value.
    expr_node zero{0.0f, TOK_NUM, nullptr, nullptr};
    expr_node y{0.0f, TOK_Y, nullptr, nullptr};
    expr_node quotient{0.0f, TOK_DIV, &y, &zero};  // y / 0
    expr_node big{3e38f, TOK_NUM, nullptr, nullptr};
    expr_node product{0.0f, TOK_MUL, &big, &y};  // overflows for |y| > 1.2
    for (int16_t kind : {TOK_X, TOK_NUM, TOK_LPAREN, TOK_RPAREN, TOK_UNKNOWN, int16_t{-1}}) {
        tally t;
        for (expr_node* child : {&quotient, &product}) {
            expr_node leaf{2.5f, kind, child, nullptr};
            expr_node root{0.0f, TOK_ADD, &leaf, &y};
            for (expr_node* tree : {&leaf, &root}) {
                compiled_formula formula;
                ASSERT_TRUE(compile_run_formula(tree, formula)) << kind;
                for (float v : {0.0f, 1.0f, 2.0f, -0.5f})
                    compare_at(tree, formula, 1.0f, v, 3.0f, t);
            }
        }
        EXPECT_GT(t.faults, 0) << kind;
        EXPECT_GT(t.values, 0) << kind;
    }
}

TEST_F(Compiled, TreesWithFunctionsOrTooManyNodesAreNotCompiled) {
    compiled_formula formula;
    // Functions and powers report errors as they go: only the tree computes them.
    for (const char* text : {"sin(x)", "x^2", "1+sqrt(y)", "exp", "cos", "(x+y)*log(z)"}) {
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* tree = compile_expr(text, token_buf);
        EXPECT_FALSE(compile_run_formula(tree, formula)) << text;
        free_tree(tree);
    }
    // A null tree is 0.
    ASSERT_TRUE(compile_run_formula(nullptr, formula));
    EXPECT_EQ(bits(eval_compiled(formula, 1, 2, 3)), bits(0.0));
    // Shapes the builder never makes: a constant that is not finite.
    expr_node child{1.0f, TOK_NUM, nullptr, nullptr};
    for (float v :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        expr_node odd{v, TOK_NUM, nullptr, nullptr};
        expr_node sum{0.0f, TOK_ADD, &odd, &child};
        EXPECT_FALSE(compile_run_formula(&sum, formula)) << v;
    }
    // More nodes than the record holds: a chain x+x+...+x of COMPILED_MAX_NODES + 1 nodes.
    std::vector<expr_node> chain(COMPILED_MAX_NODES + 1);
    for (size_t i = 0; i < chain.size(); ++i) {
        const bool last = i + 1 == chain.size();
        chain[i] = expr_node{0.0f, last ? TOK_X : TOK_ADD, nullptr, last ? nullptr : &chain[i + 1]};
    }
    EXPECT_FALSE(compile_run_formula(&chain[0], formula));
    EXPECT_TRUE(compile_run_formula(&chain[1], formula));  // one node fewer fits
    EXPECT_EQ(bits(eval_compiled(formula, 1, 0, 0)), bits(eval_tree(&chain[1], 1, 0, 0)));
}

}  // namespace
