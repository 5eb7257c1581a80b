// The software I2C and SPI waveforms: the buses run against a scripted pin
// model (pins are small ints; every line operation and wait is logged with
// the simulated time, and reads answer from a script), and the tests decode
// the log: the address byte a probe sends, which read bytes are
// acknowledged, the bit order and sampling point of SPI modes 0 and 1, and
// the half period a baud rate gives.
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "shared-module/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/bitbangio/I2C.h"
#include "shared-module/bitbangio/SPI.h"
#include "tests/core/core_fixture.h"

namespace {

struct line_event {
    uint64_t time;
    int pin;
    char what;  // 'W' write, 'R' read, 'I' switched to input, 'O' switched to output
    int level;
};

uint64_t now_us;
std::vector<line_event> events;
std::map<int, std::deque<int>> read_script;  // levels each pin's reads answer (then 1)

int pin_of(ql_obj_t obj) {
    return (int)QL_OBJ_SMALL_INT_VALUE(obj);
}

} // namespace

// The digital-pin protocol and the busy-wait, scripted.
ql_obj_t digitalinout_protocol_from_pin(ql_obj_t pin, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *out_owns_pin) {
    *out_owns_pin = false;
    return pin;
}
void digitalinout_deinit(ql_obj_t obj) {
}
digitalinout_result_t digitalinout_switch_to_input(ql_obj_t obj, digitalio_pull_t pull) {
    events.push_back({now_us, pin_of(obj), 'I', pull});
    return DIGITALINOUT_OK;
}
digitalinout_result_t digitalinout_switch_to_output(ql_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    events.push_back({now_us, pin_of(obj), 'O', value});
    return DIGITALINOUT_OK;
}
int digitalinout_set_value(ql_obj_t obj, bool value) {
    events.push_back({now_us, pin_of(obj), 'W', value});
    return 0;
}
int digitalinout_get_value(ql_obj_t obj, bool *value) {
    std::deque<int> &script = read_script[pin_of(obj)];
    int level = 1;
    if (!script.empty()) {
        level = script.front();
        script.pop_front();
    }
    *value = level != 0;
    events.push_back({now_us, pin_of(obj), 'R', level});
    return 0;
}
void common_hal_mcu_delay_us(uint32_t delay) {
    now_us += delay;
}
void brasswick_free_obj(ql_obj_t obj) {
}

namespace {

constexpr int SCL = 1, SDA = 2, CLOCK = 3, MOSI = 4, MISO = 5;

ql_obj_t pin(int number) {
    return QL_OBJ_NEW_SMALL_INT(number);
}

class WaveformTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        now_us = 0;
        events.clear();
        read_script.clear();
    }
};

// The SDA level written before each SCL release (writes to SCL, high)
// after the log position `from`: the bits the bus puts on the line, the
// acknowledge clocks included.
std::vector<int> sda_bits_at_clock(size_t from) {
    std::vector<int> bits;
    int sda = 1;
    for (size_t i = from; i < events.size(); i++) {
        const line_event &e = events[i];
        if (e.pin == SDA && (e.what == 'W' || e.what == 'O')) {
            sda = e.level;
        }
        if (e.pin == SCL && e.what == 'W' && e.level == 1) {
            bits.push_back(sda);
        }
    }
    return bits;
}

int byte_of(const std::vector<int> &bits, size_t at) {
    int value = 0;
    for (size_t i = 0; i < 8; i++) {
        value = (value << 1) | bits.at(at + i);
    }
    return value;
}

TEST_F(WaveformTest, ProbeSendsTheAddressShiftedAndReadsTheAcknowledge) {
    const struct {
        int address;
        int wire_byte;
        int ack_level;
        bool found;
    } cases[] = {
        {0x3C, 0x78, 0, true},
        {0x3C, 0x78, 1, false},
        {0x88, 0x10, 0, true},  // the address's low 7 bits
    };
    for (const auto &c : cases) {
        bitbangio_i2c_obj_t bus = {};
        shared_module_bitbangio_i2c_construct(&bus, pin(SCL), pin(SDA), 400000, 255);
        size_t from = events.size();
        // SCL reads high at once; SDA's only read is the acknowledge.
        read_script[SDA] = {c.ack_level};
        EXPECT_EQ(c.found, shared_module_bitbangio_i2c_probe(&bus, (uint8_t)c.address)) << c.address;
        std::vector<int> bits = sda_bits_at_clock(from);
        // The start condition's SCL release comes first, then 8 address bits.
        ASSERT_GE(bits.size(), 10u);
        EXPECT_EQ(c.wire_byte, byte_of(bits, 1)) << c.address;
    }
}

