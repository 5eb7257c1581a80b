// The software I2C bus: open-drain lines released high and pulled low,
// the clock released with clock stretching (see I2C.h).
#include "shared-module/bitbangio/I2C.h"

#include <cerrno>

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/digitalio/pins.h"

namespace {

// Bit-bangs an I2C controller by changing two open-drain lines with timed pauses. Construction
// claims both pins and sends a stop; probe, write and read then each make a start condition, send
// the address through write_byte and handle the data. Each byte ends with SCL low, which lets the
// next byte, a stop or a repeated start follow directly. Every release of SCL goes through
// scl_release, so a stretched clock can end a transfer with TimeoutError. The lock is a plain flag
// that the transfers do not test.
bool set_line(ql_obj_t line, bool level) {
    return digitalinout_set_value(line, level) == 0;
}

bool sda_low(bitbangio_i2c_obj_t *self) {
    return set_line(self->sda, false);
}

bool sda_release(bitbangio_i2c_obj_t *self) {
    return set_line(self->sda, true);
}

bool scl_low(bitbangio_i2c_obj_t *self) {
    return set_line(self->scl, false);
}

void delay(bitbangio_i2c_obj_t *self) {
    common_hal_mcu_delay_us(self->us_delay);
}

// Releases SCL and waits, one poll a microsecond, until no device holds it
// low any more.  TimeoutError once `us_timeout` polls have passed; SCL is
// released (an open-drain output driven high) either way.
bool scl_release(bitbangio_i2c_obj_t *self) {
    if (!set_line(self->scl, true)) {
        return false;
    }
    delay(self);
    // The line is read as an input because a device may still hold it low after this side has let
    // go.
    digitalinout_switch_to_input(self->scl, PULL_UP);
    // Level is tested before each pause, so a free line costs no extra wait. With us_timeout 0 the
    // loop never runs and the time-out is raised at once.
    for (uint32_t count = self->us_timeout; count > 0; count--) {
        bool level = false;
        digitalinout_get_value(self->scl, &level);
        if (level) {
            digitalinout_switch_to_output(self->scl, true, DRIVE_MODE_OPEN_DRAIN);
            return true;
        }
        common_hal_mcu_delay_us(1);
    }
    digitalinout_switch_to_output(self->scl, true, DRIVE_MODE_OPEN_DRAIN);
    ql_raise_msg_varg(&ql_type_TimeoutError, QL_MSG(arg_too_long), (qstr)QL_QSTR_timeout);
}

// Leaves SDA released, not driven, so the device's next bit can appear. When the read fails,
// callers must not rely on *level unless they set it beforehand.
bool sda_read(bitbangio_i2c_obj_t *self, bool *level) {
    digitalinout_switch_to_input(self->sda, PULL_UP);
    int error = digitalinout_get_value(self->sda, level);
    digitalinout_switch_to_output(self->sda, true, DRIVE_MODE_OPEN_DRAIN);
    return error == 0;
}

// A start is SDA falling while SCL is high. SDA is released before SCL, so this also makes a
// repeated start when the last write left SCL low.
bool start(bitbangio_i2c_obj_t *self) {
    if (!sda_release(self)) {
        return false;
    }
    delay(self);
    scl_release(self);
    sda_low(self);
    delay(self);
    return true;
}

// A stop is SDA rising while SCL is high, hence SDA goes low first and is released only after the
// clock. Both lines end released, the idle state.
bool stop(bitbangio_i2c_obj_t *self) {
    delay(self);
    if (!sda_low(self)) {
        return false;
    }
    delay(self);
    scl_release(self);
    sda_release(self);
    delay(self);
    return true;
}

// 1 acknowledged, 0 not acknowledged, -1 a line failed.
int write_byte(bitbangio_i2c_obj_t *self, uint8_t value) {
    delay(self);
    if (!scl_low(self)) {
        return -1;
    }
    // SDA changes only while SCL is low, since a change during the high phase would read as a
    // start or stop. 0xA0 goes out as 1, 0, 1 and five zeros.
    for (int bit = 7; bit >= 0; bit--) {
        set_line(self->sda, (value >> bit) & 1);
        delay(self);
        scl_release(self);
        scl_low(self);
    }
    // The ninth clock belongs to the device: SDA must be released so that it can pull the line low
    // to acknowledge.
    sda_release(self);
    delay(self);
    scl_release(self);
    bool level;
    if (!sda_read(self, &level)) {
        return -1;
    }
    delay(self);
    scl_low(self);
    return level ? 0 : 1;
}

// The status of an address byte's answer.
uint8_t address_status(int answer) {
    return answer < 0 ? EIO : answer == 0 ? ENODEV : 0;
}

} // namespace

