// The collected heap: conservative mark-and-sweep over 16-byte blocks, with
// an allocation table of 2 bits per block, finalisers, and further areas
// taken from the port heap when the heap runs full.
#include "py/gc.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "py/nlr.h"
#include "py/port.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/stream.h"


#define SAFE_MODE_GC_ALLOC_OUTSIDE_VM (3)

typedef ql_state_mem_area_t area_t;

// --- table access -----------------------------------------------------------

#define BLOCK_SHIFT(block) (2 * ((block) & (BLOCKS_PER_ATB - 1)))
#define ATB_GET_KIND_AT(atb, block) (((atb)[(block) / BLOCKS_PER_ATB] >> BLOCK_SHIFT(block)) & 3)
#define ATB_GET_KIND(area, block) ATB_GET_KIND_AT((area)->gc_alloc_table_start, block)
#define ATB_ANY_TO_FREE(area, block) \
    ((area)->gc_alloc_table_start[(block) / BLOCKS_PER_ATB] &= (uint8_t)~(AT_MARK << BLOCK_SHIFT(block)))
#define ATB_FREE_TO_HEAD(area, block) \
    ((area)->gc_alloc_table_start[(block) / BLOCKS_PER_ATB] |= (uint8_t)(AT_HEAD << BLOCK_SHIFT(block)))
#define ATB_FREE_TO_TAIL(area, block) \
    ((area)->gc_alloc_table_start[(block) / BLOCKS_PER_ATB] |= (uint8_t)(AT_TAIL << BLOCK_SHIFT(block)))
#define ATB_HEAD_TO_MARK(area, block) \
    ((area)->gc_alloc_table_start[(block) / BLOCKS_PER_ATB] |= (uint8_t)(AT_MARK << BLOCK_SHIFT(block)))
#define ATB_MARK_TO_HEAD(area, block) \
    ((area)->gc_alloc_table_start[(block) / BLOCKS_PER_ATB] &= (uint8_t)~(AT_TAIL << BLOCK_SHIFT(block)))

#define BLOCK_FROM_PTR(area, ptr) (((uintptr_t)(ptr) - (uintptr_t)(area)->gc_pool_start.get()) / BYTES_PER_BLOCK)
#define PTR_FROM_BLOCK(area, block) ((area)->gc_pool_start.get() + (size_t)(block) * BYTES_PER_BLOCK)

#define BIT_GET(table, block) (((table)[(block) / 8] >> ((block) & 7)) & 1)
#define BIT_SET(table, block) ((table)[(block) / 8] |= (uint8_t)(1 << ((block) & 7)))
#define BIT_CLEAR(table, block) ((table)[(block) / 8] &= (uint8_t) ~(1 << ((block) & 7)))
#define FTB_GET(area, block) BIT_GET((area)->gc_finaliser_table_start, block)
#define FTB_SET(area, block) BIT_SET((area)->gc_finaliser_table_start, block)
#define FTB_CLEAR(area, block) BIT_CLEAR((area)->gc_finaliser_table_start, block)
#define CTB_GET(area, block) BIT_GET((area)->gc_collect_table_start, block)
#define CTB_SET(area, block) BIT_SET((area)->gc_collect_table_start, block)
#define CTB_CLEAR(area, block) BIT_CLEAR((area)->gc_collect_table_start, block)

static size_t area_total_blocks(const area_t *area) {
    return (size_t)area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}

// What one allocation-table byte holds of free entries: how many at its low
// end and at its high end, and the longest run touching neither end.
struct atb_runs_t {
    uint8_t low, high, mid;
};

static constexpr bool atb_entry_free(unsigned a, unsigned j) {
    return ((a >> (2 * j)) & 3) == AT_FREE;
}

static constexpr std::array<atb_runs_t, 256> make_atb_runs() {
    std::array<atb_runs_t, 256> table{};
    for (unsigned a = 0; a < 256; ++a) {
        atb_runs_t r{};
        while (r.low < BLOCKS_PER_ATB && atb_entry_free(a, r.low)) {
            ++r.low;
        }
        while (r.high < BLOCKS_PER_ATB && atb_entry_free(a, BLOCKS_PER_ATB - 1 - r.high)) {
            ++r.high;
        }
        unsigned len = 0;
        for (unsigned j = r.low; j + r.high < BLOCKS_PER_ATB; ++j) {
            len = atb_entry_free(a, j) ? len + 1 : 0;
            r.mid = len > r.mid ? (uint8_t)len : r.mid;
        }
        table[a] = r;
    }
    return table;
}

static constexpr std::array<atb_runs_t, 256> kAtbRuns = make_atb_runs();

// --- search hints and the length cache -----------------------------------------
//
// Neither changes where anything is placed: they only let the search and the
// resize skip work whose outcome is known.
//
// Run hints: the area's own hint serves single blocks.  For runs of n
// blocks the hint of n's class is a table byte before which no run of the
// class's size starts, so a first-fit search for n (at least that size) may
// begin there.  Classes 2 to RUN_HINT_EXACT are the sizes themselves; above,
// class RUN_HINT_EXACT + k holds runs of RUN_HINT_EXACT << k blocks, the
// last one every longer run too.  A search moves its class's hint up to
// where the first run of the class's size it met starts.  Allocation only
// shortens free runs, so a hint stays true until a free lengthens a run: the
// free lowers the hints of classes up to the run's length to the table byte
// where it starts, and the sweep of a collection sets each hint to where the
// first run of its class's size starts.  Areas are numbered by their place in
// the chain; an area past the table has no run hints.
#define RUN_HINT_EXACT (64)
#define RUN_HINT_CLASSES (RUN_HINT_EXACT + 7)
#define RUN_HINT_AREAS (24)
static ql_uint_t run_hints[RUN_HINT_AREAS][RUN_HINT_CLASSES];

static constexpr size_t hint_class_size(size_t c) {
    return c <= RUN_HINT_EXACT ? c : (size_t)RUN_HINT_EXACT << (c - RUN_HINT_EXACT);
}

#define RUN_HINT_LONGEST (hint_class_size(RUN_HINT_CLASSES - 1))

static size_t hint_class(size_t n_blocks) {
    if (n_blocks <= RUN_HINT_EXACT) {
        return n_blocks;
    }
    size_t c = RUN_HINT_EXACT + (size_t)std::bit_width(n_blocks / RUN_HINT_EXACT) - 1;
    return c < RUN_HINT_CLASSES ? c : RUN_HINT_CLASSES - 1;
}

// The first RUN_HINT_AREAS areas of the chain in order, with their pools'
// bounds: an area's number (whose run hints are its own) and the area a
// pointer lies in come from here without walking the chain.  Rebuilt
// whenever the chain changes.
static struct {
    size_t n;
    struct {
        const uint8_t *pool_start;
        size_t pool_len;
        area_t *area;
    } at[RUN_HINT_AREAS];
} area_table;

static void area_table_build(void) {
    size_t n = 0;
    for (area_t *a = &QL_STATE_MEM(area); a != nullptr && a->gc_pool_start && n < RUN_HINT_AREAS; a = a->next) {
        area_table.at[n++] = {a->gc_pool_start, (size_t)(a->gc_pool_end.get() - a->gc_pool_start.get()), a};
    }
    area_table.n = n;
}

// The number of an area in the chain, or RUN_HINT_AREAS when past the table.
static inline size_t area_index(const area_t *area) {
    if (area == area_table.at[0].area) {
        return 0;
    }
    size_t k = 1;
    while (k < area_table.n && area_table.at[k].area != area) {
        ++k;
    }
    return k < area_table.n ? k : RUN_HINT_AREAS;
}

static inline ql_uint_t *area_run_hints(const area_t *area) {
    size_t k = area_index(area);
    return k < RUN_HINT_AREAS ? run_hints[k] : nullptr;
}

static void run_hints_reset(void) {
    memset(run_hints, 0, sizeof(run_hints));
}

// Finds the run hints of one area from its free runs, reported in the order
// they start.
struct run_hints_finder_t {
    ql_uint_t hints[RUN_HINT_CLASSES];
    size_t next = 2;  // the class of the shortest run size not yet met

    void run(size_t start_atb, size_t len) {
        while (next < RUN_HINT_CLASSES && hint_class_size(next) <= len) {
            hints[next++] = (ql_uint_t)start_atb;
        }
    }
    bool done() const {
        return next >= RUN_HINT_CLASSES;
    }
};

// The low bit of every entry of a word of allocation-table bytes.
static constexpr uint64_t kEveryEntry = 0x5555555555555555u;
static constexpr uint64_t kTailWord = 0xAAAAAAAAAAAAAAAAu;

// The 32 entries of the table word from byte `i` on.  Reading past the
// table is safe: every area's finaliser and collect tables and its pool
// follow its allocation table, and the gap byte right after the table is
// always zero (free entries), which stops every count at the area's end.
static inline uint64_t atb_word_at(const uint8_t *atb, size_t i) {
    uint64_t w;
    memcpy(&w, atb + i, sizeof w);
    return w;
}

// The low bit of every entry of a table word that is not free.
static inline uint64_t atb_used_entries(uint64_t w) {
    return (w | (w >> 1)) & kEveryEntry;
}

// Where the free run that ends just before block `end` starts, looking back
// at least `limit` blocks (up to 32 entries a step).
static size_t free_run_start(const area_t *area, size_t end, size_t limit) {
    const uint8_t *atb = area->gc_alloc_table_start;
    if (end == 0 || ATB_GET_KIND(area, end - 1) != AT_FREE) {
        return end;  // most often the block before is in use
    }
    size_t stop = end > limit ? end - limit : 0;
    size_t b = end;
    while (b > stop) {
        // The word whose last entry is block b - 1, or the table's first.
        size_t last_byte = (b - 1) / BLOCKS_PER_ATB;
        size_t first_byte = last_byte >= 7 ? last_byte - 7 : 0;
        size_t top = b - 1 - first_byte * BLOCKS_PER_ATB;  // entry of b - 1 in the word
        uint64_t used = atb_used_entries(atb_word_at(atb, first_byte)) << (2 * (31 - top));
        size_t n_free = used != 0 ? (size_t)(std::countl_zero(used) - 1) / 2 : 32;
        if (n_free <= top) {
            return b - n_free;
        }
        b -= top + 1;
    }
    return b;
}

