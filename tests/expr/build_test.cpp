// The tree builder: the trees of formulas (in the notation kind(left, right)), the grouping
// and the two flags, malformed texts, the split search, and a failed node allocation.
#include <gtest/gtest.h>

#include <string>

#include "expr/expr_env.h"

namespace {

struct tree_row {
    const char* text;
    const char* tree;
};

const tree_row TREE_ROWS[] = {
    {"10*(y-x)", "TOK_MUL(TOK_NUM 10, TOK_SUB(TOK_Y, TOK_X))"},
    {"28*x-y-x*z", "TOK_SUB(TOK_MUL(TOK_NUM 28, TOK_X), TOK_ADD(TOK_Y, TOK_MUL(TOK_X, TOK_Z)))"},
    {"-2.6666*z+x*y",
     "TOK_SUB(none, TOK_SUB(TOK_MUL(TOK_NUM 2.6666, TOK_Z), TOK_MUL(TOK_X, TOK_Y)))"},
    {"x-y-z", "TOK_SUB(TOK_X, TOK_ADD(TOK_Y, TOK_Z))"},
    {"x-y+z", "TOK_SUB(TOK_X, TOK_SUB(TOK_Y, TOK_Z))"},
    {"x+y-z", "TOK_ADD(TOK_X, TOK_SUB(TOK_Y, TOK_Z))"},
    {"x-y+z-1", "TOK_SUB(TOK_X, TOK_SUB(TOK_Y, TOK_ADD(TOK_Z, TOK_NUM 1)))"},
    {"-x+y-z", "TOK_SUB(none, TOK_SUB(TOK_X, TOK_ADD(TOK_Y, TOK_Z)))"},
    {"x-(y-z)-1", "TOK_SUB(TOK_X, TOK_ADD(TOK_SUB(TOK_Y, TOK_Z), TOK_NUM 1))"},
    // The flag set inside the parentheses does not reach the "-" after them.
    {"(x-y)+z-1", "TOK_ADD(TOK_SUB(TOK_X, TOK_Y), TOK_SUB(TOK_Z, TOK_NUM 1))"},
    // A flag set before the parentheses is back once they are built.
    {"x-(y)-z-1", "TOK_SUB(TOK_X, TOK_ADD(TOK_Y, TOK_ADD(TOK_Z, TOK_NUM 1)))"},
    {"x/(y)*z*2", "TOK_DIV(TOK_X, TOK_DIV(TOK_Y, TOK_DIV(TOK_Z, TOK_NUM 2)))"},
    // ... and the flag set outside does not reach in.
    {"x-(y+z-1)", "TOK_SUB(TOK_X, TOK_ADD(TOK_Y, TOK_SUB(TOK_Z, TOK_NUM 1)))"},
    {"x/y*z", "TOK_DIV(TOK_X, TOK_DIV(TOK_Y, TOK_Z))"},
    {"x/y/z", "TOK_DIV(TOK_X, TOK_MUL(TOK_Y, TOK_Z))"},
    {"x/y*z/x", "TOK_DIV(TOK_X, TOK_DIV(TOK_Y, TOK_MUL(TOK_Z, TOK_X)))"},
    {"x/2+y*3", "TOK_ADD(TOK_DIV(TOK_X, TOK_NUM 2), TOK_DIV(TOK_Y, TOK_NUM 3))"},
    {"x-1+(y-2)", "TOK_SUB(TOK_X, TOK_SUB(TOK_NUM 1, TOK_SUB(TOK_Y, TOK_NUM 2)))"},
    {"2^3^2", "TOK_POW(TOK_NUM 2, TOK_POW(TOK_NUM 3, TOK_NUM 2))"},
    {"sin(x)^2", "TOK_SIN(none, TOK_POW(TOK_X, TOK_NUM 2))"},
    {"sin x", "TOK_SIN(none, TOK_X)"},
    {"sin(x)", "TOK_SIN(none, TOK_X)"},
    {"sin x*y", "TOK_MUL(TOK_SIN(none, TOK_X), TOK_Y)"},
    {"sin x^2", "TOK_SIN(none, TOK_POW(TOK_X, TOK_NUM 2))"},
    {"x^sin y", "TOK_POW(TOK_X, TOK_SIN(none, TOK_Y))"},
    {"sqrt abs atan x", "TOK_SQRT(none, TOK_ABS(none, TOK_ATAN(none, TOK_X)))"},
    {"-x", "TOK_SUB(none, TOK_X)"},
    {"x--y", "TOK_SUB(TOK_X, TOK_ADD(none, TOK_Y))"},
    {"x*-y", "TOK_SUB(TOK_MUL(TOK_X, none), TOK_Y)"},
    {"exp(-x)", "TOK_EXP(none, TOK_SUB(none, TOK_X))"},
    {"((x))", "TOK_X"},
    {"(x)*(y-1)", "TOK_MUL(TOK_X, TOK_SUB(TOK_Y, TOK_NUM 1))"},
    {"(x))", "TOK_X"},
    {"(x)+(y)", "TOK_ADD(TOK_X, TOK_Y)"},
    {"x)+y", "TOK_X"},  // the stray ")" puts the "+" below depth 0
    {"(x+y", "TOK_LPAREN"},
    {"", "none"},
    {"()", "none"},
    {"(())", "none"},
    {"2x", "TOK_NUM 2"},
    {"2 x", "TOK_NUM 2"},
    {"x(y)", "TOK_X"},
    {"x sin y", "TOK_SIN(none, TOK_Y)"},
    {"x+", "TOK_ADD(TOK_X, none)"},
    {"+", "TOK_ADD"},
    {"sin", "TOK_SIN"},
    {"(x)(y)", "TOK_LPAREN"},
    {")", "TOK_RPAREN"},
    // Characters the language does not know make no node.
    {"B", "none"},
    {"x+B", "TOK_ADD(TOK_X, none)"},
    {"B*x", "TOK_MUL(none, TOK_X)"},
    {"Bx", "none"},
    {"xB", "TOK_X"},
    {"x=1", "TOK_X"},
    {"(B)", "none"},
};

}  // namespace

