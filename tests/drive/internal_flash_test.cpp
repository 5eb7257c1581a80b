// The page cache over a RAM flash model: only fresh writes into erased
// blocks go straight to flash, every other write is staged and a flush
// commits the set whole, erasing each page once; a failing flash is
// reported, never hidden.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "supervisor/flash_journal.h"
#include "supervisor/internal_flash.h"
#include "tests/drive/flash_fake.h"

// The port heap, with a switch that makes it refuse everything: the page
// cache must not need it.
static bool port_heap_exhausted;
void *port_malloc(size_t size, bool) {
    return port_heap_exhausted ? nullptr : malloc(size);
}
void port_free(void *ptr) {
    free(ptr);
}

namespace {

constexpr uint32_t kBlock = 512;

std::vector<uint8_t> block_of(uint8_t fill) {
    return std::vector<uint8_t>(kBlock, fill);
}

std::vector<uint8_t> flash_block(uint32_t block) {
    const uint8_t *p = flash_fake.mem.data() + block * kBlock;
    return std::vector<uint8_t>(p, p + kBlock);
}

std::vector<uint8_t> read_block(uint32_t block) {
    std::vector<uint8_t> out(kBlock);
    EXPECT_EQ(supervisor_flash_read_blocks(out.data(), block, 1), 0u);
    return out;
}

// What a start does with the journal: finish an interrupted rewrite (or
// drop one that never became whole), never refuse it.
void restart_journal() {
    const flash_area *area;
    flash_area_open(FLASH_AREA_ID_FILESYSTEM, &area);
    EXPECT_NE(flash_journal_init(area, 507 * 4096, 4096, FLASH_JOURNAL_LOG_PAGES), FLASH_JOURNAL_FAILED);
}

// A boot sector at block 0 whose volume has `total` sectors (the volume of
// this build leaves the log pages out, one of an earlier build does not).
void put_boot_sector(uint32_t total) {
    uint8_t *b = flash_fake.mem.data();
    memset(b, 0, kBlock);
    b[19] = (uint8_t)total;
    b[20] = (uint8_t)(total >> 8);
    b[510] = 0x55;
    b[511] = 0xaa;
}

// Writes one block and answers whether the call succeeded.
bool write(uint32_t block, const std::vector<uint8_t> &data, bool fresh = false) {
    return supervisor_flash_write_blocks(data.data(), block, 1, fresh) == 0;
}

class InternalFlash : public testing::Test {
protected:
    void SetUp() override {
        port_heap_exhausted = false;
        // The module keeps its partition open; only the content changes.
        supervisor_flash_release_cache();
        flash_fake_reset();
        supervisor_flash_init();
        restart_journal();
    }
};

TEST_F(InternalFlash, BoardPartitionGives4056Blocks) {
    EXPECT_EQ(supervisor_flash_get_block_size(), 512u);
    EXPECT_EQ(supervisor_flash_get_block_count(), 4056u);
    EXPECT_EQ(supervisor_flash_get_volume_block_count(), 4024u) << "the log pages are left out";
    std::vector<uint8_t> buf(kBlock);
    EXPECT_EQ(supervisor_flash_read_blocks(buf.data(), 4056, 1), 1u) << "block past the end must fail";
    EXPECT_EQ(supervisor_flash_write_blocks(buf.data(), 4056, 1), 1u);
}

// Which writes reach flash before the flush: only fresh ones into erased
// bytes.  A FAT sector or a file block whose flash bytes all read 0xFF is
// not fresh and waits for the set like any other.
TEST_F(InternalFlash, OnlyFreshWritesIntoErasedFlashGoStraightToFlash) {
    const struct {
        const char *what;
        uint8_t flash_fill;  // what flash holds before the write
        bool fresh;
        bool straight;
    } cases[] = {
        {"FAT sector of end-of-chain marks only (all 0xFF)", 0xff, false, false},
        {"file block of 0xFF bytes", 0xff, false, false},
        {"rewritten block", 0x11, false, false},
        {"fresh block into erased flash", 0xff, true, true},
        {"fresh block over old bytes", 0x11, true, false},
    };
    uint32_t block = 8;
    auto data = block_of(0x5a);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        block += 8;  // a page of its own
        memset(flash_fake.mem.data() + block * kBlock, c.flash_fill, kBlock);
        ASSERT_TRUE(write(block, data, c.fresh));
        EXPECT_EQ(flash_block(block) == data, c.straight);
        EXPECT_EQ(read_block(block), data) << "a staged block reads back new";
    }
    ASSERT_TRUE(port_internal_flash_flush());
    for (uint32_t b = 16; b <= block; b += 8) {
        EXPECT_EQ(flash_block(b), data);
    }
}