void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, ql_obj_t scl, ql_obj_t sda,
                                           uint32_t frequency, uint32_t timeout) {
    // Claiming a pin can raise, so the fields get defined values first. If sda is refused, the
    // undo step finds it null and not owned.
    self->scl = self->sda = QL_OBJ_NULL;
    self->own_scl = self->own_sda = false;
    self->us_timeout = timeout;
    // Whole microseconds, rounded down: 100000 Hz gives 5, 400000 Hz gives 1, and anything above
    // 500000 Hz also gets 1. The frequency must not be 0.
    self->us_delay = frequency <= 500000 ? 500000 / frequency : 1;
    self->scl = digitalio_claim_pin(self, scl, QL_QSTR_scl, false, &self->own_scl);
    // A refused sda, a failing line or a clock held low (TimeoutError) gives
    // back the pins already taken.
    run_or_undo(
        [&] {
            self->sda = digitalio_claim_pin(self, sda, QL_QSTR_sda, false, &self->own_sda);
            digitalinout_switch_to_output(self->scl, true, DRIVE_MODE_OPEN_DRAIN);
            digitalinout_switch_to_output(self->sda, true, DRIVE_MODE_OPEN_DRAIN);
            if (!stop(self)) {
                ql_raise_OSError(EIO);
            }
        },
        [&] { shared_module_bitbangio_i2c_deinit(self); });
}

bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self) {
    return self->scl == QL_OBJ_NULL;
}

void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self) {
    if (shared_module_bitbangio_i2c_deinited(self)) {
        return;
    }
    digitalio_release_pin(self->scl, &self->own_scl);
    digitalio_release_pin(self->sda, &self->own_sda);
    self->scl = self->sda = QL_OBJ_NULL;
}

bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self) {
    // Interrupts are off so that nothing can take the lock between the test and the set. Setting
    // it when already held changes nothing.
    common_hal_mcu_disable_interrupts();
    bool taken = !self->locked;
    self->locked = true;
    common_hal_mcu_enable_interrupts();
    return taken;
}

bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self) {
    return self->locked;
}

void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self) {
    self->locked = false;
}

bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t address) {
    if (!start(self)) {
        ql_raise_OSError(EIO);
    }
    // The low bit 0 means write, so address 0x48 is sent as 0x90. The stop comes before any error
    // is raised, leaving the bus idle.
    int answer = write_byte(self, (uint8_t)(address << 1));
    stop(self);
    if (answer < 0) {
        ql_raise_OSError(EIO);
    }
    return answer == 1;
}

uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint16_t address, const uint8_t *data,
                                          size_t len, bool stop_after) {
    if (!start(self)) {
        return EIO;
    }
    uint8_t status = address_status(write_byte(self, (uint8_t)(address << 1)));
    for (size_t i = 0; status == 0 && i < len; i++) {
        if (write_byte(self, data[i]) != 1) {
            status = EIO;
        }
    }
    // Without the stop SCL stays low and the bus stays claimed, ready for a repeated start by the
    // next transfer.
    if (stop_after) {
        stop(self);
    }
    return status;
}

uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t len) {
    if (!start(self)) {
        return EIO;
    }
    uint8_t status = address_status(write_byte(self, (uint8_t)((address << 1) | 1)));
    for (size_t i = 0; status == 0 && i < len; i++) {
        delay(self);
        if (!scl_low(self)) {
            status = EIO;
            break;
        }
        delay(self);
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; bit++) {
            scl_release(self);
            bool level = false;
            sda_read(self, &level);
            byte = (uint8_t)((byte << 1) | level);
            scl_low(self);
            delay(self);
        }
        data[i] = byte;
        // Every byte but the last is acknowledged.
        if (i + 1 < len) {
            sda_low(self);
        }
        // For the last byte SDA is still released here, so the ninth clock carries a
        // not-acknowledge. The device then stops driving SDA and the stop can be formed.
        delay(self);
        scl_release(self);
        scl_low(self);
        sda_release(self);
    }
    stop(self);
    return status;
}