class Build : public expr_test::ExprTest {};

TEST_F(Build, TreesOfFormulas) {
    for (const tree_row& row : TREE_ROWS) EXPECT_EQ(notation_of(row.text), row.tree) << row.text;
}

TEST_F(Build, TreeOfAFormulaDoesNotDependOnWhatTheBufferHeld) {
    // Every compilation starts from cleared flags and its own tokens, whatever came before.
    int16_t token_buf[TOKEN_BUF_SIZE];
    for (int16_t& t : token_buf) t = TOK_ATAN;
    for (const tree_row& row : TREE_ROWS) {
        expr_node* tree = compile_expr(row.text, token_buf);
        EXPECT_EQ(tree_notation(tree), row.tree) << row.text << " after the previous row";
        free_tree(tree);
    }
}

TEST_F(Build, LongestFormulaCompilesWhole) {
    // 30 variables and 29 operators: FORMULA_SIZE - 1 tokens, one node each.
    std::string text = "x";
    for (int i = 0; i < 29; ++i) text += i % 2 == 0 ? "-y" : "+z";
    ASSERT_EQ(text.size(), static_cast<size_t>(FORMULA_SIZE - 1));
    int16_t token_buf[TOKEN_BUF_SIZE];
    long before = heap_live_blocks();
    expr_node* tree = compile_expr(text.c_str(), token_buf);
    EXPECT_EQ(expr_test::count_nodes(tree), FORMULA_SIZE - 1);
    EXPECT_EQ(heap_live_blocks() - before, FORMULA_SIZE - 1);
    // The last operand is built too: after the first "-" every operator is swapped, so the
    // chain is x - (y - (z + (y - ... (z + y)))).
    const expr_node* node = tree;
    while (node->right != nullptr && node->right->kind != TOK_Y && node->right->kind != TOK_Z)
        node = node->right;
    ASSERT_NE(node->right, nullptr);
    EXPECT_EQ(node->kind, TOK_ADD);
    EXPECT_EQ(node->right->kind, TOK_Y);
    EXPECT_EQ(tree->kind, TOK_SUB);
    EXPECT_EQ(tree->right->kind, TOK_SUB);  // the "+" after the first "-"
    free_tree(tree);
}