TEST_F(WaveformTest, ReadAcknowledgesEveryByteButTheLast) {
    bitbangio_i2c_obj_t bus = {};
    shared_module_bitbangio_i2c_construct(&bus, pin(SCL), pin(SDA), 100000, 255);
    EXPECT_EQ(5u, bus.us_delay);
    size_t from = events.size();
    // The address is acknowledged; the three bytes read 0xA5, 0x00, 0xFF.
    std::deque<int> script = {0};
    for (int byte : {0xA5, 0x00, 0xFF}) {
        for (int bit = 7; bit >= 0; bit--) {
            script.push_back((byte >> bit) & 1);
        }
    }
    read_script[SDA] = script;
    uint8_t data[3];
    ASSERT_EQ(0, shared_module_bitbangio_i2c_read(&bus, 0x50, data, 3));
    EXPECT_EQ(0xA5, data[0]);
    EXPECT_EQ(0x00, data[1]);
    EXPECT_EQ(0xFF, data[2]);
    // SDA as the bus drives it at each clock: start, the address byte with
    // the read bit, its acknowledge clock, then per byte 8 clocks (the bus
    // released) and the acknowledge clock.
    std::vector<int> bits = sda_bits_at_clock(from);
    EXPECT_EQ(0xA1, byte_of(bits, 1));
    std::vector<int> acks;
    for (int i = 0; i < 3; i++) {
        acks.push_back(bits.at(10 + 9 * i + 8));
    }
    EXPECT_EQ((std::vector<int>{0, 0, 1}), acks);
}

TEST_F(WaveformTest, UnacknowledgedAddressAndDataGiveTheirStatus) {
    bitbangio_i2c_obj_t bus = {};
    shared_module_bitbangio_i2c_construct(&bus, pin(SCL), pin(SDA), 400000, 255);
    const uint8_t data[2] = {1, 2};
    read_script[SDA] = {1};
    EXPECT_EQ(19, shared_module_bitbangio_i2c_write(&bus, 0x50, data, 2, true));
    read_script[SDA] = {0, 0, 1};
    EXPECT_EQ(5, shared_module_bitbangio_i2c_write(&bus, 0x50, data, 2, true));
    read_script[SDA] = {0, 0, 0};
    EXPECT_EQ(0, shared_module_bitbangio_i2c_write(&bus, 0x50, data, 2, true));
}

TEST_F(WaveformTest, ClockHeldLowBeyondTheTimeoutRaises) {
    bitbangio_i2c_obj_t bus = {};
    shared_module_bitbangio_i2c_construct(&bus, pin(SCL), pin(SDA), 400000, 255);
    read_script[SCL] = std::deque<int>(255, 0);
    ql_obj_t exc = catch_exception([&] { shared_module_bitbangio_i2c_probe(&bus, 0x50); });
    ASSERT_NE(QL_OBJ_NULL, exc);
    EXPECT_EQ("TimeoutError: timeout too long\n", exception_text(exc));
    // 254 low reads pass: the 255th poll finds the clock released.
    read_script[SCL] = std::deque<int>(254, 0);
    read_script[SDA] = {0};
    EXPECT_TRUE(shared_module_bitbangio_i2c_probe(&bus, 0x50));
}

