// The node heap's list of live blocks: blocks freed in any order, and giving back every block
// after a compilation that ran out of memory half-way. Giving back every block would also free
// what earlier tests in this process still hold, so those checks run in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expr/expr.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "support/program_run.h"

namespace {

[[noreturn]] void throw_exit(int status) {
    throw program_exit{status};
}

// Ends the child: status 0 when nothing was wrong, else 1 with what was wrong on stderr.
[[noreturn]] void end_child(const std::string& wrong) {
    if (!wrong.empty()) std::fprintf(stderr, "%s\n", wrong.c_str());
    std::_Exit(wrong.empty() ? 0 : 1);
}

std::string expect_count(const char* when, long want, long got) {
    if (want == got) return "";
    return std::string(when) + ": " + std::to_string(got) + " instead of " + std::to_string(want);
}

TEST(Heap, BlocksFreedInAnyOrderKeepTheirContentsAndTheCount) {
    const long before = heap_live_blocks();
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 6; ++i) {
        auto* b = static_cast<unsigned char*>(heap_alloc(24));
        ASSERT_NE(b, nullptr);
        std::memset(b, 0xA0 + i, 24);
        blocks.push_back(b);
    }
    // Middle, first, last: each unlinks without disturbing the others.
    for (size_t i : {2u, 0u, 5u}) {
        heap_free(blocks[i]);
        blocks[i] = nullptr;
    }
    EXPECT_EQ(heap_live_blocks(), before + 3);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == nullptr) continue;
        for (int k = 0; k < 24; ++k) EXPECT_EQ(blocks[i][k], 0xA0 + i) << i;
        heap_free(blocks[i]);
    }
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST(Heap, ReleaseAllGivesBackEveryBlockTheNodesOfACompilationCutShortToo) {
    EXPECT_EXIT(
        {
            heap_release_all();
            std::string wrong;
            platform_set_exit_hook(throw_exit);
            int16_t token_buf[TOKEN_BUF_SIZE] = {};
            expr_node* kept = compile_expr("x*y", token_buf);  // three nodes a tree holds
            heap_set_limit(3);                                 // "x+y*z" needs five
            const int status = exit_status_of([&] { (void)compile_expr("x+y*z", token_buf); });
            heap_set_limit(-1);
            wrong += expect_count("status", 1, status);
            wrong += expect_count("live blocks after the cut", 6, heap_live_blocks());
            (void)kept;  // released with the rest
            wrong += expect_count("blocks released", 6, heap_release_all());
            wrong += expect_count("live blocks afterwards", 0, heap_live_blocks());
            void* again = heap_alloc(8);
            wrong += expect_count("an allocation afterwards", 1, heap_live_blocks());
            heap_free(again);
            wrong += expect_count("after freeing it", 0, heap_live_blocks());
            end_child(wrong);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