// A fresh block over old bytes waits in the fresh page; the page is
// rewritten with its other blocks as flash holds them, not as the set
// stages them, when a fresh write comes for another page.
TEST_F(InternalFlash, FreshPageKeepsTheOtherBlocksAsFlashHoldsThem) {
    memset(flash_fake.mem.data(), 0x11, 4 * 4096);
    auto staged = block_of(0x22);
    auto fresh = block_of(0x33);
    ASSERT_TRUE(write(2, staged));
    ASSERT_TRUE(write(3, fresh, true));
    EXPECT_EQ(flash_block(3), block_of(0x11));
    ASSERT_TRUE(write(9, fresh, true));  // another page
    EXPECT_EQ(flash_block(3), fresh);
    EXPECT_EQ(flash_block(2), block_of(0x11)) << "the staged block waits for the set";
    EXPECT_EQ(read_block(2), staged);
    EXPECT_EQ(flash_fake.page_erases[0], 1u);
    ASSERT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(flash_block(2), staged);
    EXPECT_EQ(flash_block(9), fresh);
}

// Rewrites of blocks in two pages wait together and reach flash as one set
// at the flush, each page erased once.
TEST_F(InternalFlash, RewritesInTwoPagesWaitForOneFlush) {
    auto a = block_of(0xa1);
    auto b = block_of(0xb2);
    ASSERT_TRUE(write(3, a));
    ASSERT_TRUE(write(20, a));
    ASSERT_TRUE(write(3, b));
    ASSERT_TRUE(write(20, b));
    EXPECT_EQ(flash_fake.page_erases[0], 0u) << "staging a second page commits nothing";
    EXPECT_EQ(read_block(20), b);
    ASSERT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(flash_block(3), b);
    EXPECT_EQ(flash_block(20), b);
    EXPECT_EQ(flash_fake.page_erases[0], 1u);
    EXPECT_EQ(flash_fake.page_erases[2], 1u);
}

// A set of blocks in many pages, cut at each stage of its commit (a flash
// failure stands for the power cut), with the port heap refusing
// everything: after the next start every block is old or every block new.
// On a volume of this build the set log's log pages hold 39 blocks; on one
// of an earlier build (no log pages) a set of more than 7 reaches flash in
// parts, and one of up to 7 is whole also where its blocks are the
// volume's data in the log pages.
TEST_F(InternalFlash, LargeSetReachesFlashWholeOrNotAtAll) {
    port_heap_exhausted = true;
    const int64_t log_pages = 503 * 4096;
    const struct {
        const char *stage;
        uint32_t volume;
        uint32_t first;  // the set's blocks: first, first + 9, ...
        uint32_t blocks;
        int64_t fail_at;
        bool whole;  // every block new (else every block old)
    } cases[] = {
        {"writing the storage page of the log", 4024, 9, 30, (int64_t)(flash_fake.partition_size + 4096 + 3 * kBlock), false},
        {"writing the last log page", 4024, 9, 39, log_pages + 3 * 4096 + 7 * kBlock, false},
        {"rewriting the third page", 4024, 9, 39, 27 * kBlock, true},
        {"rewriting the last page", 4024, 9, 39, 39 * 9 * kBlock, true},
        {"writing the storage page log of an earlier build's volume", 4056, 4012, 5,
         (int64_t)flash_fake.partition_size + 4096 + 2 * kBlock, false},
        {"rewriting a log page of an earlier build's volume", 4056, 4012, 5, 4030 * kBlock, true},
        {"rewriting the last log page of an earlier build's volume", 4056, 4012, 5, 4048 * kBlock, true},
    };
    auto old_content = block_of(0x61);
    auto new_content = block_of(0x62);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        supervisor_flash_release_cache();
        flash_fake_reset();
        restart_journal();
        put_boot_sector(c.volume);
        // One or two blocks in each page.
        for (uint32_t i = 0; i < c.blocks; i++) {
            memcpy(flash_fake.mem.data() + (c.first + i * 9) * kBlock, old_content.data(), kBlock);
            ASSERT_TRUE(write(c.first + i * 9, new_content));
        }
        EXPECT_EQ(flash_block(c.first), old_content) << "nothing is committed before the flush";
        flash_fake.fail_write_at = c.fail_at;
        EXPECT_FALSE(port_internal_flash_flush());
        flash_fake.fail_write_at = -1;
        restart_journal();
        for (uint32_t i = 0; i < c.blocks; i++) {
            ASSERT_EQ(flash_block(c.first + i * 9), c.whole ? new_content : old_content) << "block " << c.first + i * 9;
        }
    }
}

