// The heap of the program's tree nodes: the C heap, with a count of live blocks and a limit.
#include "machine/heap.h"

#include <cstdlib>

namespace {

long live_blocks = 0;
long allocations_left = -1;  // negative: no limit
heap_observer observer = nullptr;

}  // namespace

void* heap_alloc(size_t size) {
    if (allocations_left == 0) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    if (allocations_left > 0) --allocations_left;
    ++live_blocks;
    if (observer != nullptr) observer(block, true);
    return block;
}

void heap_free(void* block) {
    if (block == nullptr) return;
    if (observer != nullptr) observer(block, false);
    --live_blocks;
    std::free(block);
}

long heap_live_blocks() {
    return live_blocks;
}

void heap_set_limit(long count) {
    allocations_left = count < 0 ? -1 : count;
}

void heap_set_observer(heap_observer o) {
    observer = o;
}
