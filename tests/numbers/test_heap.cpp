// Stand-in heap for the unit tests of the number code.
#include "tests/numbers/test_heap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/misc.h"
#include "shared/runtime/lowmem.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Blocks are carved from chunks of the low region, taken as needed.
constexpr size_t kChunkSize = 16u << 20;
// Header and redzone are multiples of 16, as capacities are, so payloads keep the 16-byte
// alignment of their chunk.
constexpr size_t kHeader = 16;
constexpr size_t kRedzone = 16;
constexpr size_t kReuseLimit = 64 * 1024;

struct Header {
    size_t size;     // bytes asked for
    size_t capacity; // payload bytes reserved
};

uint8_t *arena_next;
uint8_t *arena_end;
size_t live_bytes;
// Freed blocks by capacity / 16, reused for small sizes.
void *free_lists[kReuseLimit / 16 + 1];

// Rounds up to a multiple of 16: 1 and 16 give 16, 17 gives 32.
size_t round16(size_t n) {
    return (n + 15) & ~(size_t)15;
}

void *heap_alloc(size_t size) {
    // Even a request for zero bytes reserves 16, which leaves room for the free-list link once the
    // block is released.
    size_t capacity = round16(size == 0 ? 1 : size);
    uint8_t *block = nullptr;
    if (capacity <= kReuseLimit && free_lists[capacity / 16] != nullptr) {
        block = static_cast<uint8_t *>(free_lists[capacity / 16]);
        // A freed block is wholly poisoned, so it must be opened before its link, kept in the
        // first payload bytes, can be read to pop it from the list.
        UNPOISON(block, kHeader + capacity);
        memcpy(&free_lists[capacity / 16], block + kHeader, sizeof(void *));
    } else {
        size_t total = kHeader + capacity + kRedzone;
        // When the block does not fit, the rest of the current chunk is abandoned. A block larger
        // than kChunkSize gets a chunk of its own size.
        if (arena_next == nullptr || (size_t)(arena_end - arena_next) < total) {
            size_t chunk = total > kChunkSize ? total : kChunkSize;
            arena_next = static_cast<uint8_t *>(lowmem_alloc(chunk));
            arena_end = arena_next + chunk;
        }
        block = arena_next;
        arena_next += total;
    }
    Header h = {size, capacity};
    memcpy(block, &h, sizeof(h));
    // Clears reused memory too; m_malloc0 relies on this and does no clearing itself.
    memset(block + kHeader, 0, capacity);
    POISON(block, kHeader);
    // The rounding slack is fenced along with the redzone: for 20 bytes the capacity is 32, so 12
    // + 16 bytes from offset 20 are poisoned.
    POISON(block + kHeader + size, capacity - size + kRedzone);
    live_bytes += size;
    return block + kHeader;
}

Header header_of(void *ptr) {
    uint8_t *block = static_cast<uint8_t *>(ptr) - kHeader;
    UNPOISON(block, kHeader);
    Header h;
    memcpy(&h, block, sizeof(h));
    POISON(block, kHeader);
    return h;
}

} // namespace

size_t test_heap_live_bytes(void) {
    return live_bytes;
}

void m_malloc_fail(size_t num_bytes) {
    fprintf(stderr, "test heap: allocation of %zu bytes failed\n", num_bytes);
    abort();
}

void *m_malloc_maybe(size_t num_bytes) {
    return heap_alloc(num_bytes);
}

void *m_malloc(size_t num_bytes) {
    void *p = heap_alloc(num_bytes);
    if (p == nullptr) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void m_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    Header h = header_of(ptr);
    live_bytes -= h.size;
    uint8_t *block = static_cast<uint8_t *>(ptr) - kHeader;
    // Larger blocks are not listed for reuse; they stay poisoned.
    if (h.capacity <= kReuseLimit) {
        // A payload shorter than a pointer has part of the link's bytes poisoned, so they are
        // opened before the write.
        UNPOISON(block + kHeader, sizeof(void *));
        memcpy(block + kHeader, &free_lists[h.capacity / 16], sizeof(void *));
        free_lists[h.capacity / 16] = block;
    }
    POISON(block, kHeader + h.capacity + kRedzone);
}

// The block moves even when shrinking. The old one is freed only after the copy, because freeing
// overwrites its first bytes with the link.
void *m_realloc(void *ptr, size_t new_num_bytes) {
    if (ptr == nullptr) {
        return m_malloc(new_num_bytes);
    }
    Header h = header_of(ptr);
    void *p = m_malloc(new_num_bytes);
    memcpy(p, ptr, h.size < new_num_bytes ? h.size : new_num_bytes);
    m_free(ptr);
    return p;
}
