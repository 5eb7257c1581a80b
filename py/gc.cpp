// The collected heap: conservative mark-and-sweep over 16-byte blocks, with
// an allocation table of 2 bits per block, finalisers, and further areas
// taken from the port heap when the heap runs full.
#include "py/gc.h"

#include <cassert>
#include <array>
#include <cstring>

#include "py/nlr.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// Services of the port and the trace writer.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
bool perfetto_start(void);
void perfetto_emit_counter(uint64_t track_uuid, int64_t value);
void ql_heap_trace_busy_wait(void);

#define SAFE_MODE_GC_ALLOC_OUTSIDE_VM (3)
#define HEAP_TRACK_UUID (0x3001)

typedef ql_state_mem_area_t area_t;

// --- table access -----------------------------------------------------------

#define BLOCK_SHIFT(block) (2 * ((block) & (BLOCKS_PER_ATB - 1)))
#define ATB_GET_KIND(area, block) \
    (((area)->gc_alloc_table_start[(block) / BLOCKS_PER_ATB] >> BLOCK_SHIFT(block)) & 3)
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

void gc_init(void *start, void *end) {
    QL_STATE_MEM(area_pool_min) = round_down_16(end);
    QL_STATE_MEM(area_pool_max) = (uint8_t *)start;
    gc_setup_area(&QL_STATE_MEM(area), (uint8_t *)start, round_down_16(end));
    QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
    QL_STATE_THREAD(gc_lock_depth) = 0;
    QL_STATE_MEM(gc_auto_collect_enabled) = 1;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    gc_perfetto_emit_heap_stats();
}

void gc_deinit(void) {
    gc_sweep_all();
    if (perfetto_start()) {
        perfetto_emit_counter(HEAP_TRACK_UUID, 0);
    }
    memset(&QL_STATE_MEM(area), 0, sizeof(area_t));
    QL_STATE_MEM(gc_last_free_area) = nullptr;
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
}

// Size of a further area holding n blocks: pool, tables and the record.
size_t compute_heap_size(size_t num_blocks) {
    size_t b = (num_blocks + 3) & ~(size_t)3;
    size_t size = BYTES_PER_BLOCK * b + b / BLOCKS_PER_ATB + 2 * ((b + 7) / 8) + 68;
    return size & ~(size_t)(BYTES_PER_BLOCK - 1);
}

