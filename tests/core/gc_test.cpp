// The collected heap: allocation, marking from roots, finalisers, areas.
#include "tests/core/core_fixture.h"

#include "py/objtuple.h"
#include "tools/bk-core/core_host.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

using Gc = CoreTest;

// Keeps pointers out of this frame's registers and stack slots, so that a
// collection sees only what the test means to keep.
__attribute__((noinline)) void *alloc_hidden(size_t n, uintptr_t *out) {
    void *p = gc_alloc(n, 0);
    *out = (uintptr_t)p ^ 0x5555;
    return nullptr;
}
void *unhide(uintptr_t h) {
    return (void *)(h ^ 0x5555);
}
// Zeroes the dead stack below the caller, without the sanitizer's redzones
// (which would leave stale words unwritten).
__attribute__((noinline, no_sanitize("address"))) void scrub_stack() {
    volatile char pad[8192];
    for (auto &c : pad) {
        c = 0;
    }
}
__attribute__((noinline)) void collect_with_clean_stack() {
    scrub_stack();
    gc_collect();
}

TEST_F(Gc, BlockCounts) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    void *a = gc_alloc(1, 0);
    EXPECT_EQ(gc_nbytes(a), 16u);
    void *b = gc_alloc(17, 0);
    EXPECT_EQ(gc_nbytes(b), 32u);
    EXPECT_EQ(gc_compute_heap_size(1), 128u);
    gc_info_t info;
    gc_free(a);
    gc_free(b);
    collect_with_clean_stack();
    gc_info(&info);
    EXPECT_EQ(info.free + info.used, info.total);
}

// Blocks nothing refers to once this returns.
__attribute__((noinline)) static void make_garbage(void) {
    for (int i = 0; i < 100; i++) {
        gc_alloc(64, 0);
    }
}

TEST_F(Gc, FreshHeapStatistics) {
    collect_with_clean_stack();
    gc_info_t info;
    gc_info(&info);
    EXPECT_GT(info.total, 0u);
    EXPECT_EQ(info.free + info.used, info.total);
    // A collection reclaims garbage down to what start-up keeps (the main
    // globals, the loaded modules, the sys lists).
    make_garbage();
    gc_info_t full;
    gc_info(&full);
    EXPECT_GT(full.used, info.used);
    collect_with_clean_stack();
    gc_info_t after;
    gc_info(&after);
    EXPECT_EQ(after.used, info.used) << "the collection left garbage behind";
    EXPECT_GT(info.max_free * BYTES_PER_BLOCK, info.total / 2);
    EXPECT_GT(info.max_new_split, kPortHeap - kHeap - kPystack - 16 * 1024) << "the rest of the port heap";
}

// Three blocks: `kept` is rooted in the state record and holds only a
// pointer 4 bytes into `interior`; `dropped` is referenced by nothing.  The
// test frame keeps only disguised addresses, so that the conservative stack
// scan sees none of them.
struct Hidden {
    uintptr_t kept, dropped, interior;
};
__attribute__((noinline)) void make_blocks(Hidden *h) {
    alloc_hidden(64, &h->kept);
    alloc_hidden(64, &h->dropped);
    alloc_hidden(64, &h->interior);
    ql_obj_t *kept = (ql_obj_t *)unhide(h->kept);
    kept[0] = QL_OBJ_FROM_PTR(unhide(h->interior)) + 4;
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_FROM_PTR(kept);
}

TEST_F(Gc, ReachableBlocksSurviveAndOthersAreFreed) {
    Hidden h;
    make_blocks(&h);
    collect_with_clean_stack();
    EXPECT_EQ(gc_nbytes(unhide(h.kept)), 64u);
    EXPECT_EQ(gc_nbytes(unhide(h.dropped)), 0u) << "unreferenced block freed";
    EXPECT_EQ(gc_nbytes(unhide(h.interior)), 0u) << "interior pointer does not keep a block";
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
}

