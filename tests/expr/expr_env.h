// Test surroundings for the formula language: endings observed through the exit hook, the
// console's standard error collected, and helpers that compile, evaluate and release.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "expr/expr.h"
#include "host/explain.h"
#include "machine/backend.h"
#include "machine/console.h"
#include "machine/display.h"
#include "machine/heap.h"
#include "machine/process.h"
#include "support/bits.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define EXPR_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define EXPR_TEST_LSAN 1
#endif
#endif

namespace expr_test {

struct stderr_capture final : backend {
    std::string text;
    void wait_input(input_wait) override { machine_exit(EXIT_SCRIPT_USED_UP); }
    void poll_input() override {}
    void stderr_text(const char* t) override { text += t; }
};

[[noreturn]] inline void throw_exit(int status) {
    throw program_exit{status};
}

// How one evaluation went: its value, or the status it ended with.
struct outcome {
    bool ended = false;
    int status = 0;
    double value = 0.0;
    std::string stderr_text;
    std::string exit_message;
};

using support::bits;

inline long count_nodes(const expr_node* node) {
    return node == nullptr ? 0 : 1 + count_nodes(node->left) + count_nodes(node->right);
}

// A fresh display and console, this fixture's backend and exit hook, no heap limit.
class ExprTest : public ::testing::Test {
  protected:
    void SetUp() override {
        display_reset();
        console_reset();
        machine_clear_exit_message();
        heap_set_limit(-1);
        machine_set_backend(&capture_);
        machine_set_exit_hook(throw_exit);
        live_at_start_ = heap_live_blocks();
    }
    void TearDown() override {
        heap_set_limit(-1);
        machine_set_exit_hook(nullptr);
        machine_set_backend(nullptr);
        EXPECT_EQ(heap_live_blocks(), live_at_start_) << "nodes were not given back";
    }

    // The tree of a text in the notation kind(left, right); the tree is released.
    std::string notation_of(const char* text) {
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* tree = compile_expr(text, token_buf);
        std::string n = tree_notation(tree);
        free_tree(tree);
        return n;
    }

    // Compiles text, evaluates it at (x, y, z) and releases the tree.
    outcome evaluate(const char* text, double x, double y, double z) {
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* tree = compile_expr(text, token_buf);
        outcome o;
        capture_.text.clear();
        machine_clear_exit_message();
        try {
            o.value = eval_tree(tree, x, y, z);
        } catch (const program_exit& e) {
            o.ended = true;
            o.status = e.status;
            const char* m = machine_exit_message();
            o.exit_message = m != nullptr ? m : "";
        }
        o.stderr_text = capture_.text;
        free_tree(tree);
        return o;
    }

    stderr_capture capture_;
    long live_at_start_ = 0;
};

// Allocations made while it lives are not reported as leaks: a program that ends in the middle
// of a compilation gives nothing back, and the test observes that ending without a process.
struct leaks_expected {
#ifdef EXPR_TEST_LSAN
    leaks_expected() {
        __lsan_disable();
    }
    ~leaks_expected() {
        __lsan_enable();
    }
#else
    leaks_expected() = default;
#endif
    leaks_expected(const leaks_expected&) = delete;
    leaks_expected& operator=(const leaks_expected&) = delete;
};

}  // namespace expr_test