// Where the free run from block `start` on ends, looking no further than
// block `limit` (more than that by less than a word).
static size_t free_run_end(const area_t *area, size_t start, size_t limit) {
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t total = area_total_blocks(area);
    size_t e = start;
    if (e >= limit || e >= total) {
        return e < total ? e : total;
    }
    size_t off = e % BLOCKS_PER_ATB;
    uint64_t used = atb_used_entries(atb_word_at(atb, e / BLOCKS_PER_ATB)) >> (2 * off);
    if (used != 0 && (size_t)std::countr_zero(used) / 2 < 32 - off) {
        e += (size_t)std::countr_zero(used) / 2;
        return e < total ? e : total;
    }
    // A long free stretch: whole words of free entries in a tight loop
    // (the table's length is a whole number of bytes, so e stays on one).
    e += 32 - off;
    while (e < limit && e + 32 <= total && atb_word_at(atb, e / BLOCKS_PER_ATB) == 0) {
        e += 32;
    }
    if (e < limit && e < total) {
        used = atb_used_entries(atb_word_at(atb, e / BLOCKS_PER_ATB));
        e += used != 0 ? (size_t)std::countr_zero(used) / 2 : 32;
    }
    return e < total ? e : total;
}

// Blocks `first` to `last` became free.  Only the run they now belong to
// grew, so only the hints of classes up to its length fall back to where it
// starts, and the run is measured only as far as the longest class whose
// hint lies beyond that start.  A run of RUN_HINT_LONGEST free blocks before
// them already holds every hint at or before its start, so the walk back
// stops there.
static void run_hints_lower(const area_t *area, ql_uint_t *hints, size_t first, size_t last) {
    if (hints == nullptr) {
        return;
    }
    size_t start = free_run_start(area, first, RUN_HINT_LONGEST);
    ql_uint_t atb = (ql_uint_t)(start / BLOCKS_PER_ATB);
    size_t longest = RUN_HINT_CLASSES - 1;
    while (longest >= 2 && hints[longest] <= atb) {
        --longest;
    }
    if (longest < 2) {
        return;
    }
    size_t len = free_run_end(area, last + 1, start + hint_class_size(longest)) - start;
    size_t top = hint_class(len);
    top = hint_class_size(top) <= len ? top : top - 1;
    top = top < longest ? top : longest;
    size_t c = 2;
#if defined(__SSE2__)
    // Four hints at a time (they are table bytes, far below 2^31).
    static_assert(sizeof(ql_uint_t) == 4);
    const __m128i to = _mm_set1_epi32((int)atb);
    for (; c + 4 <= top + 1; c += 4) {
        __m128i h = _mm_loadu_si128((const __m128i *)(hints + c));
        __m128i above = _mm_cmpgt_epi32(h, to);
        _mm_storeu_si128((__m128i *)(hints + c), _mm_or_si128(_mm_andnot_si128(above, h), _mm_and_si128(above, to)));
    }
#endif
    for (; c <= top; ++c) {
        hints[c] = hints[c] < atb ? hints[c] : atb;
    }
}

// The length in blocks of the allocation whose head is `block`, in a table
// of `total` blocks: its tails, whole table words and bytes at a time in the
// middle.
static size_t alloc_blocks_in(const uint8_t *atb, size_t total, size_t block) {
    static constexpr uint8_t kTailByte = 0xAA;
    size_t end = block + 1;
    while (end < total && end % BLOCKS_PER_ATB != 0 && ATB_GET_KIND_AT(atb, end) == AT_TAIL) {
        ++end;
    }
    if (end % BLOCKS_PER_ATB == 0) {
        uint64_t w;
        while (end + 32 <= total && (memcpy(&w, atb + end / BLOCKS_PER_ATB, sizeof w), w == kTailWord)) {
            end += 32;
        }
        while (end + BLOCKS_PER_ATB <= total && atb[end / BLOCKS_PER_ATB] == kTailByte) {
            end += BLOCKS_PER_ATB;
        }
        while (end < total && ATB_GET_KIND_AT(atb, end) == AT_TAIL) {
            ++end;
        }
    }
    return end - block;
}

static size_t alloc_blocks_walk(const area_t *area, size_t block) {
    return alloc_blocks_in(area->gc_alloc_table_start, area_total_blocks(area), block);
}

// Most allocations are one or two blocks: those are measured inline.
static inline size_t alloc_blocks(const area_t *area, size_t block) {
    size_t total = area_total_blocks(area);
    if (block + 1 == total || ATB_GET_KIND(area, block + 1) != AT_TAIL) {
        return 1;
    }
    if (block + 2 == total || ATB_GET_KIND(area, block + 2) != AT_TAIL) {
        return 2;
    }
    return alloc_blocks_walk(area, block);
}

// The lengths of the long allocations last resized, most recent first, so
// that growing a buffer a little at a time does not walk its whole tail at
// every step.  Only a resize, a free or a sweep changes a live allocation's
// length.  Short allocations are cheap to measure and are not kept.
#define RESIZED_MIN_BLOCKS (64)
#define RESIZED_SLOTS (4)
static struct {
    const void *ptr;
    size_t n_blocks;
} resized[RESIZED_SLOTS];

static void resized_forget_all(void) {
    memset(resized, 0, sizeof(resized));
}

static void resized_forget(const void *ptr) {
    for (auto &slot : resized) {
        if (slot.ptr == ptr) {
            slot.ptr = nullptr;
        }
    }
}

// Records (or refreshes) the length of the allocation at ptr.
static void resized_remember(const void *ptr, size_t n_blocks) {
    if (n_blocks < RESIZED_MIN_BLOCKS) {
        resized_forget(ptr);
        return;
    }
    size_t i = 0;
    while (i < RESIZED_SLOTS - 1 && resized[i].ptr != ptr) {
        ++i;
    }
    for (; i > 0; --i) {
        resized[i] = resized[i - 1];
    }
    resized[0].ptr = ptr;
    resized[0].n_blocks = n_blocks;
}

static size_t resized_blocks(const area_t *area, const void *ptr, size_t block) {
    for (const auto &slot : resized) {
        if (slot.ptr == ptr) {
            assert(ATB_GET_KIND(area, block + slot.n_blocks - 1) == AT_TAIL);
            assert(block + slot.n_blocks == area_total_blocks(area) ||
                   ATB_GET_KIND(area, block + slot.n_blocks) != AT_TAIL);
            return slot.n_blocks;
        }
    }
    return alloc_blocks(area, block);
}

// The lowest and highest address of a block left untraced when the mark
// stack was full: the rescan need look at marked blocks between them only,
// every other marked block having been traced.
static struct {
    uintptr_t lo, hi;
} untraced;

static void untraced_reset(void) {
    untraced.lo = UINTPTR_MAX;
    untraced.hi = 0;
}

// --- areas ------------------------------------------------------------------

// Lays out the tables and the pool of an area over [start, end).
static void gc_setup_area(area_t *area, uint8_t *start, uint8_t *end) {
    size_t total = (size_t)(end - start);
    // 528 bits per allocation-table byte: itself, a finaliser and a collect
    // bit for each of its four blocks, and the four 16-byte blocks; one gap
    // byte after the table stops tail walks at the area's end.
    size_t atb_len = (total * 8 - 8) / 528;
    area->gc_alloc_table_start = start;
    area->gc_alloc_table_byte_len = (ql_uint_t)atb_len;
    size_t ftb_len = (atb_len * BLOCKS_PER_ATB + 7) / 8;
    area->gc_finaliser_table_start = start + atb_len + 1;
    area->gc_collect_table_start = area->gc_finaliser_table_start.get() + ftb_len;
    uint8_t *next_table = area->gc_collect_table_start.get() + ftb_len;
    area->gc_pool_start = end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    area->gc_pool_end = end;
    assert(area->gc_pool_start.get() >= next_table && "area->gc_pool_start >= next_table");
    memset(start, 0, next_table - start);
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    area->next = nullptr;
    if (area->gc_pool_start.get() < QL_STATE_MEM(area_pool_min).get()) {
        QL_STATE_MEM(area_pool_min) = area->gc_pool_start.get();
    }
    if (area->gc_pool_end.get() > QL_STATE_MEM(area_pool_max).get()) {
        QL_STATE_MEM(area_pool_max) = area->gc_pool_end.get();
    }
}