static area_t *gc_get_ptr_area(const void *ptr) {
    uint8_t *p = (uint8_t *)ptr;
    if (p < QL_STATE_MEM(area_pool_min).get() || p >= QL_STATE_MEM(area_pool_max).get()) {
        return nullptr;
    }
    if (((uintptr_t)p & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        if (p >= area->gc_pool_start.get() && p < area->gc_pool_end.get()) {
            return area;
        }
    }
    return nullptr;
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

// Marks the allocation at `block` and everything reachable from it, depth
// first with the fixed mark stack; on overflow the block stays marked but
// untraced and gc_collect_end rescans.
static void gc_mark_subtree(area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        size_t n_blocks = 1;
        size_t total = area_total_blocks(area);
        while (block + n_blocks < total && ATB_GET_KIND(area, block + n_blocks) == AT_TAIL) {
            ++n_blocks;
        }
        assert(block + n_blocks <= total);
        if (CTB_GET(area, block)) {
            const uint32_t *words = (const uint32_t *)PTR_FROM_BLOCK(area, block);
            size_t n_words = n_blocks * BYTES_PER_BLOCK / 4;
            for (size_t i = 0; i < n_words; ++i) {
                void *p = (void *)(uintptr_t)words[i];
                area_t *p_area = gc_get_ptr_area(p);
                if (p_area == nullptr) {
                    continue;
                }
                size_t p_block = BLOCK_FROM_PTR(p_area, p);
                if (ATB_GET_KIND(p_area, p_block) != AT_HEAD) {
                    continue;
                }
                ATB_HEAD_TO_MARK(p_area, p_block);
                if (sp < QL_GC_STACK_SIZE) {
                    QL_STATE_MEM(gc_block_stack)[sp] = (ql_uint_t)p_block;
                    QL_STATE_MEM(gc_area_stack)[sp] = p_area;
                    ++sp;
                } else {
                    QL_STATE_MEM(gc_stack_overflow) = 1;
                }
            }
        }
        if (sp == 0) {
            break;
        }
        --sp;
        block = QL_STATE_MEM(gc_block_stack)[sp];
        area = QL_STATE_MEM(gc_area_stack)[sp];
    }
}

void gc_collect_ptr(void *ptr) {
    area_t *area = gc_get_ptr_area(ptr);
    if (area == nullptr) {
        return;
    }
    size_t block = BLOCK_FROM_PTR(area, ptr);
    if (ATB_GET_KIND(area, block) == AT_HEAD) {
        ATB_HEAD_TO_MARK(area, block);
        gc_mark_subtree(area, block);
    }
}

// Roots include whole machine stacks, whose unused parts the address
// sanitizer poisons: the scan reads them anyway, word by word.
__attribute__((no_sanitize("address"))) void gc_collect_root(const void *ptrs, size_t n_words) {
    const volatile uint32_t *words = (const volatile uint32_t *)ptrs;
    for (size_t i = 0; i < n_words; ++i) {
        gc_collect_ptr((void *)(uintptr_t)words[i]);
    }
}

void gc_collect_start(void) {
    assert((QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) == 0 &&
           "(QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG) == 0");
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    uint8_t *roots_start = (uint8_t *)QL_STATE_ROOTS_START;
    uint8_t *roots_end = (uint8_t *)QL_STATE_ROOTS_END;
    gc_collect_root(roots_start, (size_t)(roots_end - roots_start) / 4);
    uint8_t *ps = QL_STATE_THREAD(pystack_start);
    if (ps != nullptr) {
        gc_collect_root(ps, (size_t)(QL_STATE_THREAD(pystack_cur) - ps) / 4);
    }
}

// Runs the finalisers of unreachable blocks that asked for one.
static void gc_run_finalisers(void) {
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        size_t last = area->gc_last_used_block;
        assert(last <= area_total_blocks(area));
        size_t n_bytes = last / 8 + 1;
        for (size_t i = 0; i < n_bytes; ++i) {
            uint8_t bits = area->gc_finaliser_table_start[i];
            if (bits == 0) {
                continue;
            }
            for (size_t j = 0; j < 8; ++j) {
                size_t block = i * 8 + j;
                if (!(bits & (1 << j)) || ATB_GET_KIND(area, block) != AT_HEAD) {
                    continue;
                }
                ql_obj_t obj = QL_OBJ_FROM_PTR(PTR_FROM_BLOCK(area, block));
                if (*(uint32_t *)PTR_FROM_BLOCK(area, block) != 0) {
                    ql_obj_t dest[2];
                    ql_load_method_maybe(obj, QL_QSTR___del__, dest);
                    if (dest[0] != QL_OBJ_NULL) {
                        ql_call_function_1_protected(dest[0], dest[1]);
                    }
                }
                FTB_CLEAR(area, block);
            }
        }
    }
}

static void gc_sweep(void) {
    area_t *prev_area = nullptr;
    for (area_t *area = &QL_STATE_MEM(area); area != nullptr;) {
        size_t last_used = 0;
        bool free_tail = false;
        size_t end = area->gc_last_used_block;
        size_t total = area_total_blocks(area);
        // Tails of the last allocation may lie beyond gc_last_used_block's
        // head; walk until the kind is no longer a tail.
        for (size_t block = 0; block < total && (block <= end || ATB_GET_KIND(area, block) == AT_TAIL); ++block) {
            switch (ATB_GET_KIND(area, block)) {
                case AT_HEAD:
                    free_tail = true;
                    ATB_ANY_TO_FREE(area, block);
                    break;
                case AT_TAIL:
                    if (free_tail) {
                        ATB_ANY_TO_FREE(area, block);
                    } else {
                        last_used = block;
                    }
                    break;
                case AT_MARK:
                    ATB_MARK_TO_HEAD(area, block);
                    free_tail = false;
                    last_used = block;
                    break;
                default:
                    break;
            }
        }
        area->gc_last_used_block = (ql_uint_t)last_used;
        area_t *next = area->next;
        bool empty = last_used == 0 && ATB_GET_KIND(area, 0) == AT_FREE;
        if (prev_area != nullptr && empty) {
            // A further area with nothing left goes back to the port heap.
            prev_area->next = next;
            port_free(area);
        } else {
            prev_area = area;
        }
        area = next;
    }
}

