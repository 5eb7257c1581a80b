// The SD card driver's protocol against the card model: the driver's bus
// operations are routed byte by byte to a model card over a temporary
// image, and every byte the host sends with the card selected is logged.
// The waits run on the host's clock, so a fault costs its time-out.  The tests
// read the log: the CMD0 and CMD8 frames, one CMD25 for consecutive writes
// and the stop token before the next command, block and byte addresses,
// the capacity from either CSD layout, and the faults the driver must
// survive: a data response that never comes, a card that keeps answering
// after CMD12, and an exception in the middle of an operation.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/drivers/sdcard_model.h"
#include "py/translate.h"
#include "shared-module/digitalio/DigitalInOutProtocol.h"
#include "shared-module/sdcardio/SDCard.h"
#include "tests/core/core_fixture.h"

namespace {

sd_card_model card;
bool selected;    // the chip-select line is low
bool bus_locked;
uint64_t clocked;  // bytes clocked since the start
std::vector<uint8_t> sent;  // what the host sent with the card selected
// Faults: the card falls silent once this many bytes were sent to it; it
// answers this byte after any CMD12; an exception at this sent byte.
size_t silent_after = SIZE_MAX;
int after_cmd12 = -1;
size_t raise_at = SIZE_MAX;
bool saw_cmd12;

uint8_t exchange(uint8_t out) {
    clocked++;
    if (!selected) {
        return 0xFF;
    }
    sent.push_back(out);
    uint8_t answer = sd_card_model_exchange(&card, out);
    size_t n = sent.size();
    if (n >= 6 && sent[n - 6] == 0x4C) {
        saw_cmd12 = true;
    }
    if (sent.size() > silent_after) {
        return 0xFF;
    }
    if (saw_cmd12 && after_cmd12 >= 0) {
        return (uint8_t)after_cmd12;
    }
    return answer;
}

// A transfer ends before a pending exception is raised, as the bus does.
void maybe_interrupt(void) {
    if (sent.size() >= raise_at) {
        raise_at = SIZE_MAX;
        ql_raise_msg(&ql_type_KeyboardInterrupt, nullptr);
    }
}

} // namespace

// The driver's bus, chip select, clock and interpreter state.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    if (bus_locked) {
        return false;
    }
    bus_locked = true;
    return true;
}
void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    bus_locked = false;
}
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) {
    return false;
}
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    return true;
}
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        exchange(data[i]);
    }
    maybe_interrupt();
    return true;
}
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    for (size_t i = 0; i < len; i++) {
        data[i] = exchange(write_value);
    }
    maybe_interrupt();
    return true;
}
ql_obj_t digitalinout_protocol_from_pin(ql_obj_t pin, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *out_owns_pin) {
    *out_owns_pin = false;
    return pin;
}
void digitalinout_deinit(ql_obj_t obj) {
}
digitalinout_result_t digitalinout_switch_to_output(ql_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    selected = !value;
    return DIGITALINOUT_OK;
}
int digitalinout_set_value(ql_obj_t obj, bool value) {
    selected = !value;
    return 0;
}
void brasswick_free_obj(ql_obj_t obj) {
}
void ql_hal_delay_ms(uint32_t delay_ms) {
    clocked += 32 * (uint64_t)delay_ms;
}
bool vm_is_running(void) {
    return true;
}
// No volume is mounted over the cards here.
void fat_vfs_device_ends(ql_obj_t device) {
}