static uint8_t *round_down_16(void *p) {
    return (uint8_t *)((uintptr_t)p & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
}

// The heap stress switch: with BK_GC_STRESS=N in the environment, a full
// collection runs before every N-th allocation (1: before each).  Native
// code that keeps only a pointer into an object (a tuple's items, a
// buffer's bytes) across an allocation then fails at once, not once in a
// while.  Read at every gc_init; not a board option, since only tests use it.
static uint32_t gc_stress_every;
static uint32_t gc_stress_count;

static void gc_stress_read_switch(void) {
    const char *every = getenv("BK_GC_STRESS");
    gc_stress_every = every != nullptr ? (uint32_t)strtoul(every, nullptr, 10) : 0;
    gc_stress_count = 0;
}

// Nested holds of the queued finalisers (see gc_python_finalisers_hold), and
// whether the drain runs.
static unsigned python_finalisers_held;
static bool python_finalisers_draining;
// Holds taken so far: a device's Python code has run since this last stood
// still, and may have linked any object to any other.
static uint32_t python_finalisers_holds_taken;
// The queue's slots (a bit each) whose finaliser was stopped midway: each
// waits for the next collection outside the drain, so that a close stopped
// every time runs once a collection, never again and again in one drain.
static uint32_t python_finalisers_stopped;
static_assert(QL_GC_PENDING_FINALISERS <= 32, "a bit for each slot");

// A new or dropped heap has no finaliser waiting.
static void gc_forget_pending_finalisers(void) {
    memset(QL_STATE_VM(gc_pending_finalisers), 0, sizeof(QL_STATE_VM(gc_pending_finalisers)));
    python_finalisers_stopped = 0;
    QL_STATE_MEM(gc_finalisers_pending) = 0;
    QL_STATE_MEM(gc_finalisers_overflow) = 0;
}

void gc_init(void *start, void *end) {
    QL_STATE_MEM(area_pool_min) = round_down_16(end);
    QL_STATE_MEM(area_pool_max) = (uint8_t *)start;
    gc_setup_area(&QL_STATE_MEM(area), (uint8_t *)start, round_down_16(end));
    QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
    QL_STATE_THREAD(gc_lock_depth) = 0;
    QL_STATE_MEM(gc_auto_collect_enabled) = 1;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    gc_forget_pending_finalisers();
    python_finalisers_held = 0;
    untraced_reset();
    run_hints_reset();
    resized_forget_all();
    area_table_build();
    gc_stress_read_switch();
    gc_perfetto_emit_heap_stats();
}

void gc_deinit(void) {
    gc_sweep_all();
    gc_forget_pending_finalisers();
    if (perfetto_start()) {
        ql_port_trace_heap_used(0);
    }
    memset(&QL_STATE_MEM(area), 0, sizeof(area_t));
    QL_STATE_MEM(gc_last_free_area) = nullptr;
    area_table_build();
}

bool gc_alloc_possible(void) {
    return QL_STATE_MEM(area).gc_pool_start.get() != nullptr;
}

void gc_add(void *start, void *end) {
    area_t *area = (area_t *)start;
    uint8_t *tables = (uint8_t *)start + sizeof(area_t);
    gc_setup_area(area, tables, round_down_16(end));
    area_t *prev = &QL_STATE_MEM(area);
    while (prev->next) {
        prev = prev->next;
    }
    prev->next = area;
    area_table_build();
    ql_uint_t *hints = area_run_hints(area);
    if (hints != nullptr) {
        memset(hints, 0, sizeof(run_hints[0]));
    }
}

// Size of a further area holding n blocks: pool, tables and the record.
size_t gc_compute_heap_size(size_t num_blocks) {
    size_t b = (num_blocks + 3) & ~(size_t)3;
    size_t size = BYTES_PER_BLOCK * b + b / BLOCKS_PER_ATB + 2 * ((b + 7) / 8) + 68;
    return size & ~(size_t)(BYTES_PER_BLOCK - 1);
}

// The area whose pool holds `ptr` at a block boundary, or null, and its run
// hints (null past the table).  The area of the last pointer is tried first.
static size_t area_last_hit;

static inline area_t *gc_get_ptr_area(const void *ptr, ql_uint_t **hints = nullptr) {
    const uint8_t *p = (const uint8_t *)ptr;
    if (((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    size_t k = area_last_hit;
    if (k >= area_table.n || (size_t)(p - area_table.at[k].pool_start) >= area_table.at[k].pool_len) {
        k = 0;
        while (k < area_table.n && (size_t)(p - area_table.at[k].pool_start) >= area_table.at[k].pool_len) {
            ++k;
        }
        if (k == area_table.n) {
            if (hints != nullptr) {
                *hints = nullptr;
            }
            if (area_table.n < RUN_HINT_AREAS) {
                return nullptr;
            }
            for (area_t *area = area_table.at[RUN_HINT_AREAS - 1].area->next; area != nullptr; area = area->next) {
                if (p >= area->gc_pool_start.get() && p < area->gc_pool_end.get()) {
                    return area;
                }
            }
            return nullptr;
        }
        area_last_hit = k;
    }
    if (hints != nullptr) {
        *hints = run_hints[k];
    }
    return area_table.at[k].area;
}

bool gc_ptr_on_heap(const void *ptr) {
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr && area->gc_pool_start; area = area->next) {
        if ((uint8_t *)ptr >= area->gc_pool_start.get() && (uint8_t *)ptr < area->gc_pool_end.get()) {
            return true;
        }
    }
    return false;
}

// --- marking -----------------------------------------------------------------
//
// The words of an allocation are tested four at a time against the heap's
// span; a word within it is then taken as a block number in the area the
// last block was found in: rotating its offset from the pool right by four
// bits turns an offset that is not a multiple of 16 into a huge number, so
// one comparison rejects both words outside that area and words off a block
// boundary.  Another area comes from a table of the areas made once per
// collection (the areas cannot change while one runs).

struct mark_area_t {
    uint32_t pool, n_blocks;  // the pool's address and its length in blocks
    uint8_t *atb, *ctb;
};
#define MARK_AREAS (16)
static struct {
    uint32_t pool_min, span_blocks;
    size_t n_areas;
    area_t *rest;  // the first area of the chain the table does not hold
    mark_area_t areas[MARK_AREAS];
} mark_map;

static mark_area_t mark_area_of(const area_t *area) {
    return {(uint32_t)(uintptr_t)area->gc_pool_start.get(), (uint32_t)area_total_blocks(area),
            area->gc_alloc_table_start, area->gc_collect_table_start};
}

static void mark_map_build(void) {
    uint8_t *pool_min = QL_STATE_MEM(area_pool_min);
    mark_map.pool_min = (uint32_t)(uintptr_t)pool_min;
    uint8_t *pool_max = QL_STATE_MEM(area_pool_max);
    uint32_t span = pool_max > pool_min ? (uint32_t)((pool_max - pool_min) / BYTES_PER_BLOCK) : 0;
    mark_map.span_blocks = span;
    size_t n = 0;
    area_t *area = &QL_STATE_MEM(area);
    for (; area != nullptr && n < MARK_AREAS; area = area->next) {
        mark_map.areas[n++] = mark_area_of(area);
    }
    mark_map.n_areas = n;
    mark_map.rest = area;
}

// An offset from a pool as a block number: one off a block boundary becomes
// 2^28 or more, beyond any area.
static inline uint32_t rotate_block(uint32_t offset) {
    return (offset >> 4) | (offset << 28);
}

// The area whose pool holds a block at address `word`, from the table or
// else from the chain; n_blocks 0 for none (or a word off a block boundary).
__attribute__((noinline)) static mark_area_t mark_area_lookup(uint32_t word) {
    for (size_t k = 0; k < mark_map.n_areas; ++k) {
        const mark_area_t &m = mark_map.areas[k];
        if (rotate_block(word - m.pool) < m.n_blocks) {
            return m;
        }
    }
    uint8_t *p = (uint8_t *)(uintptr_t)word;
    if (((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
        return mark_area_t{};
    }
    for (area_t *area = mark_map.rest; area != nullptr; area = area->next) {
        if (p >= area->gc_pool_start.get() && p < area->gc_pool_end.get()) {
            return mark_area_of(area);
        }
    }
    return mark_area_t{};
}

// The block number of a word from area_pool_min; the span or more when the
// word cannot point at a block.
static inline uint32_t mark_block_number(uint32_t word, uint32_t pool_min) {
    return rotate_block(word - pool_min);
}

// What the marking tests the words of a block with: which of them lie in the
// heap's span (on a block boundary or not).  Subtracting pool_min - 2^31
// and comparing signed compares the offset from pool_min unsigned.
struct mark_span_t {
#if defined(__SSE2__)
    __m128i base, limit;
    explicit mark_span_t(uint32_t pool_min, uint32_t span_blocks)
        : base(_mm_set1_epi32((int)(pool_min - 0x80000000u))),
          limit(_mm_set1_epi32((int)(span_blocks * BYTES_PER_BLOCK - 0x80000000u))) {}
    unsigned operator()(const uint32_t *words) const {
        return of(_mm_load_si128((const __m128i *)words));
    }
    unsigned of(__m128i words) const {
        __m128i d = _mm_sub_epi32(words, base);
        return (unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(d, limit)));
    }
#else
    uint32_t base, limit;
    explicit mark_span_t(uint32_t pool_min, uint32_t span_blocks)
        : base(pool_min), limit(span_blocks * BYTES_PER_BLOCK) {}
    unsigned operator()(const uint32_t *words) const {
        unsigned mask = 0;
        for (unsigned j = 0; j < 4; ++j) {
            mask |= (unsigned)(words[j] - base < limit) << j;
        }
        return mask;
    }
#endif
};

// What a block is to the marking, from its table entry and the next two
// blocks' (bits 0-1, 2-3 and 4-5): 0 not an unmarked head, else the head of
// an allocation of 1, 2, or 3 or more (MARK_LONG) blocks.
#define MARK_LONG (3)
static constexpr std::array<uint8_t, 64> make_mark_kinds() {
    std::array<uint8_t, 64> table{};
    for (unsigned e = 0; e < 64; ++e) {
        table[e] = (e & 3) != AT_HEAD              ? 0
                 : ((e >> 2) & 3) != AT_TAIL       ? 1
                 : ((e >> 4) & 3) != AT_TAIL       ? 2
                                                   : MARK_LONG;
    }
    return table;
}
static constexpr std::array<uint8_t, 64> kMarkKinds = make_mark_kinds();

// Marks the block at `word` (a word within the span) when it is an unmarked
// head; answers what it was (kMarkKinds) and its number in `area`.  `area`
// is the area the last block was found in, most often this block's too.  Two
// table bytes hold the block's entry and the next two blocks' (the gap byte
// after the table ends the last allocation).
__attribute__((always_inline)) static inline unsigned mark_head(uint32_t word, mark_area_t &area, uint32_t &block) {
    block = rotate_block(word - area.pool);
    if (__builtin_expect(block >= area.n_blocks, 0)) {
        mark_area_t m = mark_area_lookup(word);
        if (m.n_blocks == 0) {
            return 0;
        }
        area = m;
        block = rotate_block(word - area.pool);
    }
    uint8_t *ap = area.atb + (size_t)(block / BLOCKS_PER_ATB);
    unsigned shift = (block * 2) & 6;
    uint16_t pair;
    memcpy(&pair, ap, sizeof pair);
    unsigned kind = kMarkKinds[((unsigned)pair >> shift) & 63];
    if (kind != 0) {
        // Head (01) to marked (11): the entry's high bit.
        *ap |= (uint8_t)(2u << shift);
    }
    return kind;
}

// Whether the allocation at `block` holds words to trace: its collect bit,
// read from a 32-bit word of the table.
static inline bool mark_collects(const mark_area_t &area, uint32_t block) {
    uint32_t collect;
    memcpy(&collect, area.ctb + (size_t)(block / 32) * 4, sizeof collect);
    return ((collect >> (block & 31)) & 1) != 0;
}

// The length in words of an allocation of more than one block.
static inline size_t mark_n_words(const mark_area_t &area, uint32_t block, unsigned kind) {
    if (kind != MARK_LONG) {
        return kind * (BYTES_PER_BLOCK / 4);
    }
    return alloc_blocks_in(area.atb, area.n_blocks, block) * (BYTES_PER_BLOCK / 4);
}

// The mark stack: where the allocations being traced left off (the group
// of four words and which of its candidates are left), while one of their
// children is traced.  Addresses on the heap fit 32 bits.
struct mark_entry_t {
    uint32_t group, end, mask;
};
static mark_entry_t mark_stack[QL_GC_STACK_SIZE];

// Notes an allocation found while the mark stack is full: it stays marked
// but untraced, and gc_collect_end rescans for it.
__attribute__((noinline)) static void mark_untraced(const uint32_t *words) {
    QL_STATE_MEM(gc_stack_overflow) = 1;
    uintptr_t p = (uintptr_t)words;
    untraced.lo = p < untraced.lo ? p : untraced.lo;
    untraced.hi = p > untraced.hi ? p : untraced.hi;
}

// The index of the lowest candidate of a mask of four words, from a table
// (a table byte is ready as an index, where counting the zeros is not).
static constexpr std::array<uint8_t, 16> kMarkLowest = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};

static inline mark_entry_t mark_entry(const uint32_t *group, const uint32_t *end, unsigned mask) {
    return {(uint32_t)(uintptr_t)group, (uint32_t)(uintptr_t)end, mask};
}

// Traces everything reachable from the (marked) allocation of `n_words`
// words at `words`, depth first, four words at a time.  A child with words
// to trace is traced at once, and the rest of its parent waits on the stack
// (unless nothing of it is left).  A child of one block is traced in line:
// its own children wait only when they have words to trace themselves.  An
// allocation of one block whose words hold no candidate has nothing to
// trace, whatever its collect bit says.
static void mark_trace(const uint32_t *words, size_t n_words) {
    const mark_span_t in_span(mark_map.pool_min, mark_map.span_blocks);
    mark_area_t area = mark_map.areas[0];
    const uint32_t *group = words;
    const uint32_t *end = words + n_words;
    unsigned mask = in_span(group);
    size_t sp = 0;
    for (;;) {
        while (mask == 0) {
            group += 4;
            if (group < end) {
                mask = in_span(group);
                continue;
            }
            if (sp == 0) {
                return;
            }
            --sp;
            group = (const uint32_t *)(uintptr_t)mark_stack[sp].group;
            end = (const uint32_t *)(uintptr_t)mark_stack[sp].end;
            mask = mark_stack[sp].mask;
        }
        uint32_t word = group[kMarkLowest[mask]];
        mask &= mask - 1;
        uint32_t block;
        unsigned kind = mark_head(word, area, block);
        if (kind == 0) {
            continue;
        }
        const uint32_t *child = (const uint32_t *)(uintptr_t)word;
        unsigned child_mask = in_span(child);
        if (kind == 1) {
            if (child_mask == 0 || !mark_collects(area, block)) {
                continue;
            }
            // A child of one block: its candidates now.
            const uint32_t *next = nullptr;
            size_t next_n = 0;
            unsigned next_mask = 0;
            while (child_mask != 0) {
                uint32_t w = child[kMarkLowest[child_mask]];
                child_mask &= child_mask - 1;
                uint32_t b;
                unsigned k = mark_head(w, area, b);
                if (k == 0) {
                    continue;
                }
                const uint32_t *grandchild = (const uint32_t *)(uintptr_t)w;
                unsigned grandchild_mask = in_span(grandchild);
                if ((k == 1 && grandchild_mask == 0) || !mark_collects(area, b)) {
                    continue;
                }
                if (sp + 2 > QL_GC_STACK_SIZE) {
                    mark_untraced(grandchild);
                    continue;
                }
                next = grandchild;
                next_n = mark_n_words(area, b, k);
                next_mask = grandchild_mask;
                break;
            }
            if (next == nullptr) {
                continue;
            }
            // The grandchild is traced next; the rest of the child and of
            // the parent wait.
            if (mask != 0 || group + 4 < end) {
                mark_stack[sp++] = mark_entry(group, end, mask);
            }
            if (child_mask != 0) {
                mark_stack[sp++] = mark_entry(child, child + 4, child_mask);
            }
            group = next;
            end = next + next_n;
            mask = next_mask;
            continue;
        }
        if (!mark_collects(area, block)) {
            continue;
        }
        if (mask != 0 || group + 4 < end) {
            if (sp == QL_GC_STACK_SIZE) {
                mark_untraced(child);
                continue;
            }
            mark_stack[sp++] = mark_entry(group, end, mask);
        }
        group = child;
        end = child + mark_n_words(area, block, kind);
        mask = child_mask;
    }
}

// Marks the block at `word`, a word of a root that may point at one, and
// everything reachable from it.
static inline void mark_root_block(uint32_t word) {
    mark_area_t area = mark_map.areas[0];
    uint32_t block;
    unsigned kind = mark_head(word, area, block);
    if (kind != 0 && mark_collects(area, block)) {
        mark_trace((const uint32_t *)(uintptr_t)word, mark_n_words(area, block, kind));
    }
}

// Marks a word of a root and everything reachable from it.
static inline void mark_root(uint32_t word) {
    if (mark_block_number(word, mark_map.pool_min) < mark_map.span_blocks) {
        mark_root_block(word);
    }
}

// Traces the (already marked) allocation at `block` again; the rescan after
// an overflow of the mark stack does this for every marked block.
static void gc_mark_subtree(area_t *area, size_t block) {
    if (!CTB_GET(area, block)) {
        return;
    }
    mark_trace((const uint32_t *)PTR_FROM_BLOCK(area, block), alloc_blocks(area, block) * (BYTES_PER_BLOCK / 4));
}

// Roots are marked only between gc_collect_start and gc_collect_end, while
// the table of areas the marking reads is current.
void gc_collect_ptr(void *ptr) {
    assert((QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) && "gc_collect_ptr outside a collection");
    if ((uintptr_t)ptr <= UINT32_MAX) {
        mark_root((uint32_t)(uintptr_t)ptr);
    }
}

// Roots include whole machine stacks, whose unused parts the address
// sanitizer poisons: the scan reads them anyway (and does so here, not in
// a function it calls).  Four words at a time are tested against the span,
// as in marking; a word within it is tested for a block boundary then.
__attribute__((no_sanitize("address"))) void gc_collect_root(const void *ptrs, size_t n_words) {
    assert((QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) && "gc_collect_root outside a collection");
    const uint32_t *words = (const uint32_t *)ptrs;
    size_t i = 0;
#if defined(__SSE2__)
    // The span stays as it is while a collection runs.
    const mark_span_t in_span(mark_map.pool_min, mark_map.span_blocks);
    for (; i + 4 <= n_words; i += 4) {
        for (unsigned mask = in_span.of(_mm_loadu_si128((const __m128i *)(words + i))); mask != 0; mask &= mask - 1) {
            mark_root(words[i + kMarkLowest[mask]]);
        }
    }
#endif
    for (; i < n_words; ++i) {
        mark_root(words[i]);
    }
}

// Collections begun so far: what a finaliser run outside a collection
// holds of the heap stays true while this stands still.
static uint32_t gc_collections_started;

void gc_collect_start(void) {
    ++gc_collections_started;
    assert((QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) == 0 &&
           "(QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) == 0");
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    untraced_reset();
    mark_map_build();
    uint8_t *roots_start = (uint8_t *)QL_STATE_ROOTS_START;
    uint8_t *roots_end = (uint8_t *)QL_STATE_ROOTS_END;
    gc_collect_root(roots_start, (size_t)(roots_end - roots_start) / 4);
    uint8_t *ps = QL_STATE_THREAD(pystack_start);
    if (ps != nullptr) {
        gc_collect_root(ps, (size_t)(QL_STATE_THREAD(pystack_cur) - ps) / 4);
    }
}

// --- finalisers that need Python ----------------------------------------------
// An object of a type flagged QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON whose stream
// writes through Python (a file on a block device written in Python) cannot
// finish in the sweep, where the heap is locked and no Python runs; one on a
// native device finishes there as any other.  A collection keeps such an
// unreachable object alive with
// everything it reaches and queues it in gc_pending_finalisers (a root); its
// finaliser runs at the next point where Python may run: the interpreter's
// next pending check, gc.collect() itself, or the clean-up after a run.
// So does one whose close could not run now (its volume is inside a call
// of another thread, or of a device hook of this one: the close would be
// refused and the file's unwritten data lost); it stays queued, through
// as many pending checks as it takes, until its volume is free, or until
// the clean-up after the run closes every file.

static bool finalise_must_wait(ql_obj_t obj) {
    return (ql_obj_get_type(obj)->flags & QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON) != 0 && ql_stream_close_waits(obj);
}

static bool finalise_needs_python(const void *ptr) {
    if (*(const uint32_t *)ptr == 0) {
        return false;
    }
    ql_obj_t obj = QL_OBJ_FROM_PTR(ptr);
    return (ql_obj_get_type(obj)->flags & QL_TYPE_FLAG_FINALISE_NEEDS_PYTHON) != 0 &&
           (ql_stream_writes_through_python(obj) || ql_stream_close_waits(obj));
}

// Calls `visit(area, block)` for each allocation head whose finaliser bit is
// set, in block order, the finaliser table read eight bytes at a time.
// `visit` may change the allocation table but not the area chain.
template <typename Visit>
static void for_each_finaliser(Visit visit) {
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t last = area->gc_last_used_block;
        assert(last <= area_total_blocks(area));
        const uint8_t *ftb = area->gc_finaliser_table_start;
        size_t n_bytes = last / 8 + 1;
        for (size_t i = 0; i < n_bytes; i += 8) {
            // The collect table and the pool follow: the bytes past the
            // finaliser table's used part are read and masked off.
            uint64_t bits;
            memcpy(&bits, ftb + i, sizeof bits);
            if (n_bytes - i < 8) {
                bits &= ((uint64_t)1 << (8 * (n_bytes - i))) - 1;
            }
            while (bits != 0) {
                unsigned j = (unsigned)std::countr_zero(bits);
                bits &= bits - 1;
                visit(area, i * 8 + j);
            }
        }
    }
}

static bool finalises_last(ql_obj_t obj) {
    return (ql_obj_get_type(obj)->flags & QL_TYPE_FLAG_FINALISE_LAST) != 0;
}

static void gc_finish_marking(void);

// Calls the object's __del__, if it has one; an exception it raises is
// printed, not raised.  While the program runs, the finaliser is work of the
// background, no part of whichever call gave it its turn: its error is
// reported as such work's is (a Ctrl-C taken in it stays pending for the
// program).  After the run (the clean-up's closes), a close the board's stop
// ends is reported as stopped code is (where it stood), unless the end's own
// line says it all: a close whose drive is gone for good.
static void call_del(ql_obj_t obj, bool in_background = false) {
    ql_obj_t dest[2];
    ql_load_method_maybe(obj, QL_QSTR___del__, dest);
    if (dest[0] == QL_OBJ_NULL) {
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_call_function_1(dest[0], dest[1]);
        nlr_pop();
    } else if (in_background) {
        background_callback_report_error(nlr.ret_val);
    } else if (nlr.ret_val != QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception)) ||
               !ql_port_stop_said_by_the_end()) {
        ql_obj_print_exception(&ql_plat_print, nlr.ret_val);
    }
}