// One bit of SPI as the log shows it: "M" MOSI set, "D" a wait, "C1"/"C0"
// clock active/idle, "S" MISO sampled.
std::string spi_bit_pattern(size_t from, int polarity) {
    std::string out;
    uint64_t last = events.at(from).time;
    for (size_t i = from; i < events.size() && out.size() < 16; i++) {
        const line_event &e = events[i];
        if (e.time != last) {
            out += "D ";
            last = e.time;
        }
        if (e.pin == MOSI && e.what == 'W') {
            out += "M ";
        } else if (e.pin == CLOCK && e.what == 'W') {
            out += (e.level != polarity) ? "C1 " : "C0 ";
        } else if (e.pin == MISO && e.what == 'R') {
            out += "S ";
        }
    }
    return out;
}

TEST_F(WaveformTest, SpiModesSampleOnTheirEdgeMostSignificantBitFirst) {
    const struct {
        int polarity, phase;
        const char *first_bit;
    } modes[] = {
        {0, 0, "M D C1 S D C0 "},
        {0, 1, "M C1 D S C0 D "},
        {1, 0, "M D C1 S D C0 "},
    };
    for (const auto &mode : modes) {
        events.clear();
        bitbangio_spi_obj_t bus = {};
        shared_module_bitbangio_spi_construct(&bus, pin(CLOCK), pin(MOSI), pin(MISO));
        shared_module_bitbangio_spi_configure(&bus, 500000, (uint8_t)mode.polarity, (uint8_t)mode.phase, 8);
        std::deque<int> miso;
        for (int bit = 7; bit >= 0; bit--) {
            miso.push_back((0x96 >> bit) & 1);
        }
        read_script[MISO] = miso;
        size_t from = events.size();
        const uint8_t out[1] = {0xC3};
        uint8_t in[1];
        ASSERT_TRUE(shared_module_bitbangio_spi_transfer(&bus, out, in, 1));
        EXPECT_EQ(0x96, in[0]) << mode.phase;
        EXPECT_EQ(mode.first_bit, spi_bit_pattern(from, mode.polarity).substr(0, strlen(mode.first_bit)))
            << "polarity " << mode.polarity << " phase " << mode.phase;
        int sent = 0;
        for (size_t i = from; i < events.size(); i++) {
            if (events[i].pin == MOSI && events[i].what == 'W') {
                sent = (sent << 1) | events[i].level;
            }
        }
        EXPECT_EQ(0xC3, sent);
    }
}

TEST_F(WaveformTest, HalfPeriodFollowsTheBaudRate) {
    const struct {
        uint32_t baudrate, half_us;
    } rates[] = {{300000, 2}, {1000000, 1}, {100000, 5}, {1, 500000}};
    for (const auto &rate : rates) {
        bitbangio_spi_obj_t bus = {};
        shared_module_bitbangio_spi_construct(&bus, pin(CLOCK), pin(MOSI), ql_const_none);
        shared_module_bitbangio_spi_configure(&bus, rate.baudrate, 0, 0, 8);
        const uint8_t out[1] = {0};
        uint64_t start = now_us;
        ASSERT_TRUE(shared_module_bitbangio_spi_write(&bus, out, 1));
        EXPECT_EQ(16 * rate.half_us, now_us - start) << rate.baudrate;
    }
    const struct {
        uint32_t frequency, delay_us;
    } i2c_rates[] = {{400000, 1}, {100000, 5}, {1000000, 1}};
    for (const auto &rate : i2c_rates) {
        bitbangio_i2c_obj_t bus = {};
        shared_module_bitbangio_i2c_construct(&bus, pin(SCL), pin(SDA), rate.frequency, 255);
        EXPECT_EQ(rate.delay_us, bus.us_delay) << rate.frequency;
    }
}

TEST_F(WaveformTest, PolarityChangeMovesTheIdleClockOnce) {
    bitbangio_spi_obj_t bus = {};
    shared_module_bitbangio_spi_construct(&bus, pin(CLOCK), pin(MOSI), ql_const_none);
    size_t from = events.size();
    shared_module_bitbangio_spi_configure(&bus, 100000, 1, 0, 8);
    shared_module_bitbangio_spi_configure(&bus, 100000, 1, 0, 8);
    ASSERT_EQ(from + 1, events.size());
    EXPECT_EQ('O', events[from].what);
    EXPECT_EQ(1, events[from].level);
}

} // namespace
