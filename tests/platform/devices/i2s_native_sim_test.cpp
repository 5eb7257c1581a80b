// The file-backed I2S devices through the I2S interface: configuration
// checks, the stream state table, pacing on the simulated clock, the output
// and input files (a missing input is silence, its end is -ENOMSG), STOP and
// DRAIN, and loopback on "i2s_rxtx".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/drivers/i2s.h"
#include "platform/nsi.h"
#include "tests/platform/devices/device_test.h"

// A stream that failed to open compares equal to the end iterator at once, which is how a missing
// file becomes an empty vector. The stream-buffer iterators take raw bytes, so whitespace values
// in the audio data are kept.
std::vector<uint8_t> read_host_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// 480 frames of four bytes, so a block is a whole number of frames in the stereo format below.
constexpr size_t kRingBlock = 1920;
constexpr unsigned kRingBlocks = 8;
// Aligned for a pointer, as Zephyr's memory slabs require of their buffer; 1920 is a multiple of
// 8, so every block in it keeps that alignment.
alignas(8) uint8_t tx_buffer[kRingBlock * kRingBlocks];
alignas(8) uint8_t rx_buffer[kRingBlock * kRingBlocks];
k_mem_slab tx_slab, rx_slab;

// The fields go by position: 16-bit words, two channels, format, options, 48000 frames a second,
// slab, block size and a timeout of 1000 ms. The slab must belong to the direction being
// configured: transmit blocks are freed to it, receive blocks are taken from it.
i2s_config stereo(k_mem_slab *slab, uint8_t options = 0) {
    return i2s_config{16, 2, I2S_FMT_DATA_FORMAT_I2S, options, 48000, slab, kRingBlock, 1000};
}

// The devices live as long as the process, so what one test leaves running or queued would reach
// the next. SetUp therefore returns every stream, both slabs and the two host files to a known
// start before each test.
class NativeSimI2s : public testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"i2s_rx", "i2s_rxtx", "i2s_tx"}) {
            const struct device *dev = device_get_binding(name);
            ASSERT_NE(dev, nullptr) << name;
            i2s_config off = {};
            for (i2s_dir dir : {I2S_DIR_RX, I2S_DIR_TX}) {
                // The results are ignored because two of the devices have a single direction and
                // refuse the other. DROP comes before the slabs are initialised again, since it
                // gives queued blocks back to them.
                i2s_trigger(dev, dir, I2S_TRIGGER_DROP);
                i2s_configure(dev, dir, &off);  // a zero frame clock: NOT_READY
            }
        }
        ASSERT_EQ(k_mem_slab_init(&tx_slab, tx_buffer, kRingBlock, kRingBlocks), 0);
        ASSERT_EQ(k_mem_slab_init(&rx_slab, rx_buffer, kRingBlock, kRingBlocks), 0);
        // Size checks count only what the running test wrote, and a test that creates no input
        // finds none.
        remove("i2s_out.pcm");
        remove("i2s_in.pcm");
    }

    // Fills one block with a single value, so that a block can be recognised later in the output
    // file or at the receiver, and queues it. Returns the result of i2s_write.
    int write_block(const struct device *dev, uint8_t value, size_t size = kRingBlock) {
        void *block;
        EXPECT_EQ(k_mem_slab_alloc(&tx_slab, &block, K_NO_WAIT), 0);
        memset(block, value, size);
        int result = i2s_write(dev, block, size);
        // An accepted block belongs to the driver, which frees it after writing; a refused one is
        // still the caller's and would otherwise be lost to the slab.
        if (result != 0) {
            k_mem_slab_free(&tx_slab, block);
        }
        return result;
    }
};