void gc_collect_end(void) {
    while (QL_STATE_MEM(gc_stack_overflow)) {
        QL_STATE_MEM(gc_stack_overflow) = 0;
        for (area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
            size_t total = area_total_blocks(area);
            for (size_t block = 0; block < total; ++block) {
                if (ATB_GET_KIND(area, block) == AT_MARK) {
                    gc_mark_subtree(area, block);
                }
            }
        }
    }
    gc_run_finalisers();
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
    QL_STATE_THREAD(gc_lock_depth) &= (uint16_t)~GC_COLLECT_FLAG;
    gc_perfetto_emit_heap_stats();
}

void gc_sweep_all(void) {
    if (!gc_alloc_possible()) {
        return;
    }
    // No roots at all (not even the state's): every finaliser runs and every
    // block is freed, so open files are closed before their memory goes.
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    QL_STATE_MEM(gc_stack_overflow) = 0;
    gc_collect_end();
}

bool gc_is_locked(void) {
    return QL_STATE_THREAD(gc_lock_depth) != 0;
}

// --- allocation ---------------------------------------------------------------

// Whether each byte of a word of the allocation table has no free entry:
// every 2-bit entry has a bit set.
static inline bool atb_word_full(uint64_t w) {
    return ((w | (w >> 1)) & 0x5555555555555555u) == 0x5555555555555555u;
}

// What one allocation-table byte holds of free entries: how many at its low
// end and at its high end, and where the first run of n (1 to 3) free
// entries that does not touch the low end ends (4: none).
struct atb_runs_t {
    uint8_t low, high, end[4];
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
        for (unsigned n = 0; n < 4; ++n) {
            r.end[n] = BLOCKS_PER_ATB;
        }
        for (unsigned n = 1; n < 4; ++n) {
            unsigned len = 0;
            for (unsigned j = r.low + 1; j < BLOCKS_PER_ATB; ++j) {
                len = atb_entry_free(a, j) ? len + 1 : 0;
                if (len == n) {
                    r.end[n] = (uint8_t)j;
                    break;
                }
            }
        }
        table[a] = r;
    }
    return table;
}

static constexpr std::array<atb_runs_t, 256> kAtbRuns = make_atb_runs();

