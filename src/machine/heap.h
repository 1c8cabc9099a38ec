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

// Tests: told of every block after it is allocated (true) and before it is freed (false), so
// that a test can keep track of blocks no tree holds any more, such as those of a compilation
// cut short by "Insufficient memory!". nullptr: none.
using heap_observer = void (*)(void* block, bool allocated);
void heap_set_observer(heap_observer observer);
