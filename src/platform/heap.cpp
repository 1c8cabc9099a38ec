// The heap of the program's tree nodes: the C heap, with a count of live blocks and a limit.
// Each block carries a small header that links it into the list of live blocks, so that a test
// can give back blocks no tree holds any more (a compilation cut short by the limit).
#include "platform/heap.h"

#include <cstddef>
#include <cstdlib>

namespace {

struct alignas(std::max_align_t) block_header {
    block_header* prev;
    block_header* next;
};

block_header* live_list = nullptr;
long live_blocks = 0;
long allocations_left = -1;  // negative: no limit

void unlink(block_header* h) {
    if (h->prev != nullptr)
        h->prev->next = h->next;
    else
        live_list = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
}

}  // namespace

void* heap_alloc(size_t size) {
    if (allocations_left == 0) return nullptr;
    auto* h =
        static_cast<block_header*>(std::malloc(sizeof(block_header) + (size == 0 ? 1 : size)));
    if (h == nullptr) return nullptr;
    if (allocations_left > 0) --allocations_left;
    h->prev = nullptr;
    h->next = live_list;
    if (live_list != nullptr) live_list->prev = h;
    live_list = h;
    ++live_blocks;
    return h + 1;
}

void heap_free(void* block) {
    if (block == nullptr) return;
    block_header* h = static_cast<block_header*>(block) - 1;
    unlink(h);
    --live_blocks;
    std::free(h);
}

long heap_live_blocks() {
    return live_blocks;
}

void heap_set_limit(long count) {
    allocations_left = count < 0 ? -1 : count;
}

long heap_release_all() {
    const long released = live_blocks;
    while (live_list != nullptr) heap_free(live_list + 1);
    return released;
}
