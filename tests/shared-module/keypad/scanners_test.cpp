// The scan orders of KeyMatrix, ShiftRegisterKeys and DemuxKeyMatrix against
// a scripted wiring of the pins: a pressed matrix key connects its row (or
// demultiplexer output) to its column, and shift registers capture their
// keys at the latch and shift one bit per rising clock edge.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/keypad/EventQueue.h"
#include "shared-bindings/keypad/scanners.h"
#include "shared-bindings/keypad_demux/DemuxKeyMatrix.h"
#include "tests/core/core_fixture.h"

namespace {

// The wiring: every line's configuration as the scanner left it.
struct line_t {
    // A line counts as taken from construct until deinit; `value` is the level last written, and
    // it decides what is read only while `output` is set.
    bool claimed, output, value;
    digitalio_pull_t pull;
};
line_t lines[32];
// With a demultiplexer the first number is one of its outputs, not a line, so it may equal the
// number of an unrelated line.
std::set<std::pair<int, int>> pressed;  // (row line, column line) connected
// While the first line is -1, read_line treats the wiring as a plain matrix; otherwise the address
// lines are consecutive, lowest bit first.
int demux_first_line = -1, demux_bits = 0;  // address lines of a demultiplexer
// No line has the number -1, so set_value shifts and latches nothing until a test assigns these.
int clock_line = -1, latch_line = -1;
std::vector<std::vector<bool>> registers;  // per data line index: the keys, in shift order
std::vector<int> data_lines;
// Shares its index with data_lines and registers, so a test must give all three the same length.
std::vector<size_t> shift_position;

int line_of(const digitalio_digitalinout_obj_t *self) {
    return self->number;
}

// The demultiplexer drives its selected output low, the others high.
bool demux_output_level(int output) {
    int address = 0;
    for (int bit = 0; bit < demux_bits; bit++) {
        address |= (lines[demux_first_line + bit].value ? 1 : 0) << bit;
    }
    return output != address;
}

bool read_line(int line) {
    for (size_t i = 0; i < data_lines.size(); i++) {
        if (data_lines[i] == line) {
            // The bounds check comes first because the clock advances every register alike: a
            // 4-key register reads as false from position 4 on.
            return shift_position[i] < registers[i].size() && registers[i][shift_position[i]];
        }
    }
    for (const auto &[row, column] : pressed) {
        // A row that is an input drives nothing, so the search goes on and the column may end at
        // its pull.
        if (column == line && demux_first_line < 0 && lines[row].output) {
            return lines[row].value;
        }
        if (column == line && demux_first_line >= 0) {
            return demux_output_level(row);  // `row` is the demultiplexer output here
        }
    }
    // Nothing drives the line here: a pull-up reads high, a pull-down or no pull low.
    return lines[line].pull == PULL_UP;
}

}  // namespace

