// Fuzz target for the formula language: any bytes, up to a formula's length, are compiled,
// evaluated at a few points and released. Endings of the program (faults, out of memory) are
// observed through the exit hook; a crash, undefined behaviour, a tree of a shape the
// evaluator does not expect, a compilation that depends on what the token buffer held, or a
// node that is not given back stops the fuzzer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "expr/expr.h"
#include "host/explain.h"
#include "machine/backend.h"
#include "machine/heap.h"
#include "machine/process.h"

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

struct quiet_backend final : backend {
    void wait_input(input_wait) override { machine_exit(EXIT_SCRIPT_USED_UP); }
    void poll_input() override {}
};

[[noreturn]] void fail(const char* what, const char* text) {
    std::fprintf(stderr, "expr_fuzz: %s for the formula '%s'\n", what, text);
    std::abort();
}

long count_nodes(const expr_node* node) {
    return node == nullptr ? 0 : 1 + count_nodes(node->left) + count_nodes(node->right);
}

// The shapes the builder promises: leaves without children, functions with no left operand,
// 0.0 in every node but a constant, no code the evaluator cannot meet, a depth the tokens bound.
bool well_formed(const expr_node* node, int depth) {
    if (node == nullptr) return true;
    if (depth > TOKEN_BUF_SIZE) return false;
    if (node->kind < TOK_SIN || node->kind > TOK_NUM) return false;
    if (node->kind != TOK_NUM && node->value != 0.0f) return false;
    if (node->kind >= TOK_X && (node->left != nullptr || node->right != nullptr)) return false;
    if (node->kind <= TOK_SQRT && node->left != nullptr) return false;
    return well_formed(node->left, depth + 1) && well_formed(node->right, depth + 1);
}

const double INF = std::numeric_limits<double>::infinity();
const double POINTS[][3] = {
    {0.0, 0.0, 0.0},         {1.0, -2.0, 3.0}, {-0.5, 1e-40, -1e30},
    {3.4e38, -3.4e38, 1e10}, {INF, -INF, 1.0}, {-1.0, 0.5, INF},
};

bool is_fault_status(int status) {
    return status == 129 || status == 131 || status == 132;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static quiet_backend quiet;
    static const bool ready = [] {
        machine_set_backend(&quiet);
        machine_set_exit_hook(throw_exit);
        heap_set_limit(-1);
        return true;
    }();
    (void)ready;

    // The text in a block of its own size, so that a read past its end is caught.
    size_t length = size < static_cast<size_t>(FORMULA_SIZE - 1) ? size : FORMULA_SIZE - 1;
    std::unique_ptr<char[]> text_block(new char[length + 1]);
    char* text = text_block.get();
    std::memcpy(text, data, length);
    text[length] = '\0';

    const long live_at_start = heap_live_blocks();
    int16_t token_buf[TOKEN_BUF_SIZE];
    std::memset(token_buf, 0, sizeof token_buf);
    expr_node* tree = nullptr;
    bool compiled = true;
    try {
        tree = compile_expr(text, token_buf);
    } catch (const program_exit& e) {
        // Only a constant beyond float32 can end a compilation here, before any node exists.
        if (e.status != 132) fail("unexpected ending of a compilation", text);
        compiled = false;
    }
    if (heap_live_blocks() - live_at_start != count_nodes(tree))
        fail("live blocks differ from the nodes of the tree", text);
    if (!well_formed(tree, 0)) fail("a tree of an unexpected shape", text);

    if (compiled) {
        // The same tree whatever an earlier compilation left in the buffer.
        int16_t stale_buf[TOKEN_BUF_SIZE];
        for (size_t k = 0; k < TOKEN_BUF_SIZE; ++k)
            stale_buf[k] = static_cast<int16_t>(size > 0 ? data[k % size] % 40 : TOK_ATAN);
        expr_node* again = compile_expr(text, stale_buf);
        if (tree_notation(again) != tree_notation(tree))
            fail("the tree depends on what the token buffer held", text);
        free_tree(again);
        (void)tree_formula(tree);
    }

    for (const auto& p : POINTS) {
        try {
            double first = eval_tree(tree, p[0], p[1], p[2]);
            if (std::isnan(first)) fail("a NaN value without the invalid fault", text);
            double second = eval_tree(tree, p[0], p[1], p[2]);
            if (std::memcmp(&first, &second, sizeof first) != 0)
                fail("two evaluations at one point differ", text);
        } catch (const program_exit& e) {
            if (!is_fault_status(e.status)) fail("unexpected ending of an evaluation", text);
        }
    }

    free_tree(tree);
    if (heap_live_blocks() != live_at_start) fail("nodes were not given back", text);
    return 0;
}
