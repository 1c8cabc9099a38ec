// Fuzz target for the usual reading of formulas, on any text of up to 59 characters:
// - the reading is deterministic and gives a tree, or a reason why not;
// - a rewrite fits 59 characters and the program's own compiler makes the usual reading's tree
//   of it, node for node;
// - a formula whose program tree is the usual tree is not said to differ;
// - every node taken from the heap is given back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "expr/expr.h"
#include "fuzz_fail.h"
#include "host/explain.h"
#include "host/explore/formula_check.h"
#include "machine/heap.h"

namespace {

std::string shown;

[[noreturn]] void fail(const std::string& what) {
    fuzz_fail("formula_check_fuzz", shown, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(FORMULA_SIZE - 1)) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;
    shown = text;
    const long live = heap_live_blocks();
    std::string why;
    expr_node* usual = usual_tree(text, why);
    std::string why_again;
    expr_node* again = usual_tree(text, why_again);
    if (!same_tree(usual, again) || why != why_again) fail("two readings differ");
    free_tree(again);
    if (usual == nullptr && why.empty()) fail("no reading and no reason");
    const formula_check c = check_formula(text);
    // A formula whose compilation would end the program is not compiled here either.
    if (std::string faults; formula_faults(text, faults)) {
        if (c.have_rewrite || c.no_rewrite != faults) fail("a faulting formula with a rewrite");
        free_tree(usual);
        return 0;
    }
    if (c.read != (usual != nullptr)) fail("the check and the reading disagree");
    if (c.have_rewrite) {
        if (c.rewrite.size() > static_cast<size_t>(FORMULA_SIZE - 1))
            fail("a rewrite of " + std::to_string(c.rewrite.size()) + " characters");
        int16_t token_buf[TOKEN_BUF_SIZE];
        expr_node* compiled = compile_expr(c.rewrite.c_str(), token_buf);
        if (!same_tree(compiled, usual))
            fail("the rewrite " + c.rewrite + " computes " + tree_formula(compiled) +
                 ", not the usual " + tree_formula(usual));
        free_tree(compiled);
    } else if (c.no_rewrite.empty()) {
        fail("no rewrite and no reason");
    }
    int16_t token_buf[TOKEN_BUF_SIZE];
    expr_node* program = compile_expr(text.c_str(), token_buf);
    if (usual != nullptr && same_tree(program, usual) && c.differs)
        fail("the same tree is said to differ");
    free_tree(program);
    free_tree(usual);
    if (heap_live_blocks() != live) fail("nodes were not given back");
    return 0;
}