TEST_F(Gc, LongChainsAreMarkedPastTheMarkStack) {
    // 500 nested tuples: deeper than the 64-entry mark stack.  In the first
    // chain the link comes first; in the second it comes last, after a tuple
    // of its own, so that every link leaves something to trace on the stack.
    ql_obj_t chain = ql_const_none;
    ql_obj_t second = ql_const_none;
    for (int i = 0; i < 500; ++i) {
        ql_obj_t pair[2] = {chain, QL_OBJ_NEW_SMALL_INT(i)};
        chain = ql_obj_new_tuple(2, pair);
        ql_obj_t one = QL_OBJ_NEW_SMALL_INT(i);
        ql_obj_t link[2] = {ql_obj_new_tuple(1, &one), second};
        second = ql_obj_new_tuple(2, link);
    }
    ql_obj_t saved_root = QL_STATE_VM(rtc_time_source);
    QL_STATE_VM(rtc_time_source) = second;
    second = QL_OBJ_NULL;
    // Also a wide fan-out: one allocation with two hundred children.
    ql_obj_t fan[200];
    for (int i = 0; i < 200; ++i) {
        ql_obj_t one = QL_OBJ_NEW_SMALL_INT(i);
        ql_obj_t inner = ql_obj_new_tuple(1, &one);
        fan[i] = ql_obj_new_tuple(1, &inner);
    }
    QL_STATE_THREAD(stop_iteration_arg) = ql_obj_new_tuple(200, fan);
    QL_STATE_VM(keypad_scanners_linked_list) = chain;
    chain = QL_OBJ_NULL;
    collect_with_clean_stack();
    ql_obj_t o = QL_STATE_VM(keypad_scanners_linked_list);
    for (int i = 499; i >= 0; --i) {
        ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(o);
        ASSERT_EQ(gc_nbytes(t) > 0, true) << "link " << i << " freed";
        ASSERT_EQ(t->items[1], QL_OBJ_NEW_SMALL_INT(i));
        o = t->items[0];
    }
    EXPECT_EQ(o, ql_const_none);
    o = QL_STATE_VM(rtc_time_source);
    for (int i = 499; i >= 0; --i) {
        ql_obj_tuple_t *t = ql_obj_to_ptr<ql_obj_tuple_t>(o);
        ql_obj_tuple_t *inner = ql_obj_to_ptr<ql_obj_tuple_t>(t->items[0]);
        ASSERT_GT(gc_nbytes(t), 0u) << "link " << i << " freed";
        ASSERT_GT(gc_nbytes(inner), 0u) << "item of link " << i << " freed";
        ASSERT_EQ(inner->items[0], QL_OBJ_NEW_SMALL_INT(i));
        o = t->items[1];
    }
    EXPECT_EQ(o, ql_const_none);
    QL_STATE_VM(rtc_time_source) = saved_root;
    ql_obj_tuple_t *wide = ql_obj_to_ptr<ql_obj_tuple_t>(QL_STATE_THREAD(stop_iteration_arg));
    for (int i = 0; i < 200; ++i) {
        ql_obj_tuple_t *outer = ql_obj_to_ptr<ql_obj_tuple_t>(wide->items[i]);
        ql_obj_tuple_t *inner = ql_obj_to_ptr<ql_obj_tuple_t>(outer->items[0]);
        ASSERT_GT(gc_nbytes(inner), 0u);
        ASSERT_EQ(inner->items[0], QL_OBJ_NEW_SMALL_INT(i));
    }
}

// A type whose __del__ counts its calls (and raises for a chosen object).
int del_calls;
ql_obj_t raise_on_del = QL_OBJ_NULL;
ql_obj_t del_call(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ++del_calls;
    if (n_args == 1 && args[0] == raise_on_del) {
        ql_raise_msg(&ql_type_ValueError, nullptr);
    }
    return ql_const_none;
}
QL_DEFINE_CONST_OBJ_TYPE(del_fun_type, QL_QSTR_object, QL_TYPE_FLAG_BIND_SELF, call, del_call);
const ql_obj_base_t del_fun = {&del_fun_type};
const ql_rom_map_elem_t del_locals_table[] = {
    {QL_OBJ_NEW_QSTR(QL_QSTR___del__), QL_OBJ_FROM_PTR(&del_fun)},
};
ql_obj_dict_t del_locals;
QL_DEFINE_CONST_OBJ_TYPE(finalised_type, QL_QSTR_object, QL_TYPE_FLAG_NONE, locals_dict, &del_locals);

