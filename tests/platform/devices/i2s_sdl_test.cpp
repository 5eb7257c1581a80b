// The SDL I2S device "i2s_sdl" through the I2S interface, earless: its
// configuration checks and trigger states, blocks timed on the simulated
// clock, every block back in the owner's slab after DRAIN and DROP (also
// blocks beyond its queues), and the WAV capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/drivers/i2s.h"
#include "platform/nsi.h"
#include "platform/src/devices/wav_capture.h"
#include "tests/platform/devices/device_test.h"

namespace {

constexpr size_t kSlabBlock = 2048;
constexpr unsigned kSlabBlocks = 12;
alignas(8) uint8_t slab_buffer[kSlabBlock * kSlabBlocks];
k_mem_slab slab;

const struct device *sdl(void) {
    return device_get_binding("i2s_sdl");
}

i2s_config config(uint8_t word_size, uint8_t channels, uint32_t rate) {
    return i2s_config{word_size, channels, I2S_FMT_DATA_FORMAT_I2S, 0, rate, &slab, kSlabBlock, 0};
}

class I2sSdl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(sdl(), nullptr);
        i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DROP);
        ASSERT_EQ(k_mem_slab_init(&slab, slab_buffer, kSlabBlock, kSlabBlocks), 0);
    }

    // Takes a block, fills it with `value` and writes it.
    int write_block(uint8_t value) {
        void *block;
        EXPECT_EQ(k_mem_slab_alloc(&slab, &block, K_NO_WAIT), 0);
        memset(block, value, kSlabBlock);
        int result = i2s_write(sdl(), block, kSlabBlock);
        if (result != 0) {
            k_mem_slab_free(&slab, block);
        }
        return result;
    }

    // Waits until every block is back in the slab; the simulated time then.
    // (The test thread outranks the transmit thread: it then lets it see the
    // last completion.)
    uint64_t wait_all_returned(void) {
        void *held[kSlabBlocks];
        for (unsigned i = 0; i < kSlabBlocks; i++) {
            EXPECT_EQ(k_mem_slab_alloc(&slab, &held[i], K_SECONDS(5)), 0) << "block " << i << " never came back";
        }
        uint64_t now = nsi_hws_get_time();
        for (void *block : held) {
            k_mem_slab_free(&slab, block);
        }
        k_sleep(K_MSEC(1));
        return now;
    }
};

TEST_F(I2sSdl, RefusesConfigurationsItCannotPlayAndKeepsThePrevious) {
    struct row {
        uint8_t word_size, channels;
        uint32_t rate;
        int result;
    };
    const row rows[] = {{12, 2, 8000, -EINVAL}, {16, 3, 8000, -EINVAL}, {16, 0, 8000, -EINVAL},
                        {16, 2, 0, -EINVAL},    {24, 2, 8000, 0},       {16, 1, 8000, 0}};
    for (const row &r : rows) {
        i2s_config cfg = config(r.word_size, r.channels, r.rate);
        EXPECT_EQ(i2s_configure(sdl(), I2S_DIR_TX, &cfg), r.result)
            << +r.word_size << " bits, " << +r.channels << " channels at " << r.rate;
    }
    i2s_config cfg = config(16, 2, 8000);
    EXPECT_EQ(i2s_configure(sdl(), I2S_DIR_RX, &cfg), -ENOTSUP);
    EXPECT_EQ(i2s_config_get(sdl(), I2S_DIR_TX)->channels, 1) << "a refused configuration replaced the last one";
    void *block;
    size_t size;
    EXPECT_EQ(i2s_read(sdl(), &block, &size), -ENOTSUP);
}

TEST_F(I2sSdl, TriggersFollowTheStateTable) {
    i2s_config cfg = config(16, 2, 44100);
    ASSERT_EQ(i2s_configure(sdl(), I2S_DIR_TX, &cfg), 0);
    EXPECT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DRAIN), -EIO) << "DRAIN while READY";
    EXPECT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DROP), 0) << "DROP while READY";
    EXPECT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_PREPARE), -EIO) << "PREPARE outside ERROR";
    EXPECT_EQ(i2s_trigger(sdl(), I2S_DIR_RX, I2S_TRIGGER_START), -ENOTSUP);
    EXPECT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, (i2s_trigger_cmd)5), -EINVAL);
    ASSERT_EQ(write_block(0), 0);
    ASSERT_EQ(write_block(0), 0);
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_START), 0);
    EXPECT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_START), -EIO) << "START twice";
    EXPECT_EQ(i2s_configure(sdl(), I2S_DIR_TX, &cfg), -EAGAIN) << "configure while RUNNING";
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    EXPECT_EQ(i2s_configure(sdl(), I2S_DIR_TX, nullptr), -EBUSY) << "unconfigure while STOPPING";
    EXPECT_EQ(write_block(0), -EIO) << "a write after DRAIN, before the queue has played";
    wait_all_returned();
    EXPECT_EQ(i2s_configure(sdl(), I2S_DIR_TX, nullptr), 0) << "not READY after the drain";
    EXPECT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DROP), -EIO) << "DROP while NOT_READY";
    EXPECT_EQ(i2s_config_get(sdl(), I2S_DIR_TX), nullptr);
    EXPECT_EQ(write_block(0), -EIO) << "a write while NOT_READY";
}