// Marks and queues the unreachable objects whose finaliser needs Python,
// with everything they reach.  Writers go first: the files they reach
// are marked with them and wait for a later collection, so that no file
// closes before the writer that still writes it.  One that finds the queue
// full is kept too, and the drain collects again to queue it.
static void gc_keep_python_finalisers(void) {
    ql_obj_t *queue = QL_STATE_VM(gc_pending_finalisers);
    // What a stopped finaliser left queued runs again after a collection,
    // not after one its own drain (the overflow's, one the device's code
    // started) makes.
    if (!python_finalisers_draining) {
        python_finalisers_stopped = 0;
    }
    for (size_t slot = 0; slot < QL_GC_PENDING_FINALISERS; ++slot) {
        if (queue[slot] != QL_OBJ_NULL && !(python_finalisers_stopped & (1u << slot))) {
            QL_STATE_MEM(gc_finalisers_pending) = 1;
        }
    }
    for (bool last_round : {false, true}) {
        for_each_finaliser([&](area_t *area, size_t block) {
            void *ptr = PTR_FROM_BLOCK(area, block);
            if (ATB_GET_KIND(area, block) != AT_HEAD || !finalise_needs_python(ptr) ||
                finalises_last(QL_OBJ_FROM_PTR(ptr)) != last_round) {
                return;  // marked (reachable, or kept just now), or not now
            }
            uint32_t handle = (uint32_t)(uintptr_t)ptr;
            size_t slot = 0;
            while (slot < QL_GC_PENDING_FINALISERS && queue[slot] != QL_OBJ_NULL) {
                ++slot;
            }
            if (slot < QL_GC_PENDING_FINALISERS) {
                queue[slot] = QL_OBJ_FROM_PTR(ptr);
                QL_STATE_MEM(gc_finalisers_pending) = 1;
            } else {
                QL_STATE_MEM(gc_finalisers_overflow) = 1;
            }
            gc_collect_root(&handle, 1);
        });
        gc_finish_marking();
    }
}

