// The port-heap allocator: blocks never overlap, freed memory coalesces, and
// the structure stays consistent through random use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "lib/tlsf/tlsf.h"

namespace {

// Runs the allocator on pools laid in local vectors and judges it from two sides: by the pointers
// and contents a caller sees, and by tlsf_check and a walk over the pool's blocks. walk() hands
// walker to tlsf_walk_pool, which adds up the blocks in a Walk. A count of one free block is the
// sign that neighbouring free blocks have merged. Each test builds its own allocator inside its
// vector, so the vector must outlive every use of the allocator.
struct Walk {
    size_t free_bytes = 0;
    size_t largest_free = 0;
    size_t used_blocks = 0;
    size_t free_blocks = 0;
};
// Called once for each block; user is the Walk that walk() passes in. Sizes are summed for free
// blocks only, while used ones are just counted.
void walker(void *, size_t size, int used, void *user) {
    Walk *w = static_cast<Walk *>(user);
    if (used) {
        w->used_blocks++;
    } else {
        w->free_blocks++;
        w->free_bytes += size;
        w->largest_free = size > w->largest_free ? size : w->largest_free;
    }
}
// Looks only at the pool the allocator was created with; blocks of a pool added later are not
// counted.
Walk walk(tlsf_t t) {
    Walk w;
    tlsf_walk_pool(tlsf_get_pool(t), walker, &w);
    return w;
}

TEST(Tlsf, FreeingEverythingCoalescesBackToOneBlock) {
    std::vector<uint8_t> mem(1 << 20);
    tlsf_t t = tlsf_create_with_pool(mem.data(), mem.size());
    ASSERT_NE(t, nullptr);
    // The baseline for the end of the test: comparing free_bytes as well as the block count would
    // show bytes lost in merging.
    Walk fresh = walk(t);
    EXPECT_EQ(fresh.free_blocks, 1u);
    std::vector<void *> blocks;
    // The sizes sit on and around powers of two, such as 255, 256 and 257, where rounding and size
    // classes change.
    for (size_t size : {1, 16, 17, 100, 255, 256, 257, 4000, 65536}) {
        void *p = tlsf_malloc(t, size);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ((uintptr_t)p % 8, 0u);
        EXPECT_GE(tlsf_block_size(p), size);
        // Writing the full requested size would damage neighbouring block data if the block were
        // shorter than promised, which the later check can notice.
        memset(p, 0xee, size);
        blocks.push_back(p);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    // Free in an interleaved order so that both neighbours merge.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        // The even places go first, so freed blocks lie between blocks still in use.
        tlsf_free(t, blocks[i]);
    }
    for (size_t i = 1; i < blocks.size(); i += 2) {
        // Every odd place now has freed neighbours on both sides, so one free has to join three
        // blocks.
        tlsf_free(t, blocks[i]);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    Walk after = walk(t);
    EXPECT_EQ(after.free_blocks, 1u);
    EXPECT_EQ(after.free_bytes, fresh.free_bytes);
}

TEST(Tlsf, RequestsTooLargeFailCleanly) {
    std::vector<uint8_t> mem(16384);
    tlsf_t t = tlsf_create_with_pool(mem.data(), mem.size());
    ASSERT_NE(t, nullptr);
    // The allocator's own bookkeeping takes part of the vector, so a block of the full size cannot
    // exist.
    EXPECT_EQ(tlsf_malloc(t, 16384), nullptr);
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    // Rounding SIZE_MAX up to the alignment would wrap round to a small number, so it has to be
    // refused beforehand.
    EXPECT_EQ(tlsf_malloc(t, SIZE_MAX), nullptr);
    // The largest request the largest free block serves is indeed served.
    size_t fit = tlsf_fit_size(t, walk(t).largest_free);
    // A fit of 0 would make the next request meaningless, since asking for 0 bytes answers null.
    ASSERT_GT(fit, 0u);
    void *p = tlsf_malloc(t, fit);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
    // 64 bytes cannot hold the control structure. This comes last because it names the memory that
    // t lives in.
    EXPECT_EQ(tlsf_create_with_pool(mem.data(), 64), nullptr);
}

TEST(Tlsf, ReallocKeepsContentsGrowingAndShrinking) {
    std::vector<uint8_t> mem(1 << 16);
    tlsf_t t = tlsf_create_with_pool(mem.data(), mem.size());
    uint8_t *p = static_cast<uint8_t *>(tlsf_malloc(t, 40));
    for (int i = 0; i < 40; ++i) {
        p[i] = (uint8_t)i;
    }
    p = static_cast<uint8_t *>(tlsf_realloc(t, p, 3000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(p[i], i);
    }
    // Only bytes 0 to 19 still belong to the block, so the last one is checked.
    p = static_cast<uint8_t *>(tlsf_realloc(t, p, 20));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[19], 19);
    // 1 << 20 exceeds the whole pool of 1 << 16. The result is not stored in p, which would lose
    // the old block.
    EXPECT_EQ(tlsf_realloc(t, p, 1 << 20), nullptr) << "a failed growth answers null";
    EXPECT_EQ(p[19], 19) << "and leaves the old block valid";
    EXPECT_EQ(tlsf_check(t), 0);
}

TEST(Tlsf, RandomUseNeverOverlapsAndStaysConsistent) {
    std::vector<uint8_t> mem(1 << 18);
    tlsf_t t = tlsf_create_with_pool(mem.data(), mem.size());
    // The fixed seed repeats the same sequence, so a failing step can be reached again.
    std::mt19937 rng(1234);
    // Maps address to requested size. The order by address puts the possible overlap partners of a
    // new block right beside it.
    std::map<uint8_t *, size_t> live;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            // About one request in eight may reach 8000 bytes; the others stay at 200 or less.
            size_t size = 1 + rng() % (rng() % 8 == 0 ? 8000 : 200);
            uint8_t *p = static_cast<uint8_t *>(tlsf_malloc(t, size));
            if (p == nullptr) {
                // A full pool is expected here, as two steps in three allocate; the step is simply
                // skipped.
                continue;
            }
            auto next = live.lower_bound(p);
            ASSERT_TRUE(next == live.end() || p + size <= next->first) << "overlaps the next block";
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second, p) << "overlaps the previous block";
            }
            // memset keeps the low byte of the size: a block of 300 bytes is filled with 44, and
            // the check before freeing narrows the size the same way.
            memset(p, (int)size, size);
            live[p] = size;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            for (size_t i = 0; i < it->second; ++i) {
                ASSERT_EQ(it->first[i], (uint8_t)it->second) << "contents survived";
            }
            // Free before erase, because the address is read from the map entry.
            tlsf_free(t, it->first);
            live.erase(it);
        }
        if (step % 1000 == 0) {
            ASSERT_EQ(tlsf_check(t), 0) << "at step " << step;
        }
    }
    for (auto &[p, size] : live) {
        tlsf_free(t, p);
    }
    EXPECT_EQ(walk(t).free_blocks, 1u);
}

TEST(Tlsf, FurtherPools) {
    std::vector<uint8_t> a(16384), b(1 << 16);
    tlsf_t t = tlsf_create_with_pool(a.data(), a.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_malloc(t, 20000), nullptr);
    // The pool starts 4 bytes into b, and the size drops by the same 4 so that it ends with the
    // vector.
    ASSERT_NE(tlsf_add_pool(t, b.data() + 4, b.size() - 4), nullptr);
    void *p = tlsf_malloc(t, 20000);
    ASSERT_NE(p, nullptr);
    EXPECT_GE((uint8_t *)p, b.data());
    tlsf_free(t, p);
    EXPECT_EQ(tlsf_check(t), 0);
}

} // namespace
