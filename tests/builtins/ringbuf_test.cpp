// The byte ring buffer: full and empty kept apart by the count, wrapping,
// the 16-bit and n-byte forms never moving half of what they ask.
#include <cstring>

#include "py/ringbuf.h"
#include "tests/core/core_fixture.h"

// Drives the ring buffer over arrays of a few bytes, so that full, empty and wrapped states come
// up within a few calls. The tests compare return values and held counts with what first-in,
// first-out order demands, for single bytes, 16-bit values and blocks. Most hand in their own
// storage; the last lets the buffer allocate it and therefore uses the core fixture.
TEST(RingBuffer, HoldsExactlyItsSizeAndRefusesMore) {
    uint8_t storage[4];
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_init(&r, storage, sizeof(storage)));
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ringbuf_put(&r, (uint8_t)(10 + i)), 0);
    }
    EXPECT_EQ(ringbuf_put(&r, 99), -1) << "a full buffer overwrites nothing";
    EXPECT_EQ(ringbuf_num_filled(&r), 4u);
    EXPECT_EQ(ringbuf_num_empty(&r), 0u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ringbuf_get(&r), 10 + i);
    }
    EXPECT_EQ(ringbuf_get(&r), -1);
}

TEST(RingBuffer, WrapsAroundKeepingTheOrder) {
    uint8_t storage[3];
    ringbuf_t r;
    ringbuf_init(&r, storage, sizeof(storage));
    int expected = 0;
    // Two bytes go in and two come out per pair of rounds, so at most 2 of the 3 slots are in use
    // while 20 writes pass the end of the storage several times. The last round, 19, leaves the
    // buffer empty.
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(ringbuf_put(&r, (uint8_t)i), 0);
        if (i % 2 == 1) {
            ASSERT_EQ(ringbuf_get(&r), expected++);
            ASSERT_EQ(ringbuf_get(&r), expected++);
        }
        // Full and empty both have next_write equal to next_read; the count alone tells them
        // apart. With next_read 2 and one byte held, next_write is 3 % 3 = 0.
        ASSERT_EQ(r.next_write, (r.next_read + r.used) % r.size);
    }
    EXPECT_EQ(ringbuf_get(&r), -1);
    EXPECT_EQ(ringbuf_get(&r), -1);
    ringbuf_put(&r, 7);
    ringbuf_clear(&r);
    EXPECT_EQ(ringbuf_num_filled(&r), 0u);
    EXPECT_EQ(ringbuf_get(&r), -1);
}

TEST(RingBuffer, SixteenBitFormsMoveBothBytesOrNeither) {
    uint8_t storage[3];
    ringbuf_t r;
    ringbuf_init(&r, storage, sizeof(storage));
    ringbuf_put(&r, 0x12);
    ringbuf_put(&r, 0x34);
    EXPECT_EQ(ringbuf_put16(&r, 0xabcd), -1) << "one free byte";
    EXPECT_EQ(ringbuf_num_filled(&r), 2u);
    // The byte put first comes back as the high half.
    EXPECT_EQ(ringbuf_get16(&r), 0x1234);
    EXPECT_EQ(ringbuf_put16(&r, 0xabcd), 0);
    // Takes 0xab and leaves 0xcd, which the refused 16-bit read must not remove.
    ringbuf_get(&r);
    EXPECT_EQ(ringbuf_get16(&r), -1) << "one byte held";
    EXPECT_EQ(ringbuf_num_filled(&r), 1u);
}

TEST(RingBuffer, DropsThroughTheLastMatchAcrossTheWrap) {
    uint8_t storage[5];
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_init(&r, storage, sizeof(storage)));
    const uint8_t first[] = {1, 2, 3};
    ringbuf_put_n(&r, first, sizeof(first));
    EXPECT_EQ(ringbuf_get(&r), 1);
    EXPECT_EQ(ringbuf_get(&r), 2);
    const uint8_t more[] = {9, 4, 9, 5};  // wraps: 3 9 4 9 5
    // The 3 sits in slot 2, so 9 and 4 fill slots 3 and 4, and 9 and 5 go to slots 0 and 1.
    ringbuf_put_n(&r, more, sizeof(more));
    EXPECT_EQ(ringbuf_drop_through_last(&r, 7), 0u) << "no match drops nothing";
    EXPECT_EQ(ringbuf_num_filled(&r), 5u);
    // The last 9 is the fourth byte held. Stopping at the first 9 would answer 2.
    EXPECT_EQ(ringbuf_drop_through_last(&r, 9), 4u);
    EXPECT_EQ(ringbuf_num_filled(&r), 1u);
    EXPECT_EQ(ringbuf_get(&r), 5);
    EXPECT_EQ(ringbuf_put(&r, 6), 0) << "the write end is where it was";
    EXPECT_EQ(ringbuf_get(&r), 6);
}

TEST(RingBuffer, BlockFormsStopAtFullAndEmpty) {
    uint8_t storage[5];
    ringbuf_t r;
    ringbuf_init(&r, storage, sizeof(storage));
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(ringbuf_put_n(&r, data, sizeof(data)), 5u);
    uint8_t out[8] = {};
    EXPECT_EQ(ringbuf_get_n(&r, out, 3), 3u);
    // 4 and 5 are still held, so these two bytes make the four that the next read finds.
    EXPECT_EQ(ringbuf_put_n(&r, data, 2), 2u);
    EXPECT_EQ(ringbuf_get_n(&r, out + 3, sizeof(out) - 3), 4u) << "n beyond what is held answers the count held";
    // The final 0 is left from out's initialisation and shows that the read wrote no byte beyond
    // its count.
    const uint8_t expected[] = {1, 2, 3, 4, 5, 1, 2, 0};
    EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
}

class RingBufferOnHeap : public CoreTest {};

TEST_F(RingBufferOnHeap, AllocatesItsStorage) {
    ringbuf_t r;
    ASSERT_TRUE(ringbuf_alloc(&r, 64));
    EXPECT_EQ(ringbuf_num_empty(&r), 64u);
    EXPECT_EQ(ringbuf_put(&r, 5), 0);
    EXPECT_EQ(ringbuf_get(&r), 5);
}