// Runs the finaliser of `obj` now, unless it has run: its bit goes first,
// so that it never runs twice.  Whether it ran.
static bool gc_finalise_obj(ql_obj_t obj, bool in_background = false) {
    void *ptr = QL_OBJ_TO_PTR(obj);
    area_t *area = gc_get_ptr_area(ptr);
    if (area == nullptr) {
        return false;
    }
    size_t block = (size_t)((uint8_t *)ptr - area->gc_pool_start.get()) / BYTES_PER_BLOCK;
    if (!FTB_GET(area, block) || ATB_GET_KIND(area, block) != AT_HEAD) {
        return false;
    }
    FTB_CLEAR(area, block);
    call_del(obj, in_background);
    return true;
}

// A finaliser whose work was stopped midway (Ctrl-C in the device code a
// file's close runs) left its object open: it gets its finaliser back and
// stays queued, so the next collection's drain, or the clean-up after the
// run, finishes the close and the file's unwritten data is not lost.
static void gc_finalise_again(ql_obj_t obj) {
    void *ptr = QL_OBJ_TO_PTR(obj);
    area_t *area = gc_get_ptr_area(ptr);
    FTB_SET(area, (size_t)((uint8_t *)ptr - area->gc_pool_start.get()) / BYTES_PER_BLOCK);
}

void gc_python_finalisers_hold(void) {
    ++python_finalisers_held;
    ++python_finalisers_holds_taken;
}

void gc_python_finalisers_release(void) {
    --python_finalisers_held;
}

bool gc_python_finalisers_running(void) {
    return python_finalisers_draining;
}

static bool gc_pending_finalisers_full(void) {
    const ql_obj_t *queue = QL_STATE_VM(gc_pending_finalisers);
    return std::find(queue, queue + QL_GC_PENDING_FINALISERS, QL_OBJ_NULL) == queue + QL_GC_PENDING_FINALISERS;
}

void gc_run_pending_finalisers(void) {
    if (!QL_STATE_MEM(gc_finalisers_pending) || python_finalisers_draining || python_finalisers_held != 0 ||
        gc_is_locked()) {
        return;
    }
    python_finalisers_draining = true;
    // An event already pending (the board's stop, a Ctrl-C typed before) is
    // for the program, not for the device code the closes run: it waits
    // until they are done.
    ql_obj_t pending = __atomic_exchange_n(&QL_STATE_THREAD(ql_pending_exception), QL_OBJ_NULL, __ATOMIC_SEQ_CST);
    ql_obj_t *queue = QL_STATE_VM(gc_pending_finalisers);
    bool kept = false;
    // One that comes while they run (Ctrl-C, the board's end past its wait)
    // stops what runs and is the program's at once: it would stop each close
    // after it too, so the rest wait for the next collection.
    bool stopped = false;
    while (QL_STATE_MEM(gc_finalisers_pending) && !stopped) {
        QL_STATE_MEM(gc_finalisers_pending) = 0;
        // Writers before the files they write, as in the sweep.
        for (bool last_round : {false, true}) {
            for (size_t slot = 0; slot < QL_GC_PENDING_FINALISERS && !stopped; ++slot) {
                ql_obj_t obj = queue[slot];
                if (obj == QL_OBJ_NULL || (python_finalisers_stopped & (1u << slot)) ||
                    finalises_last(obj) != last_round) {
                    continue;
                }
                if (finalise_must_wait(obj)) {
                    kept = true;
                    continue;
                }
                // The object stays in its slot while its finaliser runs, so
                // that a collection the finaliser starts queues nothing there.
                if (gc_finalise_obj(obj, true) && finalise_needs_python(QL_OBJ_TO_PTR(obj))) {
                    gc_finalise_again(obj);
                    python_finalisers_stopped |= 1u << slot;
                } else {
                    queue[slot] = QL_OBJ_NULL;
                }
                stopped = QL_STATE_THREAD(ql_pending_exception) != QL_OBJ_NULL;
            }
        }
        // What found the queue full is queued once a slot is free.
        if (QL_STATE_MEM(gc_finalisers_overflow) && !stopped && !gc_pending_finalisers_full()) {
            QL_STATE_MEM(gc_finalisers_overflow) = 0;
            gc_collect();
        }
    }
    python_finalisers_draining = false;
    // A close that must wait is tried again at the next pending check; after
    // a stop, what is left (a collection inside the last close may have asked
    // for another round) waits for the next collection, so that the stop
    // reaches the program first.
    QL_STATE_MEM(gc_finalisers_pending) = kept && !stopped;
    if (pending != QL_OBJ_NULL) {
        ql_obj_t none = QL_OBJ_NULL;
        __atomic_compare_exchange_n(&QL_STATE_THREAD(ql_pending_exception), &none, pending, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
    }
}

bool gc_collect_and_finalise(void) {
    gc_collect();
    gc_run_pending_finalisers();
    return QL_STATE_THREAD(ql_pending_exception) == QL_OBJ_NULL;
}

// Turns every marked block of the heap back into an unmarked head, a table
// word at a time: a marked entry (3) loses its high bit.
static void gc_unmark_all(void) {
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        uint8_t *atb = area->gc_alloc_table_start;
        size_t n = area->gc_alloc_table_byte_len;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            memcpy(&w, atb + i, sizeof w);
            w &= ~((w & (w >> 1) & kEveryEntry) << 1);
            memcpy(atb + i, &w, sizeof w);
        }
        for (; i < n; ++i) {
            atb[i] &= (uint8_t) ~((atb[i] & (atb[i] >> 1) & 0x55) << 1);
        }
    }
}

// The first object with a finaliser, in block order, for which `due` holds,
// or else of the n_extra objects `extra` (in their order), which no other
// of them reaches (an object that reaches only itself counts as unreached);
// the first one named when each is reached by another (a cycle), or null.
// When the answer is such a due object, `rest` gets the others unreached in
// the same marking, in block order.  What the objects reach is marked for
// the question only: the marks go again before it answers.
template <typename Due>
static ql_obj_t gc_first_unreached(Due due, const ql_obj_t *extra, size_t n_extra, std::vector<ql_obj_t> &rest) {
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    untraced_reset();
    mark_map_build();
    auto due_at = [&](area_t *area, size_t block) {
        void *ptr = PTR_FROM_BLOCK(area, block);
        unsigned kind = ATB_GET_KIND(area, block);
        return (kind == AT_HEAD || kind == AT_MARK) && *(uint32_t *)ptr != 0 && due(QL_OBJ_FROM_PTR(ptr));
    };
    auto extra_block = [&](size_t i) {
        area_t *area = gc_get_ptr_area(QL_OBJ_TO_PTR(extra[i]));
        size_t block = (size_t)((uint8_t *)QL_OBJ_TO_PTR(extra[i]) - area->gc_pool_start.get()) / BYTES_PER_BLOCK;
        return std::pair{area, block};
    };
    // Marks what the due objects reach, and what the extra ones but the
    // one at `skip` reach; answers the first due object.
    auto mark_reached = [&](size_t skip) {
        ql_obj_t first = QL_OBJ_NULL;
        for_each_finaliser([&](area_t *area, size_t block) {
            if (due_at(area, block)) {
                first = first == QL_OBJ_NULL ? QL_OBJ_FROM_PTR(PTR_FROM_BLOCK(area, block)) : first;
                gc_mark_subtree(area, block);
            }
        });
        for (size_t i = 0; i < n_extra; ++i) {
            if (i != skip) {
                auto [area, block] = extra_block(i);
                gc_mark_subtree(area, block);
            }
        }
        gc_finish_marking();
        return first;
    };
    ql_obj_t first = mark_reached(n_extra);
    ql_obj_t found = QL_OBJ_NULL;
    rest.clear();
    for_each_finaliser([&](area_t *area, size_t block) {
        if (ATB_GET_KIND(area, block) == AT_HEAD && due_at(area, block)) {
            ql_obj_t obj = QL_OBJ_FROM_PTR(PTR_FROM_BLOCK(area, block));
            if (found == QL_OBJ_NULL) {
                found = obj;
            } else {
                rest.push_back(obj);
            }
        }
    });
    // An extra object reaches itself most often (a volume's record points
    // at itself): each is asked about with its own marks left out.
    for (size_t i = 0; i < n_extra && found == QL_OBJ_NULL; ++i) {
        gc_unmark_all();
        mark_reached(i);
        auto [area, block] = extra_block(i);
        if (ATB_GET_KIND(area, block) == AT_HEAD) {
            found = extra[i];
        }
    }
    if (first == QL_OBJ_NULL && n_extra != 0) {
        first = extra[0];
    }
    gc_unmark_all();
    QL_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_COLLECT_FLAG;
    return found != QL_OBJ_NULL ? found : first;
}

