// The collected heap: allocation, marking from roots, finalisers, areas.
#include "tests/core/core_fixture.h"

#include "py/objtuple.h"
#include "tools/bk-core/core_host.h"

#include <algorithm>
#include <string>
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

// A call that returned leaves the block's address in the dead stack; a
// later frame that never writes those slots (as padding is not) shows it to
// the stack scan.  Both frames start right below the caller's.
__attribute__((noinline, no_sanitize("address"))) void leave_on_stack(uintptr_t hidden) {
    volatile uintptr_t words[256];
    for (auto &w : words) {
        w = (uintptr_t)unhide(hidden);
    }
}
__attribute__((noinline, no_sanitize("address"))) void collect_over_unwritten_stack() {
    char pad[2048];
    asm volatile("" : : "r"(pad) : "memory");
    gc_collect();
}

TEST_F(Gc, AStaleStackWordKeepsItsBlockThroughOneCollectionAtMost) {
#ifdef BK_SANITIZE
    // The sanitizer lays frames out with redzones of its own, so the planted
    // word need not lie where the scrub reaches; the optimised build checks it.
    GTEST_SKIP() << "frame layout of the sanitizer build";
#endif
    uintptr_t h;
    alloc_hidden(64, &h);
    leave_on_stack(h);
    collect_over_unwritten_stack();
    ASSERT_NE(gc_nbytes(unhide(h)), 0u) << "the stale word was not under the collection's frame";
    // What the next background pass does after a collection.
    gc_helper_scrub_dead_stack_if_due();
    collect_over_unwritten_stack();
    EXPECT_EQ(gc_nbytes(unhide(h)), 0u) << "a stale stack word kept its block through a second collection";
}

