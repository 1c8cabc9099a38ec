// The node heap's observer: a test learns of every block allocated and freed, so it can give
// back the nodes of a compilation that ran out of memory half-way, which no tree holds.
#include <gtest/gtest.h>

#include <set>

#include "expr/expr.h"
#include "machine/heap.h"
#include "machine/process.h"
#include "support/program_run.h"

namespace {

std::set<void*> seen_live;
long seen_allocs = 0;
long seen_frees = 0;

void observe(void* block, bool allocated) {
    if (allocated) {
        ++seen_allocs;
        EXPECT_TRUE(seen_live.insert(block).second) << "a live block allocated again";
    } else {
        ++seen_frees;
        EXPECT_EQ(seen_live.erase(block), 1u) << "a block freed that was not live";
    }
}

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

class HeapObserver : public ::testing::Test {
  protected:
    void SetUp() override {
        seen_live.clear();
        seen_allocs = seen_frees = 0;
        heap_set_observer(observe);
        machine_set_exit_hook(throw_exit);
    }
    void TearDown() override {
        heap_set_observer(nullptr);
        machine_set_exit_hook(nullptr);
        heap_set_limit(-1);
    }
};

TEST_F(HeapObserver, SeesEveryAllocationAndReleaseButNotARefusedOne) {
    heap_set_limit(2);
    void* a = heap_alloc(16);
    void* b = heap_alloc(16);
    EXPECT_EQ(heap_alloc(16), nullptr);
    EXPECT_EQ(seen_live, (std::set<void*>{a, b}));
    heap_free(a);
    heap_free(nullptr);
    EXPECT_EQ(seen_live, std::set<void*>{b});
    heap_free(b);
    EXPECT_EQ(seen_allocs, 2);
    EXPECT_EQ(seen_frees, 2);
    heap_set_observer(nullptr);
    void* unseen = heap_alloc(8);
    heap_free(unseen);
    EXPECT_EQ(seen_allocs, 2) << "no observer, no news";
}

TEST_F(HeapObserver, TheNodesOfACompilationCutShortCanBeGivenBack) {
    const long before = heap_live_blocks();
    int16_t token_buf[TOKEN_BUF_SIZE] = {};
    expr_node* kept = compile_expr("x*y", token_buf);  // three nodes a tree holds
    std::set<void*> tree_nodes = seen_live;
    ASSERT_EQ(tree_nodes.size(), 3u);
    heap_set_limit(3);  // "x+y*z" needs five
    EXPECT_EQ(exit_status_of([&] { (void)compile_expr("x+y*z", token_buf); }), 1);
    heap_set_limit(-1);
    EXPECT_EQ(heap_live_blocks(), before + 6);
    // What the observer knows beyond the tree is what the cut compilation left.
    std::set<void*> orphans;
    for (void* block : seen_live)
        if (tree_nodes.count(block) == 0) orphans.insert(block);
    EXPECT_EQ(orphans.size(), 3u);
    for (void* block : orphans) heap_free(block);
    free_tree(kept);
    EXPECT_EQ(heap_live_blocks(), before);
    EXPECT_TRUE(seen_live.empty());
}

}  // namespace