void gc_finalise_now(unsigned type_flags, size_t (*ends)(ql_obj_t *out, size_t max), void (*end)(ql_obj_t)) {
    std::vector<ql_obj_t> waiting;
    std::vector<ql_obj_t> rest;
    for (bool last_round : {false, true}) {
        auto due = [&](ql_obj_t obj) {
            return (type_flags == 0 || (ql_obj_get_type(obj)->flags & type_flags) != 0) &&
                   finalises_last(obj) == last_round;
        };
        // A finaliser may allocate, collect and so change the area chain:
        // the search starts again after a collection, and after the objects
        // one marking found unreached have run (those reached by one of them
        // are unreached only then), as does the list of what ends in the
        // files' round (an end takes its object off it).  A marking costs
        // what the live heap holds, so one for each finaliser would make
        // the end of a program that dropped many files quadratic.
        for (;;) {
            waiting.clear();
            if (last_round && ends != nullptr) {
                waiting.resize(ends(nullptr, 0));
                waiting.resize(ends(waiting.data(), waiting.size()));
            }
            ql_obj_t found = gc_first_unreached(due, waiting.data(), waiting.size(), rest);
            if (found == QL_OBJ_NULL) {
                break;
            }
            if (std::find(waiting.begin(), waiting.end(), found) != waiting.end()) {
                end(found);
                continue;
            }
            // A device's Python code run by a close may link a due object
            // to one the marking found unreached (hand it a file it kept
            // where no due object reaches): that one must wait for the
            // writer, so the rest waits for a new marking, as after a
            // collection.
            uint32_t collections = gc_collections_started;
            uint32_t python_ran = python_finalisers_holds_taken;
            gc_finalise_obj(found);
            for (ql_obj_t obj : rest) {
                if (gc_collections_started != collections || python_finalisers_holds_taken != python_ran) {
                    break;
                }
                // A finaliser may also have freed the block and given it
                // to another object, which need not be due.
                area_t *area = gc_get_ptr_area(QL_OBJ_TO_PTR(obj));
                size_t block = (size_t)((uint8_t *)QL_OBJ_TO_PTR(obj) - area->gc_pool_start.get()) / BYTES_PER_BLOCK;
                if (ATB_GET_KIND(area, block) == AT_HEAD && *(uint32_t *)QL_OBJ_TO_PTR(obj) != 0 && due(obj)) {
                    gc_finalise_obj(obj);
                }
            }
        }
    }
    // What was queued has run now, with the rest.
    gc_forget_pending_finalisers();
}

// Runs the finalisers of unreachable blocks that asked for one, in block
// order: in a first round those of every type but the ones flagged to
// finalise last, in a second round those, so that an object finishes with
// the file it owns before the file is closed, wherever the two lie.  The
// finaliser table is read eight bytes (64 blocks) at a time.  A finaliser
// can only free blocks (nothing is allocated during a collection), and a
// block it frees is no longer a head when its bit comes.
static void gc_run_finalisers(bool last_round) {
    for_each_finaliser([&](area_t *area, size_t block) {
        if (ATB_GET_KIND(area, block) != AT_HEAD) {
            return;  // marked: still reachable
        }
        ql_obj_t obj = QL_OBJ_FROM_PTR(PTR_FROM_BLOCK(area, block));
        if (*(uint32_t *)PTR_FROM_BLOCK(area, block) != 0) {
            if (finalises_last(obj) != last_round) {
                return;
            }
            call_del(obj);
        }
        FTB_CLEAR(area, block);
    });
}

// What sweeping does to one allocation-table byte, given whether the block
// before it belongs to a freed allocation: the byte after, whether its last
// block does, and the last of its blocks that survives (4: none).
struct atb_sweep_t {
    uint8_t after, free_tail, last_used;
};

static constexpr std::array<atb_sweep_t, 512> make_atb_sweep() {
    std::array<atb_sweep_t, 512> table{};
    for (unsigned index = 0; index < 512; ++index) {
        unsigned a = index & 255;
        bool free_tail = index >> 8;
        atb_sweep_t r{(uint8_t)a, 0, BLOCKS_PER_ATB};
        for (unsigned j = 0; j < BLOCKS_PER_ATB; ++j) {
            unsigned shift = 2 * j;
            switch ((a >> shift) & 3) {
                case AT_HEAD:
                    free_tail = true;
                    r.after &= (uint8_t)~(AT_MARK << shift);
                    break;
                case AT_TAIL:
                    if (free_tail) {
                        r.after &= (uint8_t)~(AT_MARK << shift);
                    } else {
                        r.last_used = (uint8_t)j;
                    }
                    break;
                case AT_MARK:
                    r.after &= (uint8_t)~(AT_TAIL << shift);
                    free_tail = false;
                    r.last_used = (uint8_t)j;
                    break;
                default:
                    break;
            }
        }
        r.free_tail = free_tail;
        table[index] = r;
    }
    return table;
}

static constexpr std::array<atb_sweep_t, 512> kAtbSweep = make_atb_sweep();

// Where the first run of `len` (1 to 32) free entries lies wholly inside a
// word of table bytes, given the word's free entries as pairs of set bits:
// the entry it starts at, or 32.  After k doublings `y` marks the entries
// that start 2^k free ones; two such stretches, the second `len - 2^k`
// entries on, cover `len`.
static inline size_t atb_first_run_in_word(uint64_t free_pairs, size_t len) {
    uint64_t y = free_pairs & kEveryEntry;
    if ((y & (y >> (2 * (len - 1)))) == 0) {
        return 32;  // no two free entries `len - 1` apart: the common answer
    }
    unsigned k = (unsigned)std::bit_width(len) - 1;
    for (unsigned j = 1; j <= k; ++j) {
        y &= y >> (1u << j);
    }
    y &= y >> (2 * (len - ((size_t)1 << k)));
    return y != 0 ? (size_t)std::countr_zero(y) / 2 : 32;
}

// Whether each byte of a word of the allocation table has no free entry:
// every 2-bit entry has a bit set.
static inline bool atb_word_full(uint64_t w) {
    return ((w | (w >> 1)) & kEveryEntry) == kEveryEntry;
}

// Sweeps a word of table bytes (32 blocks): unmarked heads and the tails
// that follow them become free, marked heads become heads again.
// `free_tail` tells whether the tails the word starts with belong to a freed
// allocation and becomes the same for the next word; `kept` gets the low
// bit of every surviving block.
static inline uint64_t atb_sweep_word(uint64_t w, bool &free_tail, uint64_t &kept) {
    uint64_t lo = w & kEveryEntry, hi = (w >> 1) & kEveryEntry;
    uint64_t heads = lo & ~hi, tails = hi & ~lo, marks = lo & hi;
    // Adding one at the bottom of a run of tails (the entry after an
    // unmarked head, or the first entry when the run goes on from the word
    // before) clears exactly that run: those are the freed tails.
    uint64_t runs = tails | (tails << 1);
    uint64_t freed = runs & ~(runs + ((heads << 2) | (uint64_t)free_tail));
    uint64_t kept_tails = tails & ~freed;
    free_tail = ((heads | freed) >> 62) & 1;
    kept = marks | kept_tails;
    return marks | (kept_tails << 1);
}

// Frees unmarked allocations and unmarks the others, a word of table bytes
// at a time, up to the byte of gc_last_used_block (no allocation extends
// beyond it).
static void gc_sweep(void) {
    area_t *prev_area = nullptr;
    size_t n_kept = 0;
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr;) {
        size_t last_used = 0;
        bool free_tail = false;
        size_t total = area_total_blocks(area);
        size_t atb_len = area->gc_alloc_table_byte_len;
        size_t end_atb = area->gc_last_used_block / BLOCKS_PER_ATB;
        uint8_t *atb = area->gc_alloc_table_start;
        // The free run the swept bytes end in: where it starts, how long.
        run_hints_finder_t finder;
        size_t run_start = 0, run = 0;
        // The free runs of the swept bytes, for the run hints.
        auto find_runs = [&](size_t i, uint8_t after) {
            if (after == 0) {
                run_start = run == 0 ? i : run_start;
                run += BLOCKS_PER_ATB;
                return;
            }
            const atb_runs_t &f = kAtbRuns[after];
            finder.run(run == 0 ? i : run_start, run + f.low);
            finder.run(i, f.mid);
            run_start = i;
            run = f.high;
        };
        size_t i = 0;
        // The last word with a surviving block, and which of its blocks.
        size_t kept_at = 0;
        uint64_t kept_last = 0;
        for (uint64_t w; i + sizeof w <= end_atb + 1; i += sizeof w) {
            memcpy(&w, atb + i, sizeof w);
            uint64_t kept;
            uint64_t after = atb_sweep_word(w, free_tail, kept);
            if (after != w) {
                memcpy(atb + i, &after, sizeof after);
            }
            if (kept != 0) {
                kept_at = i;
                kept_last = kept;
            }
            if (finder.done()) {
                continue;
            }
            if (after == 0) {
                run_start = run == 0 ? i : run_start;
                run += sizeof w * BLOCKS_PER_ATB;
            } else if (atb_word_full(after)) {
                if (run != 0) {
                    finder.run(run_start, run);
                    run = 0;
                }
            } else {
                // Most words hold no run the finder waits for: only the
                // free entries at their top carry on.
                uint64_t free_entries = ~(after | (after >> 1)) & kEveryEntry;
                uint64_t pairs = free_entries | (free_entries << 1);
                size_t need = hint_class_size(finder.next);
                size_t lead = (size_t)std::countr_zero(~pairs) / 2;
                if (run + lead < need && (need > 32 || atb_first_run_in_word(pairs, need) == 32)) {
                    run = (size_t)std::countl_zero(~pairs) / 2;
                    run_start = i + (32 - run) / BLOCKS_PER_ATB;
                    continue;
                }
                for (size_t k = 0; k < sizeof w; ++k) {
                    find_runs(i + k, (uint8_t)(after >> (8 * k)));
                }
            }
        }
        if (kept_last != 0) {
            last_used = kept_at * BLOCKS_PER_ATB + (size_t)(63 - std::countl_zero(kept_last)) / 2;
        }
        for (; i <= end_atb && i < atb_len; ++i) {
            const atb_sweep_t &r = kAtbSweep[atb[i] | (free_tail ? 256 : 0)];
            atb[i] = r.after;
            free_tail = r.free_tail;
            if (r.last_used < BLOCKS_PER_ATB) {
                last_used = i * BLOCKS_PER_ATB + r.last_used;
            }
            if (!finder.done()) {
                find_runs(i, r.after);
            }
        }
        // Everything past the swept bytes is free, so the last run reaches
        // the end of the area.
        finder.run(run == 0 ? end_atb + 1 : run_start, run + (atb_len - end_atb - 1) * BLOCKS_PER_ATB);
        finder.run(atb_len, SIZE_MAX);
        // Tails of the last allocation never lie beyond it; should one, it
        // is swept too, and the hints start from the beginning.
        for (size_t block = (end_atb + 1) * BLOCKS_PER_ATB; block < total && ATB_GET_KIND(area, block) == AT_TAIL;
             ++block) {
            if (free_tail) {
                ATB_ANY_TO_FREE(area, block);
            } else {
                last_used = block;
            }
            memset(finder.hints, 0, sizeof(finder.hints));
        }
        area->gc_last_used_block = (ql_uint_t)last_used;
        area_t *next = area->next;
        bool empty = last_used == 0 && ATB_GET_KIND(area, 0) == AT_FREE;
        if (prev_area != nullptr && empty) {
            // A further area with nothing left goes back to the port heap.
            prev_area->next = next;
            port_free(area);
        } else {
            if (n_kept < RUN_HINT_AREAS) {
                memcpy(run_hints[n_kept], finder.hints, sizeof(finder.hints));
            }
            ++n_kept;
            prev_area = area;
        }
        area = next;
    }
    // Areas may have gone back to the port heap, and the numbers of those
    // after them changed.
    area_table_build();
}