// Five objects with a finaliser, the first of them raising in it; they are
// made in a frame of their own, so that no stale word of the test's frame
// keeps one alive.
__attribute__((noinline)) void make_finalised_garbage() {
    for (int i = 0; i < 5; ++i) {
        ql_obj_base_t *o = ql_obj_malloc_with_finaliser<ql_obj_base_t>(&finalised_type);
        if (i == 0) {
            raise_on_del = QL_OBJ_FROM_PTR(o);
        }
    }
}

TEST_F(Gc, FinalisersRunOnceEvenWhenOneRaises) {
    del_locals.base.type = &ql_type_dict;
    ql_map_init_fixed_table(&del_locals.map, 1, del_locals_table);
    del_calls = 0;
    make_finalised_garbage();
    collect_with_clean_stack();
    EXPECT_EQ(del_calls, 5) << "every finaliser ran although the first raised";
    collect_with_clean_stack();
    EXPECT_EQ(del_calls, 5) << "finalisers run once";
    raise_on_del = QL_OBJ_NULL;
}

TEST_F(Gc, AllocationFailsWhileCollecting) {
    QL_STATE_THREAD(gc_lock_depth) |= GC_COLLECT_FLAG;
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    ql_obj_t exc = catch_exception([] { m_malloc(16); });
    QL_STATE_THREAD(gc_lock_depth) = 0;
    // Making the exception needs no allocation: with the heap locked its
    // message cannot be stored and it comes without arguments.
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_MemoryError));
}

// Holds more than the first area through a rooted list of blocks.
__attribute__((noinline)) void fill_beyond_first_area() {
    const size_t n = 200;
    ql_obj_t *blocks = (ql_obj_t *)m_malloc(n * sizeof(ql_obj_t));
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_FROM_PTR(blocks);
    for (size_t i = 0; i < n; ++i) {
        blocks[i] = QL_OBJ_FROM_PTR(m_malloc(512));
    }
}

TEST_F(Gc, HeapGrowsIntoFurtherAreasAndReturnsThem) {
    size_t before = core_host_port_heap_used();
    fill_beyond_first_area();
    EXPECT_GT(core_host_port_heap_used(), before) << "a further area was taken";
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
    collect_with_clean_stack();
    EXPECT_EQ(core_host_port_heap_used(), before) << "empty further areas go back to the port heap";
}

TEST_F(Gc, OutOfMemoryRaisesWithTheByteCount) {
    ql_obj_t exc = catch_exception([] { m_malloc(4 * 1024 * 1024); });
    EXPECT_EQ(exception_text(exc), "MemoryError: memory allocation failed, allocating 4194304 bytes\n");
    // A count whose byte size wraps is refused, not wrapped.
    exc = catch_exception([] { m_new<ql_obj_t>(SIZE_MAX / 2); });
    EXPECT_TRUE(ql_obj_is_type(exc, &ql_type_MemoryError));
}

TEST_F(Gc, ReallocGrowsInPlaceAndZeroesTheNewBytes) {
    uint8_t *p = (uint8_t *)gc_alloc(16, 0);
    memset(p, 0xab, 16);
    uint8_t *q = (uint8_t *)gc_realloc(p, 64, false);
    ASSERT_EQ(q, p);
    EXPECT_EQ(gc_nbytes(q), 64u);
    EXPECT_EQ(q[15], 0xab);
    for (int i = 16; i < 64; ++i) {
        ASSERT_EQ(q[i], 0) << i;
    }
    // Shrinking frees the tail for the next allocation.
    EXPECT_EQ(gc_realloc(q, 16, false), q);
    EXPECT_EQ(gc_nbytes(q), 16u);
    // A block followed by a used one cannot grow in place, only move.
    void *blocker = gc_alloc(16, 0);
    (void)blocker;
    uint8_t *r = (uint8_t *)gc_alloc(16, 0);
    void *after = gc_alloc(16, 0);
    (void)after;
    EXPECT_EQ(gc_realloc(r, 64, false), nullptr);
    r[0] = 7;
    uint8_t *moved = (uint8_t *)gc_realloc(r, 64, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved[0], 7);
}