// An image of an earlier build (its volume covers the log pages): a set of
// more than 7 blocks reaches flash in parts, the log pages untouched.
TEST_F(InternalFlash, VolumeOverTheLogPagesKeepsTheStoragePageLog) {
    put_boot_sector(4056);
    EXPECT_EQ(supervisor_flash_get_commit_room(), 7u);
    memset(flash_fake.mem.data() + 503 * 4096, 0x44, 4 * 4096);
    auto data = block_of(0x71);
    for (uint32_t i = 1; i <= 12; i++) {
        ASSERT_TRUE(write(i * 9, data));
    }
    ASSERT_TRUE(port_internal_flash_flush());
    for (uint32_t i = 1; i <= 12; i++) {
        EXPECT_EQ(flash_block(i * 9), data);
    }
    EXPECT_EQ(flash_block(503 * 8), block_of(0x44)) << "the volume's data in the log pages stays";
    put_boot_sector(4024);
    EXPECT_EQ(supervisor_flash_get_commit_room(), 39u);
}

// Room asked for before an operation: the set is committed first only when
// that many more blocks would not fit what it holds, so the operation's
// blocks reach flash in one set.
TEST_F(InternalFlash, MakeRoomCommitsTheSetOnlyWhenTheBlocksWouldNotFit) {
    put_boot_sector(4024);
    auto data = block_of(0x5a);
    EXPECT_EQ(supervisor_flash_make_room(39), 0) << "an empty set has its whole room";
    for (uint32_t i = 0; i < 25; i++) {
        ASSERT_TRUE(write(100 + i * 9, data));
    }
    EXPECT_EQ(supervisor_flash_make_room(14), 0);
    EXPECT_EQ(flash_block(100), block_of(0xff)) << "the set is still staged";
    EXPECT_EQ(supervisor_flash_make_room(15), 1);
    for (uint32_t i = 0; i < 25; i++) {
        EXPECT_EQ(flash_block(100 + i * 9), data);
    }
    EXPECT_EQ(supervisor_flash_make_room(39), 0) << "nothing is left staged";
    ASSERT_TRUE(write(5, data));
    flash_fake.fail_all_writes = true;
    EXPECT_LT(supervisor_flash_make_room(39), 0) << "a commit that fails is reported";
    flash_fake.fail_all_writes = false;
    EXPECT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(flash_block(5), data);
}

// A flash that refuses writes: the flush says so and keeps the data staged;
// once the flash works again the next flush writes it.
TEST_F(InternalFlash, FailedWriteBackIsReportedAndRetried) {
    auto a = block_of(0x0a);
    auto b = block_of(0x0b);
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 5, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(b.data(), 5, 1), 0u);
    flash_fake.fail_all_writes = true;
    EXPECT_FALSE(port_internal_flash_flush());
    EXPECT_FALSE(supervisor_flash_release_cache()) << "the cache is not dropped while it holds data";
    EXPECT_EQ(read_block(5), b);
    flash_fake.fail_all_writes = false;
    EXPECT_TRUE(supervisor_flash_release_cache());
    EXPECT_EQ(flash_block(5), b);
}

TEST_F(InternalFlash, FailedEraseIsReported) {
    auto a = block_of(0x0c);
    auto b = block_of(0x0e);
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 7, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(b.data(), 7, 1), 0u);
    flash_fake.fail_erases = true;
    EXPECT_FALSE(port_internal_flash_flush());
    flash_fake.fail_erases = false;
    EXPECT_TRUE(port_internal_flash_flush());
}

TEST_F(InternalFlash, DirectWriteFailureFailsTheCall) {
    auto a = block_of(0x0d);
    flash_fake.fail_write_at = 11 * kBlock;
    EXPECT_FALSE(write(11, a, true));
}