// Traces again what the mark stack could not hold, until nothing is left.
static void gc_finish_marking(void) {
    while (QL_STATE_MEM(gc_stack_overflow)) {
        QL_STATE_MEM(gc_stack_overflow) = 0;
        uintptr_t lo = untraced.lo, hi = untraced.hi;
        untraced_reset();
        for (area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
            uintptr_t pool_start = (uintptr_t)area->gc_pool_start.get();
            if (hi < pool_start || lo >= (uintptr_t)area->gc_pool_end.get()) {
                continue;
            }
            const uint8_t *atb = area->gc_alloc_table_start;
            size_t atb_len = (hi - pool_start) / BYTES_PER_BLOCK / BLOCKS_PER_ATB + 1;
            atb_len = atb_len < area->gc_alloc_table_byte_len ? atb_len : area->gc_alloc_table_byte_len;
            size_t first = lo > pool_start ? (lo - pool_start) / BYTES_PER_BLOCK / BLOCKS_PER_ATB : 0;
            for (size_t i = first; i < atb_len; ++i) {
                // Bytes with no marked block are passed a word at a time.
                uint64_t w;
                while (i + sizeof w <= atb_len && (memcpy(&w, atb + i, sizeof w), (w & (w >> 1) & 0x5555555555555555u) == 0)) {
                    i += sizeof w;
                }
                if (i >= atb_len) {
                    break;
                }
                for (size_t block = i * BLOCKS_PER_ATB; block < (i + 1) * BLOCKS_PER_ATB; ++block) {
                    if (ATB_GET_KIND(area, block) == AT_MARK) {
                        gc_mark_subtree(area, block);
                    }
                }
            }
        }
    }
}

// Marking done: objects whose finaliser needs Python are kept for later
// (unless `keep` is false: nothing survives gc_sweep_all), the other
// finalisers run, and the sweep frees what is left unmarked.
static void gc_collect_finish(bool keep) {
    gc_finish_marking();
    if (keep) {
        gc_keep_python_finalisers();
    }
    gc_run_finalisers(false);
    gc_run_finalisers(true);
    gc_sweep();
    // Bounds are recomputed because the sweep may have returned areas.
    QL_STATE_MEM(area_pool_min) = QL_STATE_MEM(area).gc_pool_start;
    QL_STATE_MEM(area_pool_max) = QL_STATE_MEM(area).gc_pool_end;
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        if (area->gc_pool_start.get() < QL_STATE_MEM(area_pool_min).get()) {
            QL_STATE_MEM(area_pool_min) = area->gc_pool_start;
        }
        if (area->gc_pool_end.get() > QL_STATE_MEM(area_pool_max).get()) {
            QL_STATE_MEM(area_pool_max) = area->gc_pool_end;
        }
        area->gc_last_free_atb_index = 0;
    }
    QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
    resized_forget_all();
    __atomic_store_n(&gc_helper_stack_scrub_due, true, __ATOMIC_RELAXED);
    QL_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_COLLECT_FLAG;
    gc_perfetto_emit_heap_stats();
}

void gc_collect_end(void) {
    gc_collect_finish(true);
}

void gc_sweep_all(void) {
    if (!gc_alloc_possible()) {
        return;
    }
    // No roots at all (not even the state's): every finaliser runs and every
    // block is freed, so open files are closed before their memory goes.
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    untraced_reset();
    mark_map_build();
    gc_collect_finish(false);
}

bool gc_is_locked(void) {
    return QL_STATE_THREAD(gc_lock_depth) != 0;
}

// --- allocation ---------------------------------------------------------------


// Sets the blocks from `first` up to `end`, all of kind `from`, to kind
// `to` (free and tail), whole table bytes at a time in the middle.
static void atb_fill(area_t *area, size_t first, size_t end, unsigned from, unsigned to) {
    uint8_t *atb = area->gc_alloc_table_start;
    size_t block = first;
    for (; block < end && block % BLOCKS_PER_ATB != 0; ++block) {
        atb[block / BLOCKS_PER_ATB] ^= (uint8_t)((from ^ to) << BLOCK_SHIFT(block));
    }
    size_t whole = (end - block) / BLOCKS_PER_ATB;
    memset(atb + block / BLOCKS_PER_ATB, to * 0x55, whole);
    for (block += whole * BLOCKS_PER_ATB; block < end; ++block) {
        atb[block / BLOCKS_PER_ATB] ^= (uint8_t)((from ^ to) << BLOCK_SHIFT(block));
    }
}

// Makes the `n` free blocks from `start` on one allocation: a head and its
// tails.  A run that ends within the table word from the head's byte on is
// set with one mask.
static inline void atb_make_alloc(area_t *area, size_t start, size_t n) {
    uint8_t *atb = area->gc_alloc_table_start;
    size_t shift = 2 * (start % BLOCKS_PER_ATB);
    if (shift + 2 * n > 64) {
        ATB_FREE_TO_HEAD(area, start);
        atb_fill(area, start + 1, start + n, AT_FREE, AT_TAIL);
        return;
    }
    uint64_t tails = n > 1 ? kTailWord >> (64 - 2 * (n - 1)) : 0;
    uint64_t w = atb_word_at(atb, start / BLOCKS_PER_ATB) | ((AT_HEAD | (tails << 2)) << shift);
    memcpy(atb + start / BLOCKS_PER_ATB, &w, sizeof w);
}

// Frees the table entries of the allocation whose head is `block` and
// answers its length; one mask when its tails end within the table word from
// the head's byte on, else a walk.
static inline size_t atb_free_alloc(area_t *area, size_t block) {
    uint8_t *atb = area->gc_alloc_table_start;
    size_t shift = 2 * (block % BLOCKS_PER_ATB);
    uint64_t w = atb_word_at(atb, block / BLOCKS_PER_ATB);
    uint64_t tails = (w >> 1) & ~w & kEveryEntry;
    uint64_t not_tails = ~(tails >> (shift + 2)) & kEveryEntry;
    size_t n = 1 + (size_t)std::countr_zero(not_tails) / 2;
    if (shift + 2 * n >= 64) {
        // The tails may go on into the next word.
        n = alloc_blocks_walk(area, block);
        ATB_ANY_TO_FREE(area, block);
        atb_fill(area, block + 1, block + n, AT_TAIL, AT_FREE);
        return n;
    }
    w &= ~((((uint64_t)1 << (2 * n)) - 1) << shift);
    memcpy(atb + block / BLOCKS_PER_ATB, &w, sizeof w);
    return n;
}

static void atb_free_to_tails(area_t *area, size_t first, size_t end) {
    atb_fill(area, first, end, AT_FREE, AT_TAIL);
}

static void atb_tails_to_free(area_t *area, size_t first, size_t end) {
    atb_fill(area, first, end, AT_TAIL, AT_FREE);
}

// First fit from table byte `from`; answers the last block of the run or
// (size_t)-1, and in *long_start a table byte before which no run of
// `long_len` (at most n_blocks) free blocks starts from `from` on: where the
// first such run starts, or the table's length when there is none before
// the run found.  The table is read a word of bytes (32 blocks) at a time:
// a run carried in from the words before ends in the word's first free
// entries, runs inside the word are found with shifts, and the word's last
// free entries carry on into the next.
static size_t gc_find_run_from(const area_t *area, size_t n_blocks, size_t from, size_t long_len, size_t *long_start) {
    size_t atb_len = area->gc_alloc_table_byte_len;
    const uint8_t *atb = area->gc_alloc_table_start;
    size_t run = 0, run_start = 0;  // free blocks carried in, from block run_start
    size_t found_long = atb_len;
    for (size_t i = from; i < atb_len; i += 8) {
        uint64_t w;
        if (i + sizeof w <= atb_len) {
            memcpy(&w, atb + i, sizeof w);
        } else {
            w = ~(uint64_t)0;  // past the table: no free entries
            memcpy(&w, atb + i, atb_len - i);
        }
        uint64_t free_entries = ~(w | (w >> 1)) & kEveryEntry;
        size_t base = i * BLOCKS_PER_ATB;
        if (free_entries == 0) {
            run = 0;
            continue;
        }
        if (n_blocks == 1) {
            *long_start = base / BLOCKS_PER_ATB;
            return base + (size_t)std::countr_zero(free_entries) / 2;
        }
        size_t start = run > 0 ? run_start : base;
        if (free_entries == kEveryEntry) {
            run += 32;
            run_start = start;
            if (run >= long_len && found_long == atb_len) {
                found_long = start / BLOCKS_PER_ATB;
            }
            if (run >= n_blocks) {
                *long_start = found_long;
                return start + n_blocks - 1;
            }
            continue;
        }
        uint64_t pairs = free_entries | (free_entries << 1);
        size_t lead = (size_t)std::countr_zero(~pairs) / 2;
        if (run + lead >= long_len && found_long == atb_len) {
            found_long = start / BLOCKS_PER_ATB;
        }
        if (run + lead >= n_blocks) {
            *long_start = found_long;
            return start + n_blocks - 1;
        }
        size_t at = n_blocks <= 32 ? atb_first_run_in_word(pairs, n_blocks) : 32;
        if (found_long == atb_len && long_len <= 32) {
            // Most classes are one size: the run just looked for.
            size_t at_long = long_len == n_blocks ? at : atb_first_run_in_word(pairs, long_len);
            found_long = at_long < 32 ? (base + at_long) / BLOCKS_PER_ATB : atb_len;
        }
        if (at < 32) {
            *long_start = found_long;
            return base + at + n_blocks - 1;
        }
        run = (size_t)std::countl_zero(~pairs) / 2;
        run_start = base + 32 - run;
    }
    *long_start = found_long;
    return (size_t)-1;
}

// The first free block from table byte `from` on, or (size_t)-1; a word of
// table bytes at a time, the bytes past the table masked off.
static inline size_t gc_find_block(const area_t *area, size_t from) {
    size_t atb_len = area->gc_alloc_table_byte_len;
    const uint8_t *atb = area->gc_alloc_table_start;
    for (size_t i = from; i < atb_len; i += 8) {
        uint64_t free_entries = ~atb_used_entries(atb_word_at(atb, i)) & kEveryEntry;
        if (i + 8 > atb_len) {
            free_entries &= ((uint64_t)1 << (8 * (atb_len - i))) - 1;
        }
        if (free_entries != 0) {
            return i * BLOCKS_PER_ATB + (size_t)std::countr_zero(free_entries) / 2;
        }
    }
    return (size_t)-1;
}