// Where first fit from the area's hint puts a run of n blocks, read straight
// off the allocation table of the first area; null when none fits.
void *first_fit(size_t n) {
    const ql_state_mem_area_t &area = QL_STATE_MEM(area);
    size_t total = (size_t)area.gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    size_t run = 0;
    for (size_t block = (size_t)area.gc_last_free_atb_index * BLOCKS_PER_ATB; block < total; ++block) {
        unsigned kind = (area.gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
        run = kind == AT_FREE ? run + 1 : 0;
        if (run == n) {
            return area.gc_pool_start.get() + (block + 1 - n) * BYTES_PER_BLOCK;
        }
    }
    return nullptr;
}

// A long random mix of allocations, frees, resizes in place and moves, and
// collections that sweep dropped blocks: every allocation lands where first
// fit from the hint says, and every block keeps its length and contents.
TEST_F(Gc, PlacementIsFirstFitFromTheHintThroughChurn) {
    constexpr size_t kSlots = 200;
    ql_obj_t *slots = (ql_obj_t *)m_malloc(kSlots * sizeof(ql_obj_t));
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_FROM_PTR(slots);
    size_t lengths[kSlots] = {};
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto check_block = [&](size_t i) {
        uint8_t *p = (uint8_t *)QL_OBJ_TO_PTR(slots[i]);
        ASSERT_EQ(gc_nbytes(p), (lengths[i] + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK * BYTES_PER_BLOCK) << "slot " << i;
        ASSERT_EQ(p[lengths[i] - 1], (uint8_t)i) << "slot " << i;
    };
    size_t allocations = 0;
    for (int step = 0; step < 20000; ++step) {
        size_t i = random(kSlots);
        unsigned what = random(100);
        if (slots[i] == QL_OBJ_NULL) {
            // Mostly small runs, now and then a long one, seldom a very long one.
            size_t longest = what < 90 ? 8 : what < 98 ? 100 : 400;
            size_t n_bytes = 1 + random((uint32_t)(longest * BYTES_PER_BLOCK));
            void *expected = first_fit((n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK);
            if (expected == nullptr) {
                continue;  // would collect: not what this test looks at
            }
            uint8_t *p = (uint8_t *)gc_alloc(n_bytes, what % 3 == 0 ? GC_ALLOC_FLAG_DO_NOT_COLLECT : 0);
            ASSERT_EQ((void *)p, expected) << "allocation " << allocations << " of " << n_bytes << " bytes";
            ++allocations;
            p[n_bytes - 1] = (uint8_t)i;
            slots[i] = QL_OBJ_FROM_PTR(p);
            lengths[i] = n_bytes;
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(check_block(i));
        uint8_t *p = (uint8_t *)QL_OBJ_TO_PTR(slots[i]);
        if (what < 40) {
            gc_free(p);
            slots[i] = QL_OBJ_NULL;
        } else if (what < 50) {
            slots[i] = QL_OBJ_NULL;  // dropped: the next collection frees it
        } else if (what < 95) {
            // Grows or shrinks by a little, as growing buffers do.
            size_t n_bytes = lengths[i] + random(48);
            n_bytes = what < 60 && lengths[i] > 24 ? lengths[i] - 24 : n_bytes;
            if (first_fit((n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK) == nullptr) {
                continue;
            }
            uint8_t last = p[lengths[i] - 1];
            uint8_t *q = (uint8_t *)gc_realloc(p, n_bytes, what % 2 == 0);
            if (q == nullptr) {
                continue;  // could not grow in place
            }
            lengths[i] = n_bytes;
            slots[i] = QL_OBJ_FROM_PTR(q);
            q[n_bytes - 1] = last;
        } else {
            collect_with_clean_stack();
        }
    }
    EXPECT_GT(allocations, 5000u);
    for (size_t i = 0; i < kSlots; ++i) {
        if (slots[i] != QL_OBJ_NULL) {
            ASSERT_NO_FATAL_FAILURE(check_block(i));
        }
    }
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
}

// A random graph of blocks spread over several areas: exact pointers to
// heads, pointers into the middle of blocks and at their tail blocks, words
// that only look like pointers, blocks whose contents are not scanned, chains
// far deeper than the mark stack and wide fan-outs.  After a collection from
// a few roots exactly the blocks that the conservative rule reaches survive.
// With `small_areas` the port heap is left in small pieces first, so the
// heap grows by many small areas.
void check_marked_set(bool small_areas) {
    constexpr size_t kBlocks = 3000;
    uint32_t seed = 2024;
    auto random = [&seed](uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    // Everything stays rooted through `all` while the graph is built, since
    // the allocations may collect.
    uint32_t *all = (uint32_t *)m_malloc(kBlocks * sizeof(uint32_t));
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_FROM_PTR(all);
    std::vector<uint32_t> addr(kBlocks);
    std::vector<size_t> words(kBlocks);
    std::vector<bool> scanned(kBlocks);
    std::vector<void *> pieces;
    while (small_areas && (pieces.empty() || pieces.back() != nullptr)) {
        pieces.push_back(port_malloc(4096, false));
    }
    for (size_t i = 0; i < pieces.size(); i += 2) {
        port_free(pieces[i]);
    }
    for (size_t i = 0; i < kBlocks; ++i) {
        unsigned what = random(100);
        size_t n_blocks = what < 60 ? 1 : what < 80 ? 2 : what < 97 || small_areas ? 3 + random(12) : 40 + random(200);
        scanned[i] = random(5) != 0;
        void *p = gc_alloc(n_blocks * BYTES_PER_BLOCK, scanned[i] ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
        ASSERT_NE(p, nullptr);
        addr[i] = all[i] = (uint32_t)(uintptr_t)p;
        words[i] = n_blocks * BYTES_PER_BLOCK / 4;
    }
    size_t n_areas = 0;
    for (const ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        ++n_areas;
    }
    EXPECT_GT(n_areas, small_areas ? 20u : 2u) << "the graph spans further areas";
    // Where the areas' pools end: words pointing there (just past an area),
    // and allocations that end there, whose next table entry is the gap byte.
    std::vector<uint32_t> pool_ends;
    for (const ql_state_mem_area_t *area = &QL_STATE_MEM(area); area != nullptr; area = area->next) {
        pool_ends.push_back((uint32_t)(uintptr_t)area->gc_pool_end.get());
    }
    size_t at_area_end = 0;
    for (size_t i = 0; i < kBlocks; ++i) {
        at_area_end += std::count(pool_ends.begin(), pool_ends.end(), addr[i] + words[i] * 4);
    }
    EXPECT_GT(at_area_end, 0u) << "allocations that end an area";
    for (size_t i = 0; i < kBlocks; ++i) {
        uint32_t *w = (uint32_t *)(uintptr_t)addr[i];
        for (size_t j = 0; j < words[i]; ++j) {
            uint32_t other = addr[random(kBlocks)];
            unsigned what = random(100);
            w[j] = what < 6 ? other
                 : what < 10 ? other + 4 * (1 + random(3))
                 : what < 14 ? other + BYTES_PER_BLOCK * (1 + random(3))
                 : what < 18 ? other - BYTES_PER_BLOCK
                 : what < 20 ? pool_ends[random((uint32_t)pool_ends.size())] - BYTES_PER_BLOCK * random(2)
                 : what < 50 ? (uint32_t)QL_OBJ_NEW_SMALL_INT(random(1000))
                 : 0;
        }
    }
    // Chains of one-block and two-block links, much deeper than the stack.
    for (size_t chain = 0; chain < 4; ++chain) {
        for (size_t k = 0; k < 300; ++k) {
            size_t i = random(kBlocks), next = random(kBlocks);
            if (scanned[i]) {
                ((uint32_t *)(uintptr_t)addr[i])[0] = addr[next];
            }
        }
    }
    for (int round = 0; round < 3; ++round) {
        // A few scanned roots; the rest of `all` is cleared.
        std::vector<bool> reached(kBlocks);
        std::vector<size_t> todo;
        for (size_t i = 0; i < kBlocks; ++i) {
            all[i] = 0;
        }
        for (int r = 0; r < 8; ++r) {
            size_t i = random(kBlocks);
            while (addr[i] == 0 || !scanned[i]) {
                i = (i + 1) % kBlocks;
            }
            all[r] = addr[i];
            if (!reached[i]) {
                reached[i] = true;
                todo.push_back(i);
            }
        }
        std::unordered_map<uint32_t, size_t> index;
        for (size_t i = 0; i < kBlocks; ++i) {
            if (addr[i] != 0) {
                index[addr[i]] = i;
            }
        }
        while (!todo.empty()) {
            size_t i = todo.back();
            todo.pop_back();
            if (!scanned[i]) {
                continue;
            }
            const uint32_t *w = (const uint32_t *)(uintptr_t)addr[i];
            for (size_t j = 0; j < words[i]; ++j) {
                auto found = index.find(w[j]);
                if (found != index.end() && !reached[found->second]) {
                    reached[found->second] = true;
                    todo.push_back(found->second);
                }
            }
        }
        // Only the state words and the frame stack are roots: no stale word
        // of the machine stack can keep a block.
        gc_collect_start();
        gc_collect_end();
        size_t survivors = 0;
        for (size_t i = 0; i < kBlocks; ++i) {
            if (addr[i] == 0) {
                continue;
            }
            size_t n_bytes = gc_nbytes((void *)(uintptr_t)addr[i]);
            ASSERT_EQ(n_bytes, reached[i] ? words[i] * 4 : 0) << "round " << round << " block " << i;
            survivors += reached[i];
            if (!reached[i]) {
                addr[i] = 0;  // freed: its address may be reused
            }
        }
        if (round == 0) {
            EXPECT_GT(survivors, kBlocks / 10);
            EXPECT_LT(survivors, kBlocks);
        }
    }
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
}

TEST_F(Gc, MarkedSetIsExactlyTheReachableBlocks) {
    check_marked_set(false);
}

TEST_F(Gc, MarkedSetIsExactlyTheReachableBlocksOfManySmallAreas) {
    check_marked_set(true);
}

TEST_F(Gc, FrameStackIsLastInFirstOut) {
    uint8_t *start = QL_STATE_THREAD(pystack_cur);
    void *a = ql_pystack_alloc(1);
    EXPECT_EQ(QL_STATE_THREAD(pystack_cur), start + 8);
    ql_pystack_alloc(20);
    EXPECT_EQ(QL_STATE_THREAD(pystack_cur), start + 32);
    ql_pystack_free(a);
    EXPECT_EQ(QL_STATE_THREAD(pystack_cur), start);
    ql_obj_t exc = catch_exception([] { ql_pystack_alloc(kPystack + 8); });
    EXPECT_EQ(exception_text(exc), "RuntimeError: pystack exhausted\n");
    EXPECT_EQ(QL_STATE_THREAD(pystack_cur), start);
}

TEST_F(Gc, TrackedAllocationsStayUntilFreed) {
    uint8_t *a = (uint8_t *)m_tracked_calloc(10, 8);
    uint8_t *b = (uint8_t *)m_tracked_calloc(3, 3);
    ASSERT_NE(a, nullptr);
    a[79] = 1;
    b[8] = 2;
    uintptr_t ah = (uintptr_t)a ^ 0x5555, bh = (uintptr_t)b ^ 0x5555;
    a = b = nullptr;
    collect_with_clean_stack();
    EXPECT_EQ(((uint8_t *)unhide(ah))[79], 1);
    EXPECT_EQ(((uint8_t *)unhide(bh))[8], 2);
    m_tracked_free(unhide(ah));
    m_tracked_free(nullptr);
    collect_with_clean_stack();
    EXPECT_EQ(((uint8_t *)unhide(bh))[8], 2);
    EXPECT_EQ(gc_nbytes((uint8_t *)unhide(ah) - 8), 0u);
    m_tracked_free(unhide(bh));
}

} // namespace