TEST_F(NativeSimI2s, ConfigurationChecks) {
    const struct device *tx = device_get_binding("i2s_tx");
    const struct device *rx = device_get_binding("i2s_rx");
    struct row {
        uint8_t channels;
        uint8_t format;
        size_t block_size;
        int result;
    };
    const row rows[] = {
        {1, I2S_FMT_DATA_FORMAT_I2S, kRingBlock, -EINVAL},  // standard I2S has two channels
        {1, I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED, kRingBlock, 0},
        {2, I2S_FMT_DATA_FORMAT_I2S, 1002, -EINVAL},  // not whole frames
        {2, I2S_FMT_DATA_FORMAT_I2S | I2S_FMT_DATA_ORDER_LSB, kRingBlock, -EINVAL},
        {2, 5, kRingBlock, -EINVAL},
        {0, I2S_FMT_DATA_FORMAT_PCM_SHORT, kRingBlock, -EINVAL},
        {2, I2S_FMT_DATA_FORMAT_I2S, kRingBlock, 0},
    };
    // The last row is a valid one, so the loop leaves the transmit stream configured for the
    // checks that follow. The unary plus prints the uint8_t fields as numbers, not characters.
    for (const row &r : rows) {
        i2s_config cfg = {16, r.channels, r.format, 0, 48000, &tx_slab, r.block_size, 0};
        EXPECT_EQ(i2s_configure(tx, I2S_DIR_TX, &cfg), r.result)
            << +r.channels << " channels, format " << +r.format << ", block " << r.block_size;
    }
    i2s_config cfg = stereo(&tx_slab);
    EXPECT_EQ(i2s_configure(tx, I2S_DIR_RX, &cfg), -EINVAL) << "receive on a transmit-only device";
    EXPECT_EQ(i2s_configure(tx, I2S_DIR_BOTH, &cfg), -ENOSYS);
    EXPECT_EQ(i2s_configure(tx, I2S_DIR_TX, nullptr), -EINVAL);
    EXPECT_EQ(i2s_config_get(rx, I2S_DIR_RX), nullptr) << "not configured";
    EXPECT_EQ(write_block(rx, 0), -EINVAL) << "a write to a receive-only device";
    EXPECT_EQ(i2s_trigger(tx, I2S_DIR_RX, I2S_TRIGGER_START), -EINVAL);
    EXPECT_EQ(i2s_trigger(tx, I2S_DIR_BOTH, I2S_TRIGGER_START), -ENOSYS);
    EXPECT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_START), -EIO) << "START with nothing queued";
    EXPECT_EQ(write_block(tx, 0, kRingBlock + 4), -EINVAL) << "a block larger than the block size";
}

// A 1920-byte block of 16-bit stereo at 48000/s takes 10 ms and a 1000-byte
// one 5209 us (rounded up): each block is written when the one before has
// had its time.
TEST_F(NativeSimI2s, BlocksArePacedAndDrainWritesEveryQueuedBlock) {
    const struct device *tx = device_get_binding("i2s_tx");
    i2s_config cfg = stereo(&tx_slab);
    ASSERT_EQ(i2s_configure(tx, I2S_DIR_TX, &cfg), 0);
    ASSERT_EQ(write_block(tx, 1), 0);
    ASSERT_EQ(write_block(tx, 2, 1000), 0);
    ASSERT_EQ(write_block(tx, 3), 0);
    uint64_t start = nsi_hws_get_time();
    ASSERT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    ASSERT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    EXPECT_EQ(write_block(tx, 4), -EIO) << "a write while STOPPING";
    // Holding all eight blocks at once is possible only when the driver has returned every queued
    // one, so the last allocation ends at the moment the third block comes back.
    void *held[kRingBlocks];
    for (unsigned i = 0; i < kRingBlocks; i++) {
        ASSERT_EQ(k_mem_slab_alloc(&tx_slab, &held[i], K_SECONDS(1)), 0);
    }
    // The third block is written at 10000 + 5209 us and returned then.
    EXPECT_EQ(nsi_hws_get_time() - start, 15209u);
    for (void *block : held) {
        k_mem_slab_free(&tx_slab, block);
    }
    std::vector<uint8_t> out = read_host_file("i2s_out.pcm");
    // The short block adds only its own 1000 bytes, without padding: 1920 + 1000 + 1920 = 4840.
    ASSERT_EQ(out.size(), 2 * kRingBlock + 1000);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[kRingBlock], 2);
    EXPECT_EQ(out.back(), 3);
    k_sleep(K_MSEC(1));  // the worker, preempted by the block's return, finishes its step
    ASSERT_EQ(write_block(tx, 5), 0);
    EXPECT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_START), 0) << "not READY after the drain";
    EXPECT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_DROP), 0);
}

TEST_F(NativeSimI2s, StopWritesOneMoreBlockAndLeavesTheRestQueued) {
    const struct device *tx = device_get_binding("i2s_tx");
    i2s_config cfg = stereo(&tx_slab);
    ASSERT_EQ(i2s_configure(tx, I2S_DIR_TX, &cfg), 0);
    for (uint8_t value : {1, 2, 3}) {
        ASSERT_EQ(write_block(tx, value), 0);
    }
    ASSERT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_START), 0);
    ASSERT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_STOP), 0);
    // No simulated time is spent between START and this check, so only the first block can be in
    // the file.
    EXPECT_EQ(read_host_file("i2s_out.pcm").size(), kRingBlock);
    EXPECT_EQ(k_mem_slab_num_used_get(&tx_slab), 2u) << "two blocks stay queued";
    EXPECT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_START), 0) << "not READY after STOP";
    // Ample for the two remaining blocks of 10 ms each, and for the queue then to run empty.
    k_sleep(K_MSEC(100));
    EXPECT_EQ(read_host_file("i2s_out.pcm").size(), 3 * kRingBlock);
    // The queue ran dry while RUNNING: an underrun, cleared by PREPARE.
    EXPECT_EQ(write_block(tx, 4), -EIO);
    EXPECT_EQ(i2s_trigger(tx, I2S_DIR_TX, I2S_TRIGGER_PREPARE), 0);
    EXPECT_EQ(write_block(tx, 4), 0);
}