// First fit from the area's hint, started past what the run hints of the
// request's class rule out; the search moves that hint up to where it met
// the first run of the class's size.
static inline size_t gc_find_run(area_t *area, size_t n_blocks, ql_uint_t *hints) {
    size_t from = area->gc_last_free_atb_index;
    size_t atb_len = area->gc_alloc_table_byte_len;
    size_t long_start;
    if (n_blocks == 1) {
        return gc_find_block(area, from);
    }
    if (hints == nullptr) {
        return from < atb_len ? gc_find_run_from(area, n_blocks, from, n_blocks, &long_start) : (size_t)-1;
    }
    size_t c = hint_class(n_blocks);
    if (hints[c] > from) {
        from = hints[c];
    }
    if (from >= atb_len) {
        // A full area (or none of the class's runs left): nothing to read.
        return (size_t)-1;
    }
    size_t end_block = gc_find_run_from(area, n_blocks, from, hint_class_size(c), &long_start);
    // A class of one size found its first run, which the caller now takes:
    // none of the class's runs starts before the byte after it.
    if (end_block != (size_t)-1 && n_blocks == hint_class_size(c)) {
        long_start = (end_block + 1) / BLOCKS_PER_ATB;
    }
    hints[c] = (ql_uint_t)long_start;
    return end_block;
}

// Zeroes new blocks; short runs with a few stores in line.
static inline void zero_blocks(uint8_t *p, size_t n_blocks, unsigned int alloc_flags) {
    if (n_blocks > 8) {
        if (!(alloc_flags & GC_ALLOC_FLAG_UNZEROED)) {
            memset(p, 0, n_blocks * BYTES_PER_BLOCK);
        }
        return;
    }
    for (size_t k = 0; k < n_blocks; ++k) {
        memset(p + k * BYTES_PER_BLOCK, 0, BYTES_PER_BLOCK);
    }
}

// First fit over the areas from gc_last_free_area on; null when none has
// room.
__attribute__((always_inline)) static inline void *gc_alloc_in_areas(size_t n_blocks, unsigned int alloc_flags) {
    area_t *area = QL_STATE_MEM(gc_last_free_area);
    if (area == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    size_t end_block = (size_t)-1;
    for (size_t index = area_index(area); area != nullptr; area = area->next, ++index) {
        end_block = gc_find_run(area, n_blocks, index < RUN_HINT_AREAS ? run_hints[index] : nullptr);
        if (end_block != (size_t)-1) {
            break;
        }
        if (n_blocks == 1) {
            area->gc_last_free_atb_index = area->gc_alloc_table_byte_len;
        }
    }
    if (area == nullptr) {
        return nullptr;
    }
    size_t start_block = end_block - n_blocks + 1;
    if (n_blocks == 1) {
        QL_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (ql_uint_t)((end_block + 1) / BLOCKS_PER_ATB);
    }
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = (ql_uint_t)end_block;
    }
    // The table word may reach into the finaliser and collect tables: the
    // table goes first, their bits after.
    atb_make_alloc(area, start_block, n_blocks);
    uint8_t *ret = PTR_FROM_BLOCK(area, start_block);
    zero_blocks(ret, n_blocks, alloc_flags);
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        FTB_SET(area, start_block);
    }
    if (alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) {
        CTB_CLEAR(area, start_block);
    } else {
        CTB_SET(area, start_block);
    }
    gc_perfetto_emit_heap_stats();
    return ret;
}

// No area had room: collect (when automatic collections are on) and try
// again, then grow by a further area and try once more.
__attribute__((noinline)) static void *gc_alloc_after_collect(size_t n_blocks, unsigned int alloc_flags) {
    bool collected = !QL_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
    for (;;) {
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (added) {
            return nullptr;
        } else {
            // Grow: a further area as large as the whole heap so far, at
            // least as large as the request, at most what the port heap can
            // give.
            size_t needed = gc_compute_heap_size(n_blocks);
            size_t avail = gc_get_max_new_split();
            if (avail < needed) {
                return nullptr;
            }
            size_t total_blocks = 0;
            for (area_t *a = &QL_STATE_MEM(area); a != nullptr; a = a->next) {
                total_blocks += area_total_blocks(a);
            }
            size_t want = gc_compute_heap_size(total_blocks);
            if (want < needed) {
                want = needed;
            }
            size_t size = want < avail ? want : avail;
            void *block;
            for (;;) {
                block = port_malloc(size, false);
                if (block != nullptr) {
                    break;
                }
                if (size <= needed) {
                    return nullptr;
                }
                size = size / 2 > needed ? size / 2 : needed;
            }
            gc_add(block, (uint8_t *)block + size);
            added = true;
        }
        void *ret = gc_alloc_in_areas(n_blocks, alloc_flags);
        if (ret != nullptr) {
            return ret;
        }
    }
}

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_blocks == 0 || n_bytes > ((size_t)1 << 30)) {
        return nullptr;
    }
    if (QL_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (gc_stress_every != 0 && QL_STATE_MEM(gc_auto_collect_enabled) && ++gc_stress_count >= gc_stress_every) {
        gc_stress_count = 0;
        gc_collect();
    }
    void *ret = gc_alloc_in_areas(n_blocks, alloc_flags);
    return ret != nullptr ? ret : gc_alloc_after_collect(n_blocks, alloc_flags);
}

void gc_free(void *ptr) {
    if (ptr == nullptr || QL_STATE_THREAD(gc_lock_depth) >= 2) {
        return;
    }
    ql_uint_t *hints;
    area_t *area = gc_get_ptr_area(ptr, &hints);
    assert(area && "gc_free of a pointer outside the heap");
    size_t block = BLOCK_FROM_PTR(area, ptr);
    assert((ATB_GET_KIND(area, block) == AT_HEAD ||
            (ATB_GET_KIND(area, block) == AT_MARK && (QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG))) &&
           "gc_free of a block that is not an allocation");
    if (area != QL_STATE_MEM(gc_last_free_area).get()) {
        QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
    }
    if (block / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = (ql_uint_t)(block / BLOCKS_PER_ATB);
    }
    // The table word may reach into the finaliser table: the table goes
    // first, the finaliser bit after.
    size_t n_blocks = atb_free_alloc(area, block);
    FTB_CLEAR(area, block);
    if (n_blocks >= RESIZED_MIN_BLOCKS) {
        resized_forget(ptr);  // only long allocations are remembered
    }
    run_hints_lower(area, hints, block, block + n_blocks - 1);
    gc_perfetto_emit_heap_stats();
}

size_t gc_nbytes(const void *ptr) {
    area_t *area = gc_get_ptr_area(ptr);
    if (area == nullptr) {
        return 0;
    }
    size_t block = BLOCK_FROM_PTR(area, ptr);
    if (ATB_GET_KIND(area, block) != AT_HEAD) {
        return 0;
    }
    return alloc_blocks(area, block) * BYTES_PER_BLOCK;
}

void *gc_block_start(const void *ptr) {
    ptr = reinterpret_cast<const void *>((uintptr_t)ptr & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    area_t *area = gc_get_ptr_area(ptr);
    if (area == nullptr) {
        return nullptr;
    }
    size_t block = BLOCK_FROM_PTR(area, ptr);
    while (ATB_GET_KIND(area, block) == AT_TAIL) {
        block--;
    }
    return ATB_GET_KIND(area, block) == AT_FREE ? nullptr : PTR_FROM_BLOCK(area, block);
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (QL_STATE_THREAD(gc_lock_depth) != 0 || n_bytes > ((size_t)1 << 30)) {
        return nullptr;
    }
    area_t *area = gc_get_ptr_area(ptr);
    assert(area && "area");
    size_t block = BLOCK_FROM_PTR(area, ptr);
    assert(ATB_GET_KIND(area, block) == AT_HEAD && "ATB_GET_KIND(area, block) == AT_HEAD");
    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t total = area_total_blocks(area);
    size_t n_blocks = resized_blocks(area, ptr, block);
    size_t n_free = 0;
    while (n_blocks + n_free < new_blocks && block + n_blocks + n_free < total &&
           ATB_GET_KIND(area, block + n_blocks + n_free) == AT_FREE) {
        ++n_free;
    }
    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        atb_tails_to_free(area, block + new_blocks, block + n_blocks);
        run_hints_lower(area, area_run_hints(area), block + new_blocks, block + n_blocks - 1);
        resized_remember(ptr, new_blocks);
        if (area != QL_STATE_MEM(gc_last_free_area).get()) {
            QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
        }
        size_t atb = (block + new_blocks) / BLOCKS_PER_ATB;
        if (atb < area->gc_last_free_atb_index) {
            area->gc_last_free_atb_index = (ql_uint_t)atb;
        }
        gc_perfetto_emit_heap_stats();
        return ptr;
    }
    if (n_blocks + n_free >= new_blocks) {
        for (size_t bl = block + n_blocks; bl < block + new_blocks; ++bl) {
            assert(ATB_GET_KIND(area, bl) == AT_FREE && "ATB_GET_KIND(area, bl) == AT_FREE");
        }
        atb_free_to_tails(area, block + n_blocks, block + new_blocks);
        resized_remember(ptr, new_blocks);
        if (block + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = (ql_uint_t)(block + new_blocks - 1);
        }
        memset((uint8_t *)ptr + n_blocks * BYTES_PER_BLOCK, 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        gc_perfetto_emit_heap_stats();
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (FTB_GET(area, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!CTB_GET(area, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    resized_remember(new_ptr, new_blocks);
    return new_ptr;
}

// --- statistics ---------------------------------------------------------------

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr && area->gc_pool_start; area = area->next) {
        info->total += area->gc_pool_end.get() - area->gc_pool_start.get();
        size_t total = area_total_blocks(area);
        size_t len = 0, len_free = 0;
        for (size_t block = 0; block < total; ++block) {
            int kind = ATB_GET_KIND(area, block);
            if (kind == AT_FREE) {
                info->free++;
                len_free++;
            } else {
                info->used++;
                len = kind == AT_TAIL ? len + 1 : 1;
            }
            bool at_end = block + 1 == total;
            int next = at_end ? AT_HEAD : ATB_GET_KIND(area, block + 1);
            if (kind != AT_FREE && (next == AT_FREE || next == AT_HEAD || next == AT_MARK)) {
                if (len == 1) {
                    info->num_1block++;
                } else if (len == 2) {
                    info->num_2block++;
                }
                if (len > info->max_block) {
                    info->max_block = len;
                }
                len = 0;
            }
            if (at_end || next == AT_HEAD || next == AT_MARK) {
                if (len_free > info->max_free) {
                    info->max_free = len_free;
                }
                len_free = 0;
            }
        }
    }
    info->used *= BYTES_PER_BLOCK;
    info->free *= BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}

void gc_perfetto_emit_heap_stats(void) {
    if (!perfetto_start()) {
        return;
    }
    gc_info_t info;
    gc_info(&info);
    ql_port_trace_heap_used(info.used);
}
