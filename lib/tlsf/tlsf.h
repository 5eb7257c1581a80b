// A two-level segregated-fit allocator: constant-time malloc and free over
// caller-supplied pools, used for the port heap.
#pragma once
#include <cstddef>

typedef void *tlsf_t;
typedef void *pool_t;

// Makes an allocator whose control structure and first pool live in
// [mem, mem + bytes); null when the memory is too small.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes);
// Adds [mem, mem + bytes) as a further pool; null when it is too small.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);
// The first pool of an allocator made by tlsf_create_with_pool.
pool_t tlsf_get_pool(tlsf_t tlsf);

// Blocks are 8-byte aligned; malloc and realloc answer null when no block
// fits (realloc then leaves the old block valid).
void *tlsf_malloc(tlsf_t tlsf, size_t bytes);
void tlsf_free(tlsf_t tlsf, void *ptr);
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);
// Usable size of an allocated block.
size_t tlsf_block_size(void *ptr);
// The largest request that a free block of `size` usable bytes serves: the
// size-class search rounds requests up, so this is the lower bound of the
// block's class.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);

typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
// Calls walker for every block of the pool, in address order.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);
// Checks the allocator's invariants; answers the number of faults found.
int tlsf_check(tlsf_t tlsf);