TEST_F(Build, FlagsAreModuleStateThatCompileClears) {
    int16_t token_buf[TOKEN_BUF_SIZE];
    expr_node* tree = compile_expr("x-y/z", token_buf);
    EXPECT_EQ(minus_flip, 1);
    EXPECT_EQ(divide_flip, 1);
    free_tree(tree);
    tree = compile_expr("x+y*z", token_buf);
    EXPECT_EQ(tree_notation(tree), "TOK_ADD(TOK_X, TOK_MUL(TOK_Y, TOK_Z))");
    EXPECT_EQ(minus_flip, 0);
    EXPECT_EQ(divide_flip, 0);
    free_tree(tree);
    // A flag set inside parentheses is put back when the enclosed range is done.
    tree = compile_expr("(x-y)", token_buf);
    EXPECT_EQ(minus_flip, 0);
    free_tree(tree);
}

TEST_F(Build, BuildTreeOnARangeUsesTheGivenFlags) {
    // The tokens of "x+y*z"; with both flags set the "+" and the "*" are swapped.
    const int16_t tokens[] = {TOK_X, TOK_ADD, TOK_Y, TOK_MUL, TOK_Z, TOK_END};
    const float constants[6] = {};
    minus_flip = 1;
    divide_flip = 1;
    expr_node* tree = build_tree(constants, tokens, 0, 4);
    EXPECT_EQ(tree_notation(tree), "TOK_SUB(TOK_X, TOK_DIV(TOK_Y, TOK_Z))");
    free_tree(tree);
    // Only the tokens of the range count.
    minus_flip = 0;
    divide_flip = 0;
    tree = build_tree(constants, tokens, 2, 2);
    EXPECT_EQ(tree_notation(tree), "TOK_Y");
    free_tree(tree);
    EXPECT_EQ(build_tree(constants, tokens, 3, 2), nullptr);
}

TEST(FindSplit, PositionAndClass) {
    struct split_row {
        std::vector<int16_t> tokens;
        int16_t first, last, pos, split_class;
    };
    const split_row rows[] = {
        // One token: a leaf, whatever it is.
        {{TOK_ADD}, 0, 0, 0, SPLIT_LEAF},
        {{TOK_X, TOK_MUL, TOK_Y, TOK_ADD, TOK_Z}, 0, 4, 3, SPLIT_ADDSUB},
        {{TOK_X, TOK_SUB, TOK_Y, TOK_ADD, TOK_Z}, 0, 4, 1, SPLIT_ADDSUB},
        {{TOK_X, TOK_MUL, TOK_Y, TOK_ADD, TOK_Z}, 0, 2, 1, SPLIT_MULDIV},
        {{TOK_X, TOK_POW, TOK_Y, TOK_DIV, TOK_Z}, 0, 4, 3, SPLIT_MULDIV},
        {{TOK_X, TOK_POW, TOK_SIN, TOK_Y}, 0, 3, 1, SPLIT_FUNCPOW},
        {{TOK_X, TOK_SIN, TOK_Y, TOK_POW, TOK_Z}, 0, 4, 1, SPLIT_FUNCPOW},
        // Inside parentheses nothing is at depth 0.
        {{TOK_LPAREN, TOK_X, TOK_ADD, TOK_Y, TOK_RPAREN, TOK_MUL, TOK_Z}, 0, 6, 5, SPLIT_MULDIV},
        {{TOK_LPAREN, TOK_X, TOK_ADD, TOK_Y, TOK_RPAREN}, 0, 4, 0, SPLIT_LEAF},
        // A stray ")" leaves the rest below depth 0.
        {{TOK_X, TOK_RPAREN, TOK_ADD, TOK_Y}, 0, 3, 0, SPLIT_LEAF},
        {{TOK_NUM, TOK_X, TOK_Y}, 0, 2, 0, SPLIT_LEAF},
        // The range, not the whole row, is searched.
        {{TOK_X, TOK_ADD, TOK_Y, TOK_MUL, TOK_Z}, 2, 4, 3, SPLIT_MULDIV},
    };
    for (const split_row& row : rows) {
        int16_t split_class = -1;
        int16_t pos = find_split(row.tokens.data(), row.first, row.last, &split_class);
        EXPECT_EQ(pos, row.pos) << "row with " << row.tokens.size() << " tokens from " << row.first;
        EXPECT_EQ(split_class, row.split_class)
            << "row with " << row.tokens.size() << " tokens from " << row.first;
    }
}