namespace {

busio_spi_obj_t bus;
sdcardio_sdcard_obj_t sd;  // static: below the handle limit, as objects are

class SdProtocolTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        char path[] = "/tmp/sdcard-protocol-XXXXXX";
        fd = mkstemp(path);
        unlink(path);
        ASSERT_EQ(0, ftruncate(fd, 2048 * 512));
        selected = bus_locked = saw_cmd12 = false;
        clocked = 0;
        sent.clear();
        silent_after = raise_at = SIZE_MAX;
        after_cmd12 = -1;
    }
    void TearDown() override {
        close(fd);
        CoreTest::TearDown();
    }
    // A card of `kind` brought up by the driver: the error message or "".
    std::string start(sd_card_kind kind, const uint8_t *csd = nullptr) {
        sd_card_model_init(&card, fd, 2048, kind);
        if (csd != nullptr) {
            memcpy(card.csd, csd, 16);
        }
        memset(&sd, 0, sizeof(sd));
        ql_rom_error_text_t error = sdcardio_sdcard_construct(&sd, &bus, QL_OBJ_NEW_SMALL_INT(10), 8000000, false);
        if (error == nullptr) {
            return "";
        }
        char text[80];
        return decompress(error, text);
    }
    int read(uint32_t start_block, uint32_t count, uint8_t *data) {
        return (int)sdcardio_sdcard_readblocks(QL_OBJ_FROM_PTR(&sd), data, start_block, count);
    }
    int write(uint32_t start_block, uint32_t count, uint8_t *data) {
        return (int)sdcardio_sdcard_writeblocks(QL_OBJ_FROM_PTR(&sd), data, start_block, count);
    }
    int fd;
};

// Where `bytes` occurs in the log from `from` on, or -1.
long find(const std::vector<uint8_t> &bytes, size_t from = 0) {
    for (size_t i = from; i + bytes.size() <= sent.size(); i++) {
        if (std::equal(bytes.begin(), bytes.end(), sent.begin() + (long)i)) {
            return (long)i;
        }
    }
    return -1;
}

size_t count_command(uint8_t index, size_t from = 0) {
    size_t n = 0;
    for (long at = find({(uint8_t)(0x40 | index)}, from); at >= 0; at = find({(uint8_t)(0x40 | index)}, at + 1)) {
        n++;
    }
    return n;
}

TEST_F(SdProtocolTest, InitialisationSendsTheFramesWithTheirCrc) {
    ASSERT_EQ("", start(SD_CARD_HIGH_CAPACITY));
    // After the one byte of the ready wait.
    EXPECT_EQ(1, find({0x40, 0x00, 0x00, 0x00, 0x00, 0x95}));
    EXPECT_GT(find({0x48, 0x00, 0x00, 0x01, 0xAA, 0x87}), 0);
    EXPECT_EQ(2048u, sd.sectors);
    EXPECT_EQ(1, sd.cdv);
    EXPECT_EQ(8000000, sd.baudrate);
    EXPECT_FALSE(selected);
    EXPECT_FALSE(bus_locked);
}

TEST_F(SdProtocolTest, CapacityFromEitherCsdLayout) {
    // High capacity: C_SIZE 15159.
    uint8_t v2[16] = {0x40, 0x0E, 0x00, 0x32, 0x5B, 0x59, 0x00, 0x00, 0x3B, 0x37, 0x7F, 0x80, 0x0A, 0x40, 0x00, 0x01};
    ASSERT_EQ("", start(SD_CARD_HIGH_CAPACITY, v2));
    EXPECT_EQ(15523840u, sd.sectors);
    // Standard capacity: READ_BL_LEN 9, C_SIZE 4095, C_SIZE_MULT 7.
    uint8_t v1[16] = {0x00, 0x0E, 0x00, 0x32, 0x5B, 0x59, 0x03, 0xFF, 0xC0, 0x03, 0x80, 0x80, 0x0A, 0x40, 0x00, 0x01};
    ASSERT_EQ("", start(SD_CARD_V1_STANDARD, v1));
    EXPECT_EQ(2097152u, sd.sectors);
    EXPECT_EQ(512, sd.cdv);
    uint8_t v3[16] = {0x80};
    EXPECT_EQ("SD card CSD format not supported", start(SD_CARD_HIGH_CAPACITY, v3));
}

TEST_F(SdProtocolTest, BlockAndByteAddresses) {
    uint8_t block[512];
    ASSERT_EQ("", start(SD_CARD_HIGH_CAPACITY));
    ASSERT_EQ(0, read(10, 1, block));
    EXPECT_GE(find({0x51, 0x00, 0x00, 0x00, 0x0A}), 0);
    ASSERT_EQ("", start(SD_CARD_V1_STANDARD));
    size_t from = sent.size();
    ASSERT_EQ(0, read(10, 1, block));
    EXPECT_GE(find({0x51, 0x00, 0x00, 0x14, 0x00}, from), 0);  // 5120
}

