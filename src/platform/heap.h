// The heap the program's tree nodes come from, with counters and a limit tests can set.
#pragma once

#include <cstddef>

// nullptr when the heap is exhausted (or the test limit is reached).
void* heap_alloc(size_t size);
void heap_free(void* block);

// Blocks allocated and not yet freed.
long heap_live_blocks();
// Allows count more allocations, after which heap_alloc fails; a negative count: no limit.
void heap_set_limit(long count);
// Frees every live block and returns how many there were (tests: after an ending that left
// blocks behind, such as "Insufficient memory!" in the middle of a compilation). Pointers to
// them, in tree fields too, are left dangling.
long heap_release_all();