TEST_F(NativeSimI2s, MissingInputIsSilenceAtTheFrameRate) {
    const struct device *rx = device_get_binding("i2s_rx");
    i2s_config cfg = stereo(&rx_slab);
    ASSERT_EQ(i2s_configure(rx, I2S_DIR_RX, &cfg), 0);
    // The first block is there at time 0, the next ones at 10000 and 20000 us; each read waits for
    // its block.
    uint64_t start = nsi_hws_get_time();
    ASSERT_EQ(i2s_trigger(rx, I2S_DIR_RX, I2S_TRIGGER_START), 0);
    for (int i = 0; i < 3; i++) {
        void *block;
        size_t size;
        ASSERT_EQ(i2s_read(rx, &block, &size), 0);
        EXPECT_EQ(size, kRingBlock);
        EXPECT_EQ(static_cast<uint8_t *>(block)[kRingBlock / 2], 0);
        k_mem_slab_free(&rx_slab, block);
    }
    EXPECT_EQ(nsi_hws_get_time() - start, 20000u) << "the third block comes two block times after the first";
    EXPECT_EQ(i2s_trigger(rx, I2S_DIR_RX, I2S_TRIGGER_DROP), 0);
}

TEST_F(NativeSimI2s, InputFileEndsWithNoMessage) {
    // Two and a half blocks, 4800 bytes: bytes 0 to 1919 hold 1, 1920 to 3839 hold 2 and the last
    // 960 hold 3, so the first byte of each block read tells its place.
    std::vector<uint8_t> input(kRingBlock * 5 / 2);
    for (size_t i = 0; i < input.size(); i++) {
        input[i] = (uint8_t)(i / kRingBlock + 1);
    }
    FILE *f = fopen("i2s_in.pcm", "wb");
    ASSERT_NE(f, nullptr);
    fwrite(input.data(), 1, input.size(), f);
    // Closing flushes the data to the host file before START lets the device read it.
    fclose(f);
    const struct device *rx = device_get_binding("i2s_rx");
    i2s_config cfg = stereo(&rx_slab);
    ASSERT_EQ(i2s_configure(rx, I2S_DIR_RX, &cfg), 0);
    ASSERT_EQ(i2s_trigger(rx, I2S_DIR_RX, I2S_TRIGGER_START), 0);
    // The last read reports the 960 bytes that were left, not a full block filled up with silence.
    const size_t sizes[] = {kRingBlock, kRingBlock, kRingBlock / 2};
    for (size_t i = 0; i < 3; i++) {
        void *block;
        size_t size;
        ASSERT_EQ(i2s_read(rx, &block, &size), 0) << "block " << i;
        EXPECT_EQ(size, sizes[i]);
        EXPECT_EQ(static_cast<uint8_t *>(block)[0], i + 1);
        k_mem_slab_free(&rx_slab, block);
    }
    void *block;
    size_t size;
    EXPECT_EQ(i2s_read(rx, &block, &size), -ENOMSG);
    EXPECT_EQ(i2s_trigger(rx, I2S_DIR_RX, I2S_TRIGGER_PREPARE), 0);
}

TEST_F(NativeSimI2s, LoopbackFeedsEveryTransmittedBlockToTheReceiver) {
    const struct device *dev = device_get_binding("i2s_rxtx");
    i2s_config tx_cfg = stereo(&tx_slab, I2S_OPT_LOOPBACK);
    i2s_config rx_cfg = stereo(&rx_slab);
    // Half the transmit size, 960 bytes, which still fits the slab's 1920-byte blocks. The rest of
    // each transmitted block is dropped, not carried over: the second read begins with 2, not with
    // the tail of 1.
    rx_cfg.block_size = kRingBlock / 2;
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_TX, &tx_cfg), 0);
    ASSERT_EQ(i2s_configure(dev, I2S_DIR_RX, &rx_cfg), 0);
    for (uint8_t value : {1, 2, 3}) {
        ASSERT_EQ(write_block(dev, value), 0);
    }
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_BOTH, I2S_TRIGGER_START), 0);
    ASSERT_EQ(i2s_trigger(dev, I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    for (uint8_t value : {1, 2, 3}) {
        void *block;
        size_t size;
        ASSERT_EQ(i2s_read(dev, &block, &size), 0) << "block " << +value;
        EXPECT_EQ(size, kRingBlock / 2) << "cut to the receive block size";
        EXPECT_EQ(static_cast<uint8_t *>(block)[0], value);
        k_mem_slab_free(&rx_slab, block);
    }
    // The cut concerns the receiver alone; the output file still gets the full 5760 bytes.
    EXPECT_EQ(read_host_file("i2s_out.pcm").size(), 3 * kRingBlock);
    EXPECT_EQ(i2s_trigger(dev, I2S_DIR_BOTH, I2S_TRIGGER_DROP), 0);
}

} // namespace