TEST_F(SdProtocolTest, ConsecutiveWritesShareOneCmd25UntilAnotherCommand) {
    ASSERT_EQ("", start(SD_CARD_HIGH_CAPACITY));
    uint8_t data[3][512];
    for (int i = 0; i < 3; i++) {
        memset(data[i], 0x11 * (i + 1), 512);
    }
    size_t from = sent.size();
    ASSERT_EQ(0, write(7, 1, data[0]));
    ASSERT_EQ(0, write(8, 1, data[1]));
    EXPECT_EQ(1u, count_command(25, from));
    EXPECT_TRUE(sd.in_cmd25);
    size_t before_read = sent.size();
    uint8_t back[2][512];
    ASSERT_EQ(0, read(7, 2, back[0]));
    long stop = find({0xFD}, before_read);
    long cmd18 = find({0x52}, before_read);
    ASSERT_GE(stop, 0);
    EXPECT_LT(stop, cmd18);
    EXPECT_EQ(0, memcmp(back, data, sizeof(back)));
    // A write elsewhere closes the open one and starts anew.
    from = sent.size();
    ASSERT_EQ(0, write(7, 1, data[2]));
    ASSERT_EQ(0, write(9, 1, data[2]));
    EXPECT_EQ(2u, count_command(25, from));
    EXPECT_GE(find({0xFD}, from), 0);
    ASSERT_EQ(0, common_hal_sdcardio_sdcard_sync(&sd));
    EXPECT_FALSE(sd.in_cmd25);
}

TEST_F(SdProtocolTest, AMissingDataResponseFailsTheWrite) {
    ASSERT_EQ("", start(SD_CARD_HIGH_CAPACITY));
    uint8_t data[512] = {1};
    silent_after = sent.size() + 100;  // the card goes quiet inside the block
    EXPECT_EQ(-EIO, write(3, 1, data));
    EXPECT_FALSE(bus_locked);
    EXPECT_FALSE(selected);
}

TEST_F(SdProtocolTest, TheStopResponseWaitIsBounded) {
    ASSERT_EQ("", start(SD_CARD_HIGH_CAPACITY));
    uint8_t data[2][512];
    after_cmd12 = 0x01;  // never 0, never bit 7
    EXPECT_EQ(-EIO, read(0, 2, data[0]));
    EXPECT_FALSE(bus_locked);
}

TEST_F(SdProtocolTest, AnExceptionMidOperationDeselectsUnlocksAndTheNextOperationWorks) {
    ASSERT_EQ("", start(SD_CARD_HIGH_CAPACITY));
    uint8_t data[4][512], back[4][512];
    for (int i = 0; i < 4; i++) {
        memset(data[i], 0xA0 + i, 512);
    }
    // Interruptions at points throughout a four-block write and read.
    for (size_t offset : {3u, 8u, 20u, 600u, 1100u, 1700u, 2100u}) {
        for (bool writing : {true, false}) {
            raise_at = sent.size() + offset;
            ql_obj_t exc = catch_exception([&] { writing ? write(20, 4, data[0]) : read(20, 4, back[0]); });
            raise_at = SIZE_MAX;
            EXPECT_FALSE(selected) << offset;
            EXPECT_FALSE(bus_locked) << offset;
            if (exc == QL_OBJ_NULL) {
                continue;  // the operation ended before that byte
            }
            ASSERT_EQ(0, write(20, 4, data[0])) << "writing " << writing << " offset " << offset;
            memset(back, 0, sizeof(back));
            ASSERT_EQ(0, read(20, 4, back[0])) << "writing " << writing << " offset " << offset;
            EXPECT_EQ(0, memcmp(back, data, sizeof(back))) << offset;
        }
    }
}

TEST_F(SdProtocolTest, NoCardAnswers) {
    silent_after = 0;
    EXPECT_EQ("no SD card", start(SD_CARD_HIGH_CAPACITY));
    EXPECT_FALSE(bus_locked);
    EXPECT_TRUE(sdcardio_sdcard_deinited(&sd));
}

} // namespace