// A process killed after a page was erased and before its write-back ended
// left the page's new content in the scratch page with a pending journal
// record: the next start completes the rewrite.
TEST_F(InternalFlash, InterruptedRewriteIsFinishedAtStart) {
    auto a = block_of(0x41);
    auto b = block_of(0x42);
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 16, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 17, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(b.data(), 17, 1), 0u);
    flash_fake.fail_write_at = 17 * kBlock;  // the write-back dies after block 16
    EXPECT_FALSE(port_internal_flash_flush());
    ASSERT_EQ(flash_block(17), block_of(0xff)) << "the page is half written";
    flash_fake.fail_write_at = -1;
    restart_journal();
    EXPECT_EQ(flash_block(16), a);
    EXPECT_EQ(flash_block(17), b);
    restart_journal();
    EXPECT_EQ(flash_fake.page_erases[2], 2u) << "a finished rewrite is not done again";
}

// A journal slot left unerased (a kill during the journal's own erase) does
// not make flushes fail: the log starts again.
TEST_F(InternalFlash, JournalSlotNotErasedRestartsTheLog) {
    memset(flash_fake.mem.data() + flash_fake.partition_size, 0x00, 16);
    auto a = block_of(0x51);
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 4, 1), 0u);
    ASSERT_EQ(supervisor_flash_write_blocks(a.data(), 4, 1), 0u);
    EXPECT_TRUE(port_internal_flash_flush());
    EXPECT_EQ(flash_fake.page_erases[flash_fake.partition_size / 4096], 1u) << "the journal page was erased";
}

// A set of rewrites in two pages interrupted at each stage of its commit (a
// flash failure stands for the kill): after the next start both pages hold
// the old content or both the new.
TEST_F(InternalFlash, InterruptedSetReachesFlashWholeOrNotAtAll) {
    const int64_t set_log = (int64_t)flash_fake.partition_size + 4096;
    const struct {
        const char *stage;
        int64_t fail_at;
        bool whole;
    } cases[] = {
        {"writing the set log", set_log + 2 * kBlock, false},
        {"putting the first page together", 507 * 4096 + 3 * kBlock, true},
        {"copying the second page back", 17 * kBlock, true},
    };
    auto old_content = block_of(0x61);
    auto new_content = block_of(0x62);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        supervisor_flash_release_cache();
        flash_fake_reset();
        restart_journal();
        ASSERT_EQ(supervisor_flash_write_blocks(old_content.data(), 3, 1), 0u);
        ASSERT_EQ(supervisor_flash_write_blocks(old_content.data(), 17, 1), 0u);
        ASSERT_TRUE(port_internal_flash_flush());
        ASSERT_EQ(supervisor_flash_write_blocks(new_content.data(), 3, 1), 0u);
        ASSERT_EQ(supervisor_flash_write_blocks(new_content.data(), 17, 1), 0u);
        flash_fake.fail_write_at = c.fail_at;
        EXPECT_FALSE(port_internal_flash_flush());
        flash_fake.fail_write_at = -1;
        restart_journal();
        const auto &want = c.whole ? new_content : old_content;
        EXPECT_EQ(flash_block(3), want);
        EXPECT_EQ(flash_block(17), want);
    }
}

// FNV-1a, the journal's checksum.
uint32_t journal_checksum(const uint8_t *p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

// An image the previous build left with a page rewrite pending (its one
// kind of record) opens and has the rewrite finished.
TEST_F(InternalFlash, PendingRecordOfThePreviousBuildIsFinished) {
    uint8_t *scratch = flash_fake.mem.data() + 507 * 4096;
    memset(scratch, 0x77, 4096);
    uint32_t record[4] = {0x314a4b42, 5 * 4096, journal_checksum(scratch, 4096), 0xffffffff};
    memcpy(flash_fake.mem.data() + flash_fake.partition_size, record, sizeof(record));
    restart_journal();
    EXPECT_EQ(flash_block(5 * 8), block_of(0x77));
    EXPECT_EQ(flash_block(5 * 8 + 7), block_of(0x77));
}

// Runs in a fresh process (the module keeps the partition it opened).
TEST(InternalFlashSmall, SinglePagePartitionIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            flash_fake_reset(4096);
            supervisor_flash_init();
            exit(supervisor_flash_get_block_count() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Filesystem area too small \\(1 pages\\)");
}

} // namespace