TEST_F(Build, ConstantOfALeafIsItsFloat32Value) {
    int16_t token_buf[TOKEN_BUF_SIZE];
    expr_node* tree = compile_expr("0.1", token_buf);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(expr_test::bits(tree->value), expr_test::bits(static_cast<float>(0.1)));
    free_tree(tree);
    // Every other node holds 0.0, and leaves have no children.
    tree = compile_expr("x+2.5", token_buf);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(expr_test::bits(tree->value), expr_test::bits(0.0f));
    EXPECT_EQ(expr_test::bits(tree->left->value), expr_test::bits(0.0f));
    EXPECT_EQ(tree->right->value, 2.5f);
    EXPECT_EQ(tree->right->left, nullptr);
    EXPECT_EQ(tree->right->right, nullptr);
    free_tree(tree);
}

TEST_F(Build, FailedNodeAllocationEndsWithInsufficientMemory) {
    struct memory_row {
        const char* text;
        long allocations;  // that succeed before the one that fails
    };
    // The node is allocated before its tokens are looked at: even a character that makes no
    // node needs one allocation. "10*(y-x)" takes five nodes.
    const memory_row rows[] = {
        {"x", 0}, {"B", 0}, {"10*(y-x)", 0}, {"10*(y-x)", 3}, {"10*(y-x)", 4}};
    for (const memory_row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " with " + std::to_string(row.allocations));
        display_reset();
        machine_clear_exit_message();
        int16_t token_buf[TOKEN_BUF_SIZE];
        int status = -1;
        {
            [[maybe_unused]] expr_test::leaks_expected nodes_stay_allocated;
            heap_set_limit(row.allocations);
            try {
                compile_expr(row.text, token_buf);
            } catch (const program_exit& e) {
                status = e.status;
            }
            heap_set_limit(-1);
        }
        EXPECT_EQ(status, 1);
        ASSERT_NE(machine_exit_message(), nullptr);
        EXPECT_STREQ(machine_exit_message(), "Insufficient memory!");
        // On the standard output, at the cursor, followed by a line end.
        std::string row1;
        for (int col = 0; col < 20; ++col) row1 += static_cast<char>(display().cells[0][col].ch);
        EXPECT_EQ(row1, "Insufficient memory!");
        EXPECT_EQ(display().cursor_row, 2);
        EXPECT_EQ(display().cursor_col, 1);
        EXPECT_EQ(capture_.text, "");
    }
    // The nodes made before the failure are not given back: the program ends there.
    live_at_start_ = heap_live_blocks();

    // With exactly enough allocations the formula compiles.
    heap_set_limit(5);
    int16_t token_buf[TOKEN_BUF_SIZE];
    expr_node* tree = compile_expr("10*(y-x)", token_buf);
    EXPECT_EQ(expr_test::count_nodes(tree), 5);
    free_tree(tree);
}