// Stand-ins for the types of the bindings, which the scans never look at.
const ql_obj_type_t digitalio_digitalinout_type = {{&ql_type_type}, QL_TYPE_FLAG_NONE, QL_QSTR_object};
const ql_obj_type_t mcu_pin_type = {{&ql_type_type}, QL_TYPE_FLAG_NONE, QL_QSTR_object};
const ql_obj_type_t keypad_keymatrix_type = {{&ql_type_type}, QL_TYPE_FLAG_NONE, QL_QSTR_object};
const ql_obj_type_t keypad_shiftregisterkeys_type = {{&ql_type_type}, QL_TYPE_FLAG_NONE, QL_QSTR_object};
const ql_obj_type_t keypad_demux_demuxkeymatrix_type = {{&ql_type_type}, QL_TYPE_FLAG_NONE, QL_QSTR_object};

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    // Tested before anything is stored, so a refused claim leaves both the object and the line's
    // state as they were.
    if (lines[pin->package_pin].claimed) {
        return DIGITALINOUT_PIN_BUSY;
    }
    self->pin = pin;
    self->number = (uint8_t)pin->package_pin;
    // A new claim is an input at low with no pull. Because the stored level is low, a first write
    // of high counts as a rising edge.
    lines[self->number] = line_t{true, false, false, PULL_NONE};
    return DIGITALINOUT_OK;
}
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    // Just the claim is dropped; direction, level and pull keep their last state for a test to
    // inspect.
    lines[self->number].claimed = false;
    self->pin = nullptr;
}
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    lines[line_of(self)].output = false;
    lines[line_of(self)].pull = pull;
    return DIGITALINOUT_OK;
}
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value, digitalio_drive_mode_t) {
    lines[line_of(self)].output = true;
    // Going through set_value means that turning a line into an output can itself clock or latch
    // the registers.
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int line = line_of(self);
    // Has to be worked out before the new level is stored; writing high twice in a row gives one
    // edge.
    bool rising = !lines[line].value && value;
    lines[line].value = value;
    if (line == clock_line && rising) {
        for (size_t &position : shift_position) {
            position++;
        }
    }
    if (line == latch_line && !value) {  // captured with the latch low: start over
        for (size_t &position : shift_position) {
            position = 0;
        }
    }
}
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    int line = line_of(self);
    return lines[line].output ? lines[line].value : read_line(line);
}
void common_hal_mcu_delay_us(uint32_t) {
}
// The count is static and SetUp does not reset it, so time keeps rising from one test to the next.
// `subticks` is left unwritten.
uint64_t port_get_raw_ticks(uint8_t *subticks) {
    static uint64_t ticks;
    return ticks += 100;  // every scan is due
}
// No tick interrupt is needed, since events() calls keypad_tick itself.
void supervisor_enable_tick(void) {
}
void supervisor_disable_tick(void) {
}

namespace {

// Element n has package pin n, so it is claimed as lines[n].
mcu_pin_obj_t board_pins[32];

class KeypadScannerTest : public CoreTest {
protected:
    // Two tests call this again on each pass of their loops, so it must be repeatable without a
    // TearDown in between.
    void SetUp() override {
        CoreTest::SetUp();
        QL_STATE_VM(keypad_scanners_linked_list) = QL_OBJ_NULL;
        for (int i = 0; i < 32; i++) {
            board_pins[i] = mcu_pin_obj_t{{&mcu_pin_type}, (uint16_t)i};
            lines[i] = line_t{};
        }
        pressed.clear();
        // demux_bits can keep its old value because it is read only when this is not -1.
        demux_first_line = -1;
        clock_line = latch_line = -1;
        registers.clear();
        data_lines.clear();
        shift_position.clear();
    }

    std::vector<const mcu_pin_obj_t *> pins(std::initializer_list<int> numbers) {
        std::vector<const mcu_pin_obj_t *> out;
        for (int n : numbers) {
            out.push_back(&board_pins[n]);
        }
        return out;
    }

