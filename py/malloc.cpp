// The allocation front end: m_malloc and friends over the collected heap.
#include <cstdint>
#include <cstring>

#include "py/gc.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// A block this long or longer, of a size a program chooses (bytes(n), a
// tuple or an array of n items), is zeroed a step at a time with a turn
// between the steps: the first touch of memory new to the process costs as
// much as a long loop, so Ctrl-C must reach it.  Only allocations that may
// raise take this path (their callers already expect MemoryError there),
// and none with a finaliser, which a collection must never meet half made.
constexpr size_t ZERO_IN_STEPS_MIN = (size_t)1 << 20;
constexpr size_t ZERO_STEP = (size_t)256 << 10;

__attribute__((noinline)) static void *alloc_zeroed_in_steps(size_t num_bytes, unsigned gc_flags) {
    uint8_t *ptr = static_cast<uint8_t *>(gc_alloc(num_bytes, gc_flags | GC_ALLOC_FLAG_UNZEROED));
    if (ptr == nullptr) {
        m_malloc_fail(num_bytes);
    }
    // Nothing refers to the block yet: a turn that raises leaves it garbage.
    size_t n = (num_bytes + BYTES_PER_BLOCK - 1) & ~(size_t)(BYTES_PER_BLOCK - 1);
    for (size_t done = 0; done < n;) {
        size_t step = n - done < ZERO_STEP ? n - done : ZERO_STEP;
        memset(ptr + done, 0, step);
        done += step;
        ql_loop_turn_bytes(step);
    }
    return ptr;
}

void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    if (QL_UNLIKELY(num_bytes >= ZERO_IN_STEPS_MIN) && (flags & M_MALLOC_FLAG_RAISE) &&
        !(flags & M_MALLOC_FLAG_FINALISE)) {
        return alloc_zeroed_in_steps(num_bytes, flags & M_MALLOC_FLAG_SCAN ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
    }
    unsigned gc_flags = 0;
    if (!(flags & M_MALLOC_FLAG_SCAN)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_MALLOC_FLAG_FINALISE) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_FLAG_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

// The common allocations go to the heap directly.
static inline void *m_alloc_or_raise(size_t num_bytes, unsigned gc_flags) {
    if (QL_UNLIKELY(num_bytes >= ZERO_IN_STEPS_MIN)) {
        return alloc_zeroed_in_steps(num_bytes, gc_flags);
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_alloc_or_raise(num_bytes, 0);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_SCAN);
}

// "Without collect": the block holds no references, so the collector does
// not scan it.  A full heap is still collected to make room, as for every
// allocation; what must survive that is kept reachable from the roots.
void *m_malloc_without_collect(size_t num_bytes) {
    return m_alloc_or_raise(num_bytes, GC_ALLOC_FLAG_DO_NOT_COLLECT);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

// Tracked allocations: a doubly linked list rooted in the state record keeps
// them alive until they are freed by hand (a foreign library's memory).
struct m_tracked_node_t {
    ql_ptr<m_tracked_node_t> prev;
    ql_ptr<m_tracked_node_t> next;
    uint8_t data[];
};

void *m_tracked_calloc(size_t nmemb, size_t size) {
    size_t n = m_checked_size(nmemb, size, sizeof(m_tracked_node_t));
    m_tracked_node_t *node = static_cast<m_tracked_node_t *>(m_malloc_maybe(n));
    if (node == nullptr) {
        return nullptr;
    }
    m_tracked_node_t *head = static_cast<m_tracked_node_t *>(QL_STATE_VM(m_tracked_head).get());
    node->prev = nullptr;
    node->next = head;
    if (head != nullptr) {
        head->prev = node;
    }
    QL_STATE_VM(m_tracked_head) = node;
    return node->data;
}

void m_tracked_free(void *ptr_in) {
    if (ptr_in == nullptr) {
        return;
    }
    m_tracked_node_t *node = reinterpret_cast<m_tracked_node_t *>((uint8_t *)ptr_in - sizeof(m_tracked_node_t));
    if (node->next) {
        node->next->prev = node->prev;
    }
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        QL_STATE_VM(m_tracked_head) = node->next.get();
    }
    m_free(node);
}
