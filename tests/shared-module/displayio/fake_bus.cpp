// The recording display bus and the faked hardware of the displays.
#include "tests/shared-module/displayio/fake_bus.h"

#include <cstdio>

#include "py/objtype.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/fourwire/FourWire.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/pwmio/PWMOut.h"
#include "shared-module/displayio/display_core.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/serial.h"

// Plays the display bus and board for the display core, so tests can check the bytes sent, the
// waits asked for and what happens while the bus is held. The core reaches it as a FourWire
// object: two counters decide whether a transaction is granted, sends are appended to a list, and
// fake_sends_text turns that list into a string to compare. All of this state is global, so a test
// needs fake_bus_clear before it reads the logs. The I2C bus and PWM are refused.
fake_bus_t fake_bus;
std::vector<fake_send_t> fake_sends;
std::vector<uint32_t> fake_delays_ms;
int fake_transactions_left = -1;
int fake_refusals = -1;
int fake_resets;
int fake_ticks_enabled;

// Leaves a bus that grants every transaction, with empty logs. fake_ticks_enabled is not reset
// here, so its count carries on between tests.
void fake_bus_clear(void) {
    fake_console_group();
    fake_bus.base.type = &fourwire_fourwire_type;
    fake_sends.clear();
    fake_delays_ms.clear();
    fake_transactions_left = -1;
    fake_refusals = -1;
    fake_resets = 0;
}

ql_obj_t fake_bus_obj(void) {
    fake_bus.base.type = &fourwire_fourwire_type;
    return QL_OBJ_FROM_PTR(&fake_bus);
}

std::string fake_sends_text(size_t first, size_t count) {
    std::string text;
    // Testing i - first rather than first + count keeps the default count of SIZE_MAX from
    // wrapping round. With four sends, first 1 and count 2 give sends 1 and 2; a first past the
    // end gives an empty string.
    for (size_t i = first; i < fake_sends.size() && i - first < count; i++) {
        const fake_send_t &send = fake_sends[i];
        if (!text.empty()) {
            text += "|";
        }
        text += send.byte_type == DISPLAY_COMMAND ? "C" : "D";
        if (send.chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
            text += "t";
        }
        for (uint8_t byte : send.bytes) {
            char hex[4];
            snprintf(hex, sizeof(hex), " %02x", byte);
            text += hex;
        }
    }
    return text;
}

// The FourWire operations the core binds to.
QL_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, QL_QSTR_FourWire, QL_TYPE_FLAG_NONE);
bool common_hal_fourwire_fourwire_reset(ql_obj_t) {
    fake_resets++;
    return true;
}
bool common_hal_fourwire_fourwire_bus_free(ql_obj_t) {
    // Asking uses up neither counter. The answer stays false while refusals run down, until a
    // granted begin_transaction sets the counter to -1.
    return fake_transactions_left != 0;
}
bool common_hal_fourwire_fourwire_begin_transaction(ql_obj_t) {
    if (fake_transactions_left == 0) {
        // With 1 transaction left and 2 refusals, four calls give true, false, false, true. The
        // fourth finds both counters at 0 and sets the first to -1, so later calls are granted
        // too.
        if (fake_refusals == 0) {
            fake_transactions_left = -1;
            return true;
        }
        if (fake_refusals > 0) {
            fake_refusals--;
        }
        return false;
    }
    if (fake_transactions_left > 0) {
        fake_transactions_left--;
    }
    return true;
}
void common_hal_fourwire_fourwire_send(ql_obj_t, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t data_length) {
    // The bytes are copied, so the record stays right if the caller reuses its buffer.
    fake_sends.push_back({byte_type, chip_select, std::vector<uint8_t>(data, data + data_length)});
}
void common_hal_fourwire_fourwire_end_transaction(ql_obj_t) {}
void common_hal_fourwire_fourwire_collect_ptrs(ql_obj_t) {}
bool common_hal_fourwire_fourwire_deinited(ql_obj_t) {
    return false;
}

// No I2C display bus in these tests.
QL_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, QL_QSTR_I2CDisplayBus, QL_TYPE_FLAG_NONE);
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ql_obj_t) {
    return false;
}
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ql_obj_t) {
    return false;
}
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ql_obj_t) {
    return false;
}
void common_hal_i2cdisplaybus_i2cdisplaybus_send(ql_obj_t, display_byte_type_t, display_chip_select_behavior_t,
                                                 const uint8_t *, uint32_t) {}
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ql_obj_t) {}
void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(ql_obj_t) {}
bool common_hal_i2cdisplaybus_i2cdisplaybus_deinited(ql_obj_t) {
    return false;
}

// Pins: every pin is free, PWM is refused, digital pins keep their value.
QL_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, QL_QSTR_DigitalInOut, QL_TYPE_FLAG_NONE);
QL_DEFINE_CONST_OBJ_TYPE(pwmio_pwmout_type, QL_QSTR_PWMOut, QL_TYPE_FLAG_NONE);
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *) {
    return true;
}
pwmout_result_t common_hal_pwmio_pwmout_construct(pwmio_pwmout_obj_t *, const mcu_pin_obj_t *, uint16_t, uint32_t,
                                                  bool) {
    return PWMOUT_INVALID_PIN;
}
void common_hal_pwmio_pwmout_deinit(pwmio_pwmout_obj_t *) {}
void common_hal_pwmio_pwmout_set_duty_cycle(pwmio_pwmout_obj_t *, uint16_t) {}
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *,
                                                                  const mcu_pin_obj_t *) {
    return DIGITALINOUT_OK;
}
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *) {}
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *, bool) {}
// Reads give false whatever was set, since set_value stores nothing.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *) {
    return false;
}

// Waits are recorded, not waited.
void common_hal_time_delay_ms(uint32_t delay_ms) {
    fake_delays_ms.push_back(delay_ms);
}
// Unlike common_hal_time_delay_ms, this wait leaves no entry in fake_delays_ms.
void ql_hal_delay_ms(uint32_t) {}
void supervisor_enable_tick(void) {
    // Enables minus disables: a balanced pair brings the count back to where it was.
    fake_ticks_enabled++;
}
void supervisor_disable_tick(void) {
    fake_ticks_enabled--;
}
void supervisor_tick_hold_quiet(void) {
}
void display_stream_area_updated(displayio_display_core_t *, const displayio_area_t *) {}

// The console on the display is not part of these tests: its group is an
// empty one, made anew for each test's heap.
displayio_group_t brasswick_splash;
void fake_console_group(void) {
    // The empty value drops what the group held from an earlier test. It clears the type too, so
    // the type has to be set after it.
    brasswick_splash = {};
    brasswick_splash.base.type = &displayio_group_type;
    common_hal_displayio_group_construct(&brasswick_splash, 1, 0, 0);
}
// The displays run as a program's: no supervisor waits for a key.
bool vm_is_running(void) {
    return true;
}
uint32_t serial_bytes_available(void) {
    return 0;
}
void supervisor_start_terminal(uint16_t, uint16_t) {}
void supervisor_stop_terminal(void) {}