    // Runs one scan and drains the queue, so the text holds what changed since the previous call,
    // in queue order.
    std::string events(keypad_scanner_obj_t *scanner) {
        keypad_tick();
        std::string out;
        ql_obj_t event;
        while ((event = common_hal_keypad_eventqueue_get(scanner->events)) != ql_const_none) {
            // Cuts the fixed 19-character start of the printed event; substr would throw if the
            // text were shorter than that.
            out += print_to_string(event, PRINT_STR).substr(19) + " ";  // "N pressed>" and so on
        }
        return out;
    }
};

TEST_F(KeypadScannerTest, KeyMatrixFindsTheKeyConnectingRowAndColumn) {
    for (bool to_anodes : {true, false}) {
        SetUp();
        keypad_keymatrix_obj_t *m = ql_obj_malloc<keypad_keymatrix_obj_t>(&keypad_keymatrix_type);
        auto rows = pins({1, 2, 3});
        auto columns = pins({10, 11});
        common_hal_keypad_keymatrix_construct(m, 3, rows.data(), 2, columns.data(), to_anodes, 0.0f, 64, 1);
        // The pull is what an unconnected column reads, so a key can show only if its row is
        // driven to the opposite level.
        EXPECT_EQ(lines[10].pull, to_anodes ? PULL_UP : PULL_DOWN);
        pressed.insert({2, 11});  // row 1, column 1: key 3
        EXPECT_EQ(events(&m->base), "3 pressed> ") << "columns_to_anodes " << to_anodes;
        pressed.clear();
        pressed.insert({3, 10});  // row 2, column 0: key 4
        // Both changes fall into one scan and are reported by rising key number: row * 2 + column
        // gives 3, then 4.
        EXPECT_EQ(events(&m->base), "3 released> 4 pressed> ");
        EXPECT_FALSE(lines[1].output) << "rows go back to inputs";
        common_hal_keypad_keymatrix_deinit(m);
        EXPECT_FALSE(lines[10].claimed);
    }
}

TEST_F(KeypadScannerTest, ShiftRegisterKeysNumbersKeysPerDataPinInShiftOrder) {
    clock_line = 1;
    latch_line = 2;
    data_lines = {3, 4};
    registers = {std::vector<bool>(8, false), std::vector<bool>(4, false)};
    shift_position = {0, 0};
    keypad_shiftregisterkeys_obj_t *s = ql_obj_malloc<keypad_shiftregisterkeys_obj_t>(&keypad_shiftregisterkeys_type);
    auto data = pins({3, 4});
    size_t counts[] = {8, 4};
    common_hal_keypad_shiftregisterkeys_construct(s, &board_pins[1], 2, data.data(), &board_pins[2], false, 2, counts,
                                                  true, 0.0f, 64, 1);
    EXPECT_EQ(common_hal_keypad_generic_get_key_count(&s->base), 12u);
    registers[0][0] = true;  // first bit, read before any clock pulse
    registers[0][7] = true;
    registers[1][2] = true;  // the second pin's third key: 8 + 2
    // The order shows that both data pins are read at each shift position: position 0 gives key 0,
    // position 2 key 8 + 2, position 7 key 7.
    EXPECT_EQ(events(&s->base), "0 pressed> 10 pressed> 7 pressed> ");
    EXPECT_TRUE(lines[2].value) << "the latch ends at the other level";
    common_hal_keypad_shiftregisterkeys_deinit(s);
}

TEST_F(KeypadScannerTest, DemuxKeyMatrixAddressesEachRowAndTransposes) {
    for (bool transpose : {false, true}) {
        SetUp();
        // Has to follow SetUp, which puts it back to -1.
        demux_first_line = 1;
        demux_bits = 3;
        keypad_demux_demuxkeymatrix_obj_t *d =
            ql_obj_malloc<keypad_demux_demuxkeymatrix_obj_t>(&keypad_demux_demuxkeymatrix_type);
        auto addr = pins({1, 2, 3});
        auto columns = pins({10, 11});
        common_hal_keypad_demux_demuxkeymatrix_construct(d, 3, addr.data(), 2, columns.data(), true, transpose, 0.0f,
                                                         64, 1, true);
        pressed.insert({5, 11});  // demultiplexer output 5, column pin 1
        // Three address lines make 8 rows. Plain numbering gives 5 * 2 + 1 = 11, transposed 1 * 8
        // + 5 = 13.
        EXPECT_EQ(events(&d->base), transpose ? "13 pressed> " : "11 pressed> ");
        // The last of the 8 addresses is 7, which has all three bits set.
        EXPECT_TRUE(lines[1].value && lines[2].value && lines[3].value) << "left at the last address";
        common_hal_keypad_demux_demuxkeymatrix_deinit(d);
    }
}

TEST_F(KeypadScannerTest, RefusedClaimReleasesThePinsAlreadyTaken) {
    // Taken by hand, with no object behind it. It is the last pin passed in, so the claims on the
    // other pins may already have succeeded.
    lines[11].claimed = true;
    keypad_keymatrix_obj_t *m = ql_obj_malloc<keypad_keymatrix_obj_t>(&keypad_keymatrix_type);
    auto rows = pins({1, 2});
    auto columns = pins({10, 11});
    ql_obj_t exc = catch_exception(
        [&] { common_hal_keypad_keymatrix_construct(m, 2, rows.data(), 2, columns.data(), true, 0.0f, 64, 1); });
    ASSERT_NE(exc, QL_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "ValueError: Pin in use\n");
    EXPECT_FALSE(lines[1].claimed || lines[2].claimed || lines[10].claimed);
    EXPECT_EQ(QL_STATE_VM(keypad_scanners_linked_list), QL_OBJ_NULL) << "never registered";
}

}  // namespace
