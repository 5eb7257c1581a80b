// The software SPI bus (see SPI.h).  For each bit the clock goes from its
// idle level (the polarity) to the active level and back; phase 0 samples
// MISO on the first edge, phase 1 on the second.
#include "shared-module/bitbangio/SPI.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/digitalio/pins.h"

namespace {

// Shifts bytes over a software SPI bus, sending and receiving in the same clock cycles. Write,
// read and transfer check that the pins they need exist, then go through shift, which calls
// shift_byte for each byte. The polarity, phase and half-bit delay that configure stores steer
// each bit, and this helper turns "active" into a pin level: with polarity 1, active is low.
// Construction leaves a usable setup of polarity 0, phase 0 and a 5 us half bit.
void set_clock(bitbangio_spi_obj_t *self, bool active) {
    digitalinout_set_value(self->clock, active != (bool)self->polarity);
}

// One byte each way, MSB first: `out` on MOSI (when there is one), MISO
// sampled into the answer when `sample`.  *first_ok: setting the byte's
// first MOSI bit worked.
uint8_t shift_byte(bitbangio_spi_obj_t *self, uint8_t out, bool sample, bool *first_ok) {
    uint8_t in = 0;
    for (int bit = 7; bit >= 0; bit--) {
        // MOSI is set before either clock edge. In phase 0 the half-bit delay then lets it settle
        // before the sampling edge; in phase 1 the first edge follows directly and sampling waits
        // half a bit.
        if (self->has_mosi) {
            bool ok = digitalinout_set_value(self->mosi, (out >> bit) & 1) == 0;
            if (bit == 7) {
                *first_ok = ok;
            }
        }
        // Stays false when nothing is sampled, so the answer is then 0.
        bool level = false;
        if (self->phase == 0) {
            common_hal_mcu_delay_us(self->delay_half);
            set_clock(self, true);
            if (sample) {
                digitalinout_get_value(self->miso, &level);
            }
            common_hal_mcu_delay_us(self->delay_half);
            set_clock(self, false);
        } else {
            set_clock(self, true);
            common_hal_mcu_delay_us(self->delay_half);
            if (sample) {
                digitalinout_get_value(self->miso, &level);
            }
            set_clock(self, false);
            common_hal_mcu_delay_us(self->delay_half);
        }
        in = (uint8_t)((in << 1) | level);
    }
    return in;
}

void require(bool present, qstr pin_name) {
    if (!present) {
        ql_raise_ValueError_varg(QL_MSG(no_arg_pin), pin_name);
    }
}

// Moves len bytes: from data_out (or `fill` when null) and into data_in
// (when not null).  False only when the very first MOSI bit failed.
bool shift(bitbangio_spi_obj_t *self, const uint8_t *data_out, uint8_t fill, uint8_t *data_in, size_t len) {
    // Starting from true makes an empty transfer, or one without a MOSI pin, count as a success.
    bool first_ok = true;
    for (size_t i = 0; i < len; i++) {
        bool ok = true;
        // The outgoing byte is read before the incoming one is stored at the same index, so both
        // pointers may name one buffer.
        uint8_t in = shift_byte(self, data_out != nullptr ? data_out[i] : fill, data_in != nullptr, &ok);
        if (i == 0) {
            first_ok = ok;
        }
        if (data_in != nullptr) {
            data_in[i] = in;
        }
    }
    return first_ok;
}

} // namespace

void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, ql_obj_t clock, ql_obj_t mosi,
                                           ql_obj_t miso) {
    self->own_clock = self->own_mosi = self->own_miso = false;
    // None marks a data pin as absent, so an undo after a refused MOSI finds MISO in a defined
    // state.
    self->mosi = self->miso = ql_const_none;
    self->clock = digitalio_claim_pin(self, clock, QL_QSTR_clock, false, &self->own_clock);
    // A refused MOSI or MISO gives back the pins already taken.
    run_or_undo(
        [&] {
            // Low is the idle level for polarity 0, which is set below. Configure relies on this
            // match, as it drives the clock again only when the polarity changes.
            digitalinout_switch_to_output(self->clock, false, DRIVE_MODE_PUSH_PULL);
            self->mosi = digitalio_claim_pin(self, mosi, QL_QSTR_mosi, true, &self->own_mosi);
            self->has_mosi = self->mosi != ql_const_none;
            if (self->has_mosi) {
                digitalinout_switch_to_output(self->mosi, false, DRIVE_MODE_PUSH_PULL);
            }
            self->miso = digitalio_claim_pin(self, miso, QL_QSTR_miso, true, &self->own_miso);
            self->has_miso = self->miso != ql_const_none;
        },
        [&] { shared_module_bitbangio_spi_deinit(self); });
    self->polarity = 0;
    self->phase = 0;
    self->delay_half = 5;
}

bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self) {
    return self->clock == QL_OBJ_NULL;
}

void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self) {
    if (shared_module_bitbangio_spi_deinited(self)) {
        return;
    }
    digitalio_release_pin(self->clock, &self->own_clock);
    digitalio_release_pin(self->mosi, &self->own_mosi);
    digitalio_release_pin(self->miso, &self->own_miso);
    // Clearing the clock alone marks the bus as deinitialised, which makes a second call return
    // early.
    self->clock = QL_OBJ_NULL;
}

void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                           uint8_t phase, uint8_t bits) {
    // Rounds up so that the clock is not faster than asked: 400000 gives 2 us, about 250 kHz, and
    // 500000 or more gives 1 us. The baud rate must not be 0.
    self->delay_half = (500000 + baudrate - 1) / baudrate;
    // A new polarity moves the idle level, and the clock must rest there before the next bit or
    // the first edge would be lost.
    if (polarity != self->polarity) {
        self->polarity = polarity;
        digitalinout_switch_to_output(self->clock, polarity != 0, DRIVE_MODE_PUSH_PULL);
    }
    self->phase = phase;
}

bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self) {
    // With interrupts off, the test and the set cannot be split by a handler that wants the same
    // lock.
    common_hal_mcu_disable_interrupts();
    bool taken = !self->locked;
    self->locked = 1;
    common_hal_mcu_enable_interrupts();
    return taken;
}

bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self) {
    return self->locked;
}

void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self) {
    self->locked = 0;
}

bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t len) {
    // An empty write needs no pin, so it passes even on a bus without MOSI.
    require(len == 0 || self->has_mosi, QL_QSTR_mosi);
    return shift(self, data, 0, nullptr, len);
}

bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    require(len == 0 || self->has_miso, QL_QSTR_miso);
    // This one check decides the answer of a read; the result of the shift below is not used.
    // Without MOSI, write_value is not sent.
    if (self->has_mosi && digitalinout_set_value(self->mosi, false) != 0) {
        return false;
    }
    shift(self, nullptr, write_value, data, len);
    return true;
}

bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in,
                                          size_t len) {
    // Here the pointers decide which pins are needed, whatever the length. A null data_out sends
    // zeros and a null data_in drops what arrives.
    require(data_out == nullptr || self->has_mosi, QL_QSTR_mosi);
    require(data_in == nullptr || self->has_miso, QL_QSTR_miso);
    return shift(self, data_out, 0, data_in, len);
}