TEST_F(I2sSdl, BlocksEndOnTheSimulatedClock) {
    struct row {
        uint8_t channels;
        uint32_t rate;
        size_t size;
        uint64_t duration_us;
    };
    // 512 frames at 44100/s: 11609.97 us, counted in whole microseconds; a
    // block too short for the clock still moves it by one.
    const row rows[] = {{2, 44100, 2048, 11609}, {1, 8000, 512, 32000}, {2, 2000000000, 2048, 1}};
    for (const row &r : rows) {
        i2s_config cfg = config(16, r.channels, r.rate);
        ASSERT_EQ(i2s_configure(sdl(), I2S_DIR_TX, &cfg), 0);
        void *block;
        ASSERT_EQ(k_mem_slab_alloc(&slab, &block, K_NO_WAIT), 0);
        ASSERT_EQ(i2s_write(sdl(), block, r.size), 0);
        ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_START), 0);
        uint64_t start = nsi_hws_get_time();
        ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
        EXPECT_EQ(wait_all_returned() - start, r.duration_us) << r.size << " bytes at " << r.rate;
    }
}

// Started or not (blocks written before START wait in the queue), a drop
// leaves the device holding no block, so the owner may release its slab.
TEST_F(I2sSdl, DropReturnsEveryBlockAtOnce) {
    i2s_config cfg = config(16, 2, 8000);
    ASSERT_EQ(i2s_configure(sdl(), I2S_DIR_TX, &cfg), 0);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(write_block(1), 0);
    }
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DROP), 0);
    EXPECT_EQ(k_mem_slab_num_used_get(&slab), 0u) << "blocks written before START still out after DROP";
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(write_block(1), 0);
    }
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_START), 0);
    k_sleep(K_MSEC(100));  // one block has played, one plays, four wait
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DROP), 0);
    EXPECT_EQ(k_mem_slab_num_used_get(&slab), 0u) << "blocks still out after DROP";
    EXPECT_EQ(write_block(1), 0) << "not READY after DROP";
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_START), 0);
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    wait_all_returned();
}

// More blocks than the host queue holds reach it at once: the one that
// does not fit comes back unplayed, and the drain still ends.
TEST_F(I2sSdl, BlocksBeyondTheQueueComeBackAndTheDrainEnds) {
    i2s_config cfg = config(16, 2, 8000);
    ASSERT_EQ(i2s_configure(sdl(), I2S_DIR_TX, &cfg), 0);
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(write_block((uint8_t)i), 0);
    }
    EXPECT_EQ(write_block(99), -EAGAIN) << "a ninth block fits the device's queue";
    uint64_t start = nsi_hws_get_time();
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_START), 0);
    k_sleep(K_MSEC(1));  // the transmit thread hands the eight to the host queue
    for (int i = 8; i < 11; i++) {
        ASSERT_EQ(write_block((uint8_t)i), 0);
    }
    ASSERT_EQ(i2s_trigger(sdl(), I2S_DIR_TX, I2S_TRIGGER_DRAIN), 0);
    uint64_t end = wait_all_returned();
    EXPECT_EQ(end - start, 10u * 64000u) << "ten of the eleven blocks play, 64 ms each";
    EXPECT_EQ(write_block(0), 0) << "not READY after the drain";
}

uint32_t u32_at(const std::vector<uint8_t> &bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24;
}

TEST(WavCapture, HeaderCountsTheDataWrittenBeforeClosing) {
    std::string path = device_test_path("writer.wav");
    wav_set_path(path.c_str());
    wav_open(8000, 2, 16);
    uint8_t block[kSlabBlock];
    for (uint8_t value : {1, 2, 3}) {
        memset(block, value, sizeof(block));
        wav_append(block, sizeof(block));
    }
    wav_close();
    std::vector<uint8_t> wav = read_host_file(path);
    ASSERT_EQ(wav.size(), 44u + 3 * kSlabBlock);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 16), std::string("RIFF\x24\x18\0\0WAVEfmt ", 16));
    struct field {
        size_t offset;
        uint32_t value;
    };
    const field fields[] = {{4, 6180}, {16, 16}, {24, 8000}, {28, 32000}, {40, 6144}};
    for (const field &f : fields) {
        EXPECT_EQ(u32_at(wav, f.offset), f.value) << "at offset " << f.offset;
    }
    EXPECT_EQ(wav[20] | wav[21] << 8, 1) << "PCM";
    EXPECT_EQ(wav[22] | wav[23] << 8, 2) << "channels";
    EXPECT_EQ(wav[32] | wav[33] << 8, 4) << "block align";
    EXPECT_EQ(wav[34] | wav[35] << 8, 16) << "bits per sample";
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(wav[44], 1);
    EXPECT_EQ(wav[44 + 2 * kSlabBlock], 3);
}

// The device plays signed samples; a WAV file keeps 8-bit ones unsigned.
TEST(WavCapture, EightBitSamplesAreWrittenUnsigned) {
    std::string path = device_test_path("unsigned.wav");
    wav_set_path(path.c_str());
    wav_open(8000, 2, 8);
    std::vector<uint8_t> block(600);  // more than one pass of the writer's chunk
    for (size_t i = 0; i < block.size(); i++) {
        block[i] = (uint8_t)(i * 37);
    }
    wav_append(block.data(), block.size());
    wav_close();
    std::vector<uint8_t> wav = read_host_file(path);
    ASSERT_EQ(wav.size(), 44u + block.size());
    EXPECT_EQ(u32_at(wav, 40), block.size());
    for (size_t i = 0; i < block.size(); i++) {
        ASSERT_EQ(wav[44 + i], (uint8_t)(block[i] ^ 0x80)) << "byte " << i;
    }
}

} // namespace