TEST_F(Gc, LongChainsAreMarkedPastTheMarkStack) {
    // 500 nested tuples: deeper than the 64-entry mark stack.  In the second
    // chain every link also holds a tuple of its own after the link, which
    // waits on the stack while the chain is followed.
    ql_obj_t chain = ql_const_none;
    ql_obj_t second = ql_const_none;
    for (int i = 0; i < 500; ++i) {
        ql_obj_t pair[2] = {chain, QL_OBJ_NEW_SMALL_INT(i)};
        chain = ql_obj_new_tuple(2, pair);
        ql_obj_t one = QL_OBJ_NEW_SMALL_INT(i);
        ql_obj_t link[2] = {second, ql_obj_new_tuple(1, &one)};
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
    ql_obj_t saved_scanners = QL_STATE_VM(keypad_scanners_linked_list);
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
        ql_obj_tuple_t *inner = ql_obj_to_ptr<ql_obj_tuple_t>(t->items[1]);
        ASSERT_GT(gc_nbytes(t), 0u) << "link " << i << " freed";
        ASSERT_GT(gc_nbytes(inner), 0u) << "item of link " << i << " freed";
        ASSERT_EQ(inner->items[0], QL_OBJ_NEW_SMALL_INT(i));
        o = t->items[0];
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
    // The state words outlive the test's heap: later tests must not find
    // these roots there.
    QL_STATE_VM(keypad_scanners_linked_list) = saved_scanners;
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
}

// A type whose __del__ counts its calls (and raises for a chosen object).
int del_calls;
ql_obj_t raise_on_del = QL_OBJ_NULL;
std::vector<uintptr_t> del_order;
uintptr_t free_on_del[2];  // when the first is finalised, the second is freed
ql_obj_t del_call(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ++del_calls;
    if (n_args == 1) {
        uintptr_t self = (uintptr_t)QL_OBJ_TO_PTR(args[0]);
        del_order.push_back(self ^ 0x5555);
        if (self == (free_on_del[0] ^ 0x5555)) {
            gc_free((void *)(free_on_del[1] ^ 0x5555));
        }
    }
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

// Finalised objects between plain blocks of many lengths, so that they
// spread over several words of the finaliser table; their addresses are
// kept disguised, in order.
__attribute__((noinline)) void make_spread_finalised_garbage(std::vector<uintptr_t> *made) {
    for (int i = 0; i < 150; ++i) {
        ql_obj_base_t *o = ql_obj_malloc_with_finaliser<ql_obj_base_t>(&finalised_type);
        made->push_back((uintptr_t)o ^ 0x5555);
        gc_alloc(BYTES_PER_BLOCK * (1 + i % 7), i % 2 ? GC_ALLOC_FLAG_HAS_FINALISER : 0);
    }
}

// Finalisers run in block order, across the words the finaliser table is
// read in.  One that frees another unreachable object of the same word
// keeps that one's finaliser from running.
TEST_F(Gc, FinalisersRunInBlockOrder) {
    del_locals.base.type = &ql_type_dict;
    ql_map_init_fixed_table(&del_locals.map, 1, del_locals_table);
    std::vector<uintptr_t> made;
    make_spread_finalised_garbage(&made);
    ASSERT_GT(((made.back() ^ 0x5555) - (made.front() ^ 0x5555)) / BYTES_PER_BLOCK, 500u);
    // Two objects one block table word apart (within 64 blocks).
    size_t a = 40, b = 41;
    ASSERT_LT(((made[b] ^ 0x5555) - (made[a] ^ 0x5555)) / BYTES_PER_BLOCK, 64u);
    free_on_del[0] = made[a];
    free_on_del[1] = made[b];
    del_order.clear();
    collect_with_clean_stack();
    auto address = [](uintptr_t hidden) { return hidden ^ 0x5555; };
    EXPECT_TRUE(std::is_sorted(del_order.begin(), del_order.end(),
                               [&](uintptr_t x, uintptr_t y) { return address(x) < address(y); }));
    // A stale word among the roots may keep one or two alive.
    EXPECT_GE(del_order.size() + 3, made.size());
    auto ran = [&](size_t i) { return std::find(del_order.begin(), del_order.end(), made[i]) != del_order.end(); };
    EXPECT_TRUE(!ran(a) || !ran(b)) << "the object freed by a finaliser had its own run";
    free_on_del[0] = free_on_del[1] = 0;
}

QL_DEFINE_CONST_OBJ_TYPE(finalised_last_type, QL_QSTR_object, QL_TYPE_FLAG_FINALISE_LAST, locals_dict, &del_locals);

// Alternately a file-like object (finalised last) and an owner, the file
// first in block order each time, in a frame of their own.
__attribute__((noinline)) void make_owner_and_file_garbage(std::vector<uintptr_t> *files) {
    for (int i = 0; i < 40; ++i) {
        ql_obj_base_t *file = ql_obj_malloc_with_finaliser<ql_obj_base_t>(&finalised_last_type);
        files->push_back((uintptr_t)file ^ 0x5555);
        ql_obj_malloc_with_finaliser<ql_obj_base_t>(&finalised_type);
    }
}

// The objects of a type flagged to finalise last have their finalisers run
// after every other one of the collection, wherever they lie.
TEST_F(Gc, FlaggedTypesFinaliseLast) {
    del_locals.base.type = &ql_type_dict;
    ql_map_init_fixed_table(&del_locals.map, 1, del_locals_table);
    std::vector<uintptr_t> files;
    make_owner_and_file_garbage(&files);
    del_order.clear();
    collect_with_clean_stack();
    auto is_file = [&](uintptr_t hidden) { return std::find(files.begin(), files.end(), hidden) != files.end(); };
    auto first_file = std::find_if(del_order.begin(), del_order.end(), is_file);
    ASSERT_NE(first_file, del_order.end());
    EXPECT_TRUE(std::all_of(first_file, del_order.end(), is_file)) << "an owner was finalised after a file";
    // A stale word among the roots may keep one or two alive.
    EXPECT_GE(del_order.size() + 3, 2 * files.size());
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

// A seeded generator, so that the random tests repeat exactly.
struct Lcg {
    uint32_t seed;
    uint32_t operator()(uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    }
};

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
    Lcg random{12345};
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

// A first area filled with one-block allocations, then holes of many
// lengths at table-word boundaries and at the area's very end: each is
// refilled by first fit exactly, as one allocation or one block at a time,
// and an allocation there grows in place into its hole and shrinks again.
TEST_F(Gc, HolesAtTableWordBoundariesAndTheAreaEnd) {
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    const ql_state_mem_area_t &area = QL_STATE_MEM(area);
    const size_t total = (size_t)area.gc_alloc_table_byte_len * BLOCKS_PER_ATB;
    uint8_t *pool = area.gc_pool_start.get();
    auto block_of = [&](const void *p) { return (size_t)((const uint8_t *)p - pool) / BYTES_PER_BLOCK; };
    // Fill the first area to its last block (the heap grows by an area for
    // the allocation that does not fit).
    while (true) {
        uint8_t *p = (uint8_t *)gc_alloc(BYTES_PER_BLOCK, 0);
        ASSERT_NE(p, nullptr);
        if (p < pool || p >= area.gc_pool_end.get()) {
            break;
        }
    }
    for (size_t b = 0; b < total; ++b) {
        ASSERT_NE((area.gc_alloc_table_start[b / BLOCKS_PER_ATB] >> (2 * (b % BLOCKS_PER_ATB))) & 3, (unsigned)AT_FREE);
    }
    const struct {
        size_t start, n;
    } holes[] = {
        {total - 1, 1}, {total - 2, 2}, {total - 32, 32}, {total - 37, 37}, {total - 100, 100},
        {600, 1},      {603, 2},       {607, 2},         {606, 4},          {604, 28},
        {608, 32},     {608, 33},      {607, 34},        {601, 63},         {640, 130},
    };
    for (const auto &hole : holes) {
        SCOPED_TRACE("hole of " + std::to_string(hole.n) + " at " + std::to_string(hole.start));
        // The hole: its one-block allocations freed, from the top down.
        for (size_t b = hole.start + hole.n; b-- > hole.start;) {
            gc_free(pool + b * BYTES_PER_BLOCK);
        }
        uint8_t *p = (uint8_t *)gc_alloc(hole.n * BYTES_PER_BLOCK, 0);
        ASSERT_EQ(block_of(p), hole.start);
        ASSERT_EQ(gc_nbytes(p), hole.n * BYTES_PER_BLOCK);
        // Shrinks to one block and grows back into its own tail, but not
        // beyond the hole.
        ASSERT_EQ(gc_realloc(p, BYTES_PER_BLOCK, false), p);
        ASSERT_EQ(gc_nbytes(p), (size_t)BYTES_PER_BLOCK);
        ASSERT_EQ(gc_realloc(p, hole.n * BYTES_PER_BLOCK, false), p);
        ASSERT_EQ(gc_nbytes(p), hole.n * BYTES_PER_BLOCK);
        ASSERT_EQ(gc_realloc(p, (hole.n + 1) * BYTES_PER_BLOCK, false), nullptr);
        // Freed, it is refilled one block at a time, in order.
        gc_free(p);
        for (size_t b = hole.start; b < hole.start + hole.n; ++b) {
            uint8_t *q = (uint8_t *)gc_alloc(BYTES_PER_BLOCK, 0);
            ASSERT_EQ(block_of(q), b);
        }
        // Full again: one more block comes from the further area.
        uint8_t *further = (uint8_t *)gc_alloc(BYTES_PER_BLOCK, 0);
        ASSERT_TRUE(further < pool || further >= area.gc_pool_end.get());
        ASSERT_EQ(gc_nbytes(further), (size_t)BYTES_PER_BLOCK);
    }
    QL_STATE_MEM(gc_auto_collect_enabled) = 1;
}

// --- the heap's tables against a model --------------------------------------
//
// The state allocation, free, resize and collection define, kept block by
// block beside the real heap: first fit from each area's hint over the areas
// from the last free one on, the hints themselves, the last used block, the
// finaliser and collect bits of every allocation, and what a collection
// from known roots frees (empty further areas going back).  Every step must
// leave the real tables exactly as the model says.
struct ModelArea {
    const ql_state_mem_area_t *area;
    std::vector<uint8_t> kind;  // AT_FREE, AT_HEAD or AT_TAIL per block
    std::vector<bool> fin, scan;
    size_t index, last_used;
};

struct HeapModel {
    std::vector<ModelArea> areas;
    size_t last_free = 0;

    static unsigned real_kind(const ql_state_mem_area_t *a, size_t b) {
        return (a->gc_alloc_table_start[b / BLOCKS_PER_ATB] >> (2 * (b % BLOCKS_PER_ATB))) & 3;
    }
    static bool bit(const uint8_t *table, size_t b) {
        return (table[b / 8] >> (b % 8)) & 1;
    }
    static ModelArea read(const ql_state_mem_area_t *a) {
        ModelArea m{a, {}, {}, {}, a->gc_last_free_atb_index, a->gc_last_used_block};
        size_t total = (size_t)a->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
        for (size_t b = 0; b < total; ++b) {
            unsigned k = real_kind(a, b);
            m.kind.push_back((uint8_t)k);
            m.fin.push_back(bit(a->gc_finaliser_table_start, b));
            m.scan.push_back(k == AT_HEAD && bit(a->gc_collect_table_start, b));
        }
        return m;
    }
    void load() {
        areas.clear();
        for (const ql_state_mem_area_t *a = &QL_STATE_MEM(area); a != nullptr; a = a->next) {
            if (a == QL_STATE_MEM(gc_last_free_area).get()) {
                last_free = areas.size();
            }
            areas.push_back(read(a));
        }
    }
    // Answers what differs from the real heap, or "".
    std::string differences() const {
        const ql_state_mem_area_t *a = &QL_STATE_MEM(area);
        for (size_t k = 0; k < areas.size(); ++k, a = a->next) {
            const ModelArea &m = areas[k];
            std::string where = "area " + std::to_string(k) + ": ";
            if (a != m.area) {
                return where + "not the same area";
            }
            if (a == QL_STATE_MEM(gc_last_free_area).get() && k != last_free) {
                return "last free area " + std::to_string(k) + " not " + std::to_string(last_free);
            }
            if (a->gc_last_free_atb_index != m.index) {
                return where + "hint " + std::to_string(a->gc_last_free_atb_index) + " not " + std::to_string(m.index);
            }
            if (a->gc_last_used_block != m.last_used) {
                return where + "last used " + std::to_string(a->gc_last_used_block) + " not " +
                       std::to_string(m.last_used);
            }
            for (size_t b = 0; b < m.kind.size(); ++b) {
                unsigned kind = real_kind(a, b);
                bool fin = bit(a->gc_finaliser_table_start, b);
                bool scan = kind == AT_HEAD && bit(a->gc_collect_table_start, b);
                if (kind != m.kind[b] || fin != m.fin[b] || scan != m.scan[b]) {
                    return where + "block " + std::to_string(b) + " kind " + std::to_string(kind) + " not " +
                           std::to_string(m.kind[b]) + ", finaliser " + std::to_string(fin) + " not " +
                           std::to_string(m.fin[b]) + ", collect " + std::to_string(scan) + " not " +
                           std::to_string(m.scan[b]);
                }
            }
        }
        return a == nullptr ? "" : "more areas than " + std::to_string(areas.size());
    }
    size_t length(size_t k, size_t block) const {
        size_t n = 1;
        while (block + n < areas[k].kind.size() && areas[k].kind[block + n] == AT_TAIL) {
            ++n;
        }
        return n;
    }
    // First fit for n blocks: the area and the run's first block.
    bool find(size_t n, size_t *area, size_t *start) {
        for (size_t k = last_free; k < areas.size(); ++k) {
            ModelArea &a = areas[k];
            size_t run = 0;
            for (size_t b = a.index * BLOCKS_PER_ATB; b < a.kind.size(); ++b) {
                run = a.kind[b] == AT_FREE ? run + 1 : 0;
                if (run == n) {
                    *area = k;
                    *start = b + 1 - n;
                    return true;
                }
            }
            if (n == 1) {
                a.index = a.kind.size() / BLOCKS_PER_ATB;
            }
        }
        return false;
    }
    void take(size_t k, size_t start, size_t n, unsigned flags) {
        ModelArea &a = areas[k];
        for (size_t b = start; b < start + n; ++b) {
            a.kind[b] = b == start ? AT_HEAD : AT_TAIL;
        }
        a.fin[start] = (flags & GC_ALLOC_FLAG_HAS_FINALISER) != 0;
        a.scan[start] = (flags & GC_ALLOC_FLAG_DO_NOT_COLLECT) == 0;
        if (n == 1) {
            last_free = k;
            a.index = (start + 1) / BLOCKS_PER_ATB;
        }
        a.last_used = std::max(a.last_used, start + n - 1);
    }
    void release(size_t k, size_t first, size_t end) {
        ModelArea &a = areas[k];
        for (size_t b = first; b < end; ++b) {
            a.kind[b] = AT_FREE;
            a.fin[b] = a.scan[b] = false;
        }
        last_free = k != last_free ? 0 : last_free;
        a.index = std::min(a.index, first / BLOCKS_PER_ATB);
    }
    // A collection that keeps exactly the allocations whose heads are in
    // `kept`.
    void collect(const std::vector<std::pair<size_t, size_t>> &kept) {
        std::vector<std::vector<bool>> keep(areas.size());
        for (size_t k = 0; k < areas.size(); ++k) {
            keep[k].assign(areas[k].kind.size(), false);
        }
        for (auto [k, block] : kept) {
            keep[k][block] = true;
        }
        std::vector<ModelArea> left;
        for (size_t k = 0; k < areas.size(); ++k) {
            ModelArea a = areas[k];
            a.last_used = 0;
            bool freeing = false;
            for (size_t b = 0; b < a.kind.size(); ++b) {
                if (a.kind[b] == AT_HEAD) {
                    freeing = !keep[k][b];
                }
                if (a.kind[b] != AT_FREE && freeing) {
                    a.kind[b] = AT_FREE;
                    a.fin[b] = a.scan[b] = false;
                } else if (a.kind[b] != AT_FREE) {
                    a.last_used = b;
                }
            }
            a.index = 0;
            if (k == 0 || a.last_used != 0 || a.kind[0] != AT_FREE) {
                left.push_back(a);
            }
        }
        areas = left;
        last_free = 0;
    }
    bool find_block(const void *p, size_t *k, size_t *block) const {
        for (size_t i = 0; i < areas.size(); ++i) {
            const uint8_t *start = areas[i].area->gc_pool_start.get();
            if ((const uint8_t *)p >= start && (const uint8_t *)p < areas[i].area->gc_pool_end.get()) {
                *k = i;
                *block = ((const uint8_t *)p - start) / BYTES_PER_BLOCK;
                return true;
            }
        }
        return false;
    }
};

// Random allocations of runs of every length across table-word boundaries,
// frees, resizes that grow into free tails, shrink or move, and collections
// from known roots, with automatic collections off so that the heap grows
// into further areas and later gives the empty ones back.
TEST_F(Gc, TablesMatchAModelThroughChurnOverSeveralAreas) {
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    Lcg random{777};
    constexpr size_t kSlots = 600;
    size_t lengths[kSlots] = {};
    ql_obj_t *slots = (ql_obj_t *)m_malloc(kSlots * sizeof(ql_obj_t));
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_FROM_PTR(slots);
    gc_collect_start();
    gc_collect_end();
    HeapModel model;
    model.load();
    ASSERT_EQ(model.areas.size(), 1u);
    // What is there before the test (the slots among it) stays: it is
    // reachable from the roots.
    std::vector<std::pair<size_t, size_t>> foreign;
    for (size_t b = 0; b < model.areas[0].kind.size(); ++b) {
        if (model.areas[0].kind[b] == AT_HEAD) {
            foreign.push_back({0, b});
        }
    }
    // The model's side of an allocation of n blocks the heap placed at p.
    auto model_alloc = [&](size_t n, unsigned flags, const uint8_t *p) {
        size_t k, start;
        bool found = model.find(n, &k, &start);
        if (!found && p != nullptr) {
            // The heap grew by an area: a fresh one, then first fit again.
            const ql_state_mem_area_t *a = model.areas.back().area;
            ASSERT_NE(a->next.get(), nullptr) << "a fit was missed";
            model.areas.push_back(HeapModel::read(a->next));
            ModelArea &fresh = model.areas.back();
            std::fill(fresh.kind.begin(), fresh.kind.end(), AT_FREE);
            std::fill(fresh.fin.begin(), fresh.fin.end(), false);
            std::fill(fresh.scan.begin(), fresh.scan.end(), false);
            fresh.index = fresh.last_used = 0;
            found = model.find(n, &k, &start);
        }
        ASSERT_EQ(found, p != nullptr);
        if (found) {
            model.take(k, start, n, flags);
            ASSERT_EQ(p, model.areas[k].area->gc_pool_start.get() + start * BYTES_PER_BLOCK) << n << " blocks";
        }
    };
    auto blocks_of = [](size_t n_bytes) {
        return (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    };
    // The model's side of a collection that must keep `kept`.  A stale word
    // among the roots may keep an unreachable allocation too (the marking is
    // conservative): such heads are kept in the model as well, and counted.
    size_t stale = 0;
    auto collect_model = [&](std::vector<std::pair<size_t, size_t>> kept) {
        // Further areas left empty went back to the port heap: not read.
        std::vector<bool> real(model.areas.size());
        for (const ql_state_mem_area_t *a = &QL_STATE_MEM(area); a != nullptr; a = a->next) {
            for (size_t k = 0; k < model.areas.size(); ++k) {
                real[k] = real[k] || model.areas[k].area == a;
            }
        }
        for (auto [k, block] : kept) {
            ASSERT_TRUE(real[k]) << "an area with a kept block went back";
            ASSERT_EQ(HeapModel::real_kind(model.areas[k].area, block), (unsigned)AT_HEAD) << "a kept block was freed";
        }
        // Heads the model had that are still heads: kept by a stale word.
        for (size_t k = 0; k < model.areas.size(); ++k) {
            for (size_t b = 0; real[k] && b < model.areas[k].kind.size(); ++b) {
                if (model.areas[k].kind[b] == AT_HEAD &&
                    std::find(kept.begin(), kept.end(), std::make_pair(k, b)) == kept.end() &&
                    HeapModel::real_kind(model.areas[k].area, b) == AT_HEAD) {
                    kept.push_back({k, b});
                    ++stale;
                }
            }
        }
        model.collect(kept);
    };
    size_t most_areas = 1, collections = 0, moves = 0, in_place = 0;
    for (int step = 0; step < 4000; ++step) {
        size_t i = random(kSlots);
        unsigned what = random(100);
        // Each block ends in a tag byte past its first word (which stays 0,
        // so that a finaliser finds nothing to call).
        uint8_t tag = (uint8_t)(i | 1);
        if (slots[i] == QL_OBJ_NULL) {
            size_t longest = what < 70 ? 6 : what < 95 ? 40 : 300;
            size_t n_bytes = 5 + random((uint32_t)(longest * BYTES_PER_BLOCK));
            unsigned flags = (what % 3 == 0 ? GC_ALLOC_FLAG_DO_NOT_COLLECT : 0) |
                             (what % 5 == 0 ? GC_ALLOC_FLAG_HAS_FINALISER : 0);
            uint8_t *p = (uint8_t *)gc_alloc(n_bytes, flags);
            ASSERT_NO_FATAL_FAILURE(model_alloc(blocks_of(n_bytes), flags, p));
            if (p != nullptr) {
                p[n_bytes - 1] = tag;
                slots[i] = QL_OBJ_FROM_PTR(p);
                lengths[i] = n_bytes;
            }
        } else if (what < 97) {
            uint8_t *p = (uint8_t *)QL_OBJ_TO_PTR(slots[i]);
            ASSERT_EQ(p[lengths[i] - 1], tag) << "slot " << i;
            size_t k = 0, block = 0;
            ASSERT_TRUE(model.find_block(p, &k, &block));
            size_t n = model.length(k, block);
            ASSERT_EQ(gc_nbytes(p), n * BYTES_PER_BLOCK);
            if (what < 35) {
                gc_free(p);
                model.release(k, block, block + n);
                slots[i] = QL_OBJ_NULL;
            } else if (what < 45) {
                slots[i] = QL_OBJ_NULL;  // the next collection frees it
            } else {
                // Shrinks, or grows by up to a dozen blocks.
                size_t n_bytes = what < 60 ? 5 + random((uint32_t)lengths[i]) : lengths[i] + 1 + random(200);
                size_t new_n = blocks_of(n_bytes);
                bool allow_move = what % 2 == 0;
                ModelArea &a = model.areas[k];
                size_t free_after = 0;
                while (n + free_after < new_n && block + n + free_after < a.kind.size() &&
                       a.kind[block + n + free_after] == AT_FREE) {
                    ++free_after;
                }
                p[lengths[i] - 1] = 0;
                uint8_t *q = (uint8_t *)gc_realloc(p, n_bytes, allow_move);
                if (new_n <= n) {
                    ASSERT_EQ(q, p);
                    if (new_n < n) {
                        model.release(k, block + new_n, block + n);
                    }
                } else if (n + free_after >= new_n) {
                    ASSERT_EQ(q, p);
                    for (size_t b = block + n; b < block + new_n; ++b) {
                        a.kind[b] = AT_TAIL;
                    }
                    a.last_used = std::max(a.last_used, block + new_n - 1);
                    for (size_t j = n * BYTES_PER_BLOCK; j < new_n * BYTES_PER_BLOCK; ++j) {
                        ASSERT_EQ(q[j], 0) << "new blocks are zeroed";
                    }
                    ++in_place;
                } else if (!allow_move) {
                    ASSERT_EQ(q, nullptr);
                    q = p;
                    n_bytes = lengths[i];
                } else {
                    // Moves: a new allocation with the same bits, then the
                    // old one is freed.
                    unsigned flags = (a.fin[block] ? GC_ALLOC_FLAG_HAS_FINALISER : 0) |
                                     (a.scan[block] ? 0 : GC_ALLOC_FLAG_DO_NOT_COLLECT);
                    ASSERT_NO_FATAL_FAILURE(model_alloc(new_n, flags, q));
                    model.release(k, block, block + n);
                    ++moves;
                }
                q[n_bytes - 1] = tag;
                slots[i] = QL_OBJ_FROM_PTR(q);
                lengths[i] = n_bytes;
            }
        } else {
            std::vector<std::pair<size_t, size_t>> kept = foreign;
            for (size_t j = 0; j < kSlots; ++j) {
                size_t k = 0, block = 0;
                if (slots[j] != QL_OBJ_NULL) {
                    ASSERT_TRUE(model.find_block(QL_OBJ_TO_PTR(slots[j]), &k, &block));
                    kept.push_back({k, block});
                }
            }
            gc_collect_start();
            gc_collect_end();
            ASSERT_NO_FATAL_FAILURE(collect_model(kept));
            ++collections;
        }
        most_areas = std::max(most_areas, model.areas.size());
        ASSERT_EQ(model.differences(), "") << "step " << step;
    }
    EXPECT_GT(most_areas, 2u);
    EXPECT_GT(collections, 20u);
    EXPECT_GT(moves, 50u);
    EXPECT_GT(in_place, 50u);
    for (size_t j = 0; j < kSlots; ++j) {
        slots[j] = QL_OBJ_NULL;
    }
    gc_collect_start();
    gc_collect_end();
    ASSERT_NO_FATAL_FAILURE(collect_model(foreign));
    EXPECT_LT(stale, collections) << "stale words kept a few blocks, not many";
    EXPECT_EQ(model.areas.size(), 1u) << "empty further areas go back";
    EXPECT_EQ(model.differences(), "");
    QL_STATE_MEM(gc_auto_collect_enabled) = 1;
    QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_NULL;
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