// First fit from the area's hint; answers the last block of the run or
// (size_t)-1.  Outside a run, words of allocation-table bytes with no free
// entry are passed in one step; each byte is then taken whole through
// kAtbRuns.
static size_t gc_find_run(area_t *area, size_t n_blocks) {
    size_t run = 0;
    size_t atb_len = area->gc_alloc_table_byte_len;
    const uint8_t *atb = area->gc_alloc_table_start;
    for (size_t i = area->gc_last_free_atb_index; i < atb_len; ++i) {
        if (run == 0) {
            uint64_t w;
            while (i + sizeof w <= atb_len && (memcpy(&w, atb + i, sizeof w), atb_word_full(w))) {
                i += sizeof w;
            }
            if (i >= atb_len) {
                break;
            }
        }
        const atb_runs_t &r = kAtbRuns[atb[i]];
        if (run + r.low >= n_blocks) {
            return i * BLOCKS_PER_ATB + (n_blocks - run) - 1;
        }
        if (r.low == BLOCKS_PER_ATB) {
            run += BLOCKS_PER_ATB;
            continue;
        }
        if (n_blocks < BLOCKS_PER_ATB && r.end[n_blocks] < BLOCKS_PER_ATB) {
            return i * BLOCKS_PER_ATB + r.end[n_blocks];
        }
        run = r.high;
    }
    return (size_t)-1;
}

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_blocks == 0 || n_bytes > ((size_t)1 << 30)) {
        return nullptr;
    }
    if (QL_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    bool collected = !QL_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
    for (;;) {
        area_t *area = QL_STATE_MEM(gc_last_free_area);
        if (area == nullptr) {
            reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
        }
        size_t end_block = (size_t)-1;
        for (; area != nullptr; area = area->next) {
            end_block = gc_find_run(area, n_blocks);
            if (end_block != (size_t)-1) {
                break;
            }
            if (n_blocks == 1) {
                area->gc_last_free_atb_index = area->gc_alloc_table_byte_len;
            }
        }
        if (area != nullptr) {
            size_t start_block = end_block - n_blocks + 1;
            if (n_blocks == 1) {
                QL_STATE_MEM(gc_last_free_area) = area;
                area->gc_last_free_atb_index = (ql_uint_t)((end_block + 1) / BLOCKS_PER_ATB);
            }
            if (end_block > area->gc_last_used_block) {
                area->gc_last_used_block = (ql_uint_t)end_block;
            }
            ATB_FREE_TO_HEAD(area, start_block);
            for (size_t b = start_block + 1; b <= end_block; ++b) {
                ATB_FREE_TO_TAIL(area, b);
            }
            uint8_t *ret = PTR_FROM_BLOCK(area, start_block);
            memset(ret, 0, n_blocks * BYTES_PER_BLOCK);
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
        if (!collected) {
            gc_collect();
            collected = true;
            continue;
        }
        if (added) {
            return nullptr;
        }
        // Grow: a further area as large as the whole heap so far, at least
        // as large as the request, at most what the port heap can give.
        size_t needed = compute_heap_size(n_blocks);
        size_t avail = gc_get_max_new_split();
        if (avail < needed) {
            return nullptr;
        }
        size_t total_blocks = 0;
        for (area_t *a = &QL_STATE_MEM(area); a != nullptr; a = a->next) {
            total_blocks += area_total_blocks(a);
        }
        size_t want = compute_heap_size(total_blocks);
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
}

void gc_free(void *ptr) {
    if (ptr == nullptr || QL_STATE_THREAD(gc_lock_depth) >= 2) {
        return;
    }
    area_t *area = gc_get_ptr_area(ptr);
    assert(area && "gc_free of a pointer outside the heap");
    size_t block = BLOCK_FROM_PTR(area, ptr);
    assert((ATB_GET_KIND(area, block) == AT_HEAD ||
            (ATB_GET_KIND(area, block) == AT_MARK && (QL_STATE_THREAD(gc_lock_depth) & GC_COLLECT_FLAG))) &&
           "gc_free of a block that is not an allocation");
    FTB_CLEAR(area, block);
    if (area != QL_STATE_MEM(gc_last_free_area).get()) {
        QL_STATE_MEM(gc_last_free_area) = &QL_STATE_MEM(area);
    }
    if (block / BLOCKS_PER_ATB < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = (ql_uint_t)(block / BLOCKS_PER_ATB);
    }
    size_t total = area_total_blocks(area);
    do {
        ATB_ANY_TO_FREE(area, block);
        ++block;
    } while (block < total && ATB_GET_KIND(area, block) == AT_TAIL);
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
    size_t total = area_total_blocks(area);
    size_t n = 1;
    while (block + n < total && ATB_GET_KIND(area, block + n) == AT_TAIL) {
        ++n;
    }
    return n * BYTES_PER_BLOCK;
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
    size_t n_blocks = 1;
    while (block + n_blocks < total && ATB_GET_KIND(area, block + n_blocks) == AT_TAIL) {
        ++n_blocks;
    }
    size_t n_free = 0;
    while (n_blocks + n_free < new_blocks && block + n_blocks + n_free < total &&
           ATB_GET_KIND(area, block + n_blocks + n_free) == AT_FREE) {
        ++n_free;
    }
    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        for (size_t bl = block + new_blocks; bl < block + n_blocks; ++bl) {
            ATB_ANY_TO_FREE(area, bl);
        }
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
            ATB_FREE_TO_TAIL(area, bl);
        }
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
    perfetto_emit_counter(HEAP_TRACK_UUID, (int64_t)info.used);
    ql_heap_trace_busy_wait();
}
