// The FourWire bus: pins, transactions under the SPI lock, sends with a
// data/command pin or in 9-bit three-wire mode, and its life in the
// display-bus slot.
#include "shared-bindings/fourwire/FourWire.h"

#include "py/gc.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/digitalio/pins.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/bus_move.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/fourwire/nine_bit.h"

// Carries display commands and data over an SPI bus that other users may share. A sender begins a
// transaction, which takes the SPI lock and selects the panel, makes one or more sends, and ends
// the transaction to deselect the panel and give the lock back. Whether a command pin exists
// decides in each send between a separate data/command line and packed 9-bit words. The own flags
// filled in while pins are claimed later steer both the release of the pins and what the collector
// is shown.
static_assert(sizeof(fourwire_fourwire_obj_t) <= sizeof(primary_display_bus_t), "the record lives in its slot");

namespace {

fourwire_fourwire_obj_t *record(ql_obj_t self) {
    return ql_obj_to_ptr<fourwire_fourwire_obj_t>(self);
}

// Both None and a null object count as no pin, so every optional line is tested through here
// before it is driven.
bool has_pin(ql_obj_t pin) {
    return pin != ql_const_none && pin != QL_OBJ_NULL;
}

// A pin as an output driven high.
ql_obj_t claim_output(fourwire_fourwire_obj_t *self, ql_obj_t pin, qstr name, bool *owns) {
    ql_obj_t dio = digitalio_claim_pin(self, pin, name, true, owns);
    // Without a pin there is nothing to switch, and the empty value is stored as it came.
    if (has_pin(dio)) {
        digitalinout_switch_to_output(dio, true, DRIVE_MODE_PUSH_PULL);
    }
    return dio;
}

// Chip select released for 1 us and asserted again.
void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    // The pulse leaves chip select low, so it belongs inside a transaction, where the panel stays
    // selected for the next bytes.
    if (has_pin(self->chip_select)) {
        digitalinout_set_value(self->chip_select, true);
        common_hal_mcu_delay_us(1);
        digitalinout_set_value(self->chip_select, false);
    }
}

// A kept bus moves the program's SPI object off the collected heap.
void move_bus(fourwire_fourwire_obj_t *self) {
    // Afterwards the bus pointer may equal the address of inline_bus, which is how deinit
    // recognises an SPI object that belongs to this record.
    displayio_move_spi_bus(&self->bus, &self->inline_bus);
}

void collect_ptrs(fourwire_fourwire_obj_t *self) {
    common_hal_fourwire_fourwire_collect_ptrs(QL_OBJ_FROM_PTR(self));
}

} // namespace

using self_t = fourwire_fourwire_obj_t;
const displayio_kind_p_t fourwire_fourwire_kind = {
    .name = QL_QSTR_protocol_display_kind,
    .release = displayio_kind_op<self_t, common_hal_fourwire_fourwire_deinit>,
    .reset = displayio_kind_op<self_t, move_bus>,
    .collect_ptrs = displayio_kind_op<self_t, collect_ptrs>,
};

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, ql_obj_t command,
                                            ql_obj_t chip_select, ql_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase) {
    self->bus = spi;
    self->frequency = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    // All three lines read None until their own claim has returned, so old contents of the slot
    // are never taken for a pin in between.
    self->command = ql_const_none;
    self->chip_select = ql_const_none;
    self->reset = ql_const_none;
    self->command = claim_output(self, command, QL_QSTR_command, &self->own_command);
    self->reset = claim_output(self, reset, QL_QSTR_reset, &self->own_reset);
    // The pulse uses only the reset line, so it can run before chip select is claimed. Without a
    // reset pin it does nothing.
    common_hal_fourwire_fourwire_reset(QL_OBJ_FROM_PTR(self));
    self->chip_select = claim_output(self, chip_select, QL_QSTR_chip_select, &self->own_chip_select);
}

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    // Only the SPI object held inside the record is shut down here; one that still belongs to the
    // program is left running.
    if (self->bus.get() == &self->inline_bus) {
        common_hal_busio_spi_deinit(&self->inline_bus);
    }
    digitalio_release_pin(self->command, &self->own_command);
    digitalio_release_pin(self->chip_select, &self->own_chip_select);
    digitalio_release_pin(self->reset, &self->own_reset);
    // From here on has_pin answers false for each line, so no later call drives a pin that was
    // given back.
    self->command = ql_const_none;
    self->chip_select = ql_const_none;
    self->reset = ql_const_none;
}

bool common_hal_fourwire_fourwire_reset(ql_obj_t self_in) {
    fourwire_fourwire_obj_t *self = record(self_in);
    if (!has_pin(self->reset)) {
        return false;
    }
    // Reset is active low: 1 ms low, then 1 ms high before the panel is spoken to, so the call
    // blocks for about 2 ms.
    digitalinout_set_value(self->reset, false);
    common_hal_mcu_delay_us(1000);
    digitalinout_set_value(self->reset, true);
    common_hal_mcu_delay_us(1000);
    return true;
}

// The lock rule of displayio/__init__.h: busy while anyone holds the lock.
bool common_hal_fourwire_fourwire_bus_free(ql_obj_t self_in) {
    busio_spi_obj_t *bus = record(self_in)->bus.get();
    if (common_hal_busio_spi_has_lock(bus) || !common_hal_busio_spi_try_lock(bus)) {
        return false;
    }
    // The lock was taken only as a probe. The answer holds just for this moment, so
    // begin_transaction tests again.
    common_hal_busio_spi_unlock(bus);
    return true;
}

bool common_hal_fourwire_fourwire_deinited(ql_obj_t self_in) {
    busio_spi_obj_t *bus = record(self_in)->bus.get();
    // A record without an SPI object counts as deinitialised, which also keeps the null pointer
    // from the second call.
    return bus == nullptr || common_hal_busio_spi_deinited(bus);
}

bool common_hal_fourwire_fourwire_begin_transaction(ql_obj_t self_in) {
    fourwire_fourwire_obj_t *self = record(self_in);
    busio_spi_obj_t *bus = self->bus.get();
    // On false nothing was changed and end_transaction must not be called. On true the lock stays
    // held until end_transaction.
    if (common_hal_busio_spi_has_lock(bus) || !common_hal_busio_spi_try_lock(bus)) {
        return false;
    }
    // The settings are applied in every transaction, since another user of the bus may have
    // changed them. This comes before chip select falls, so the panel is not selected while they
    // change.
    common_hal_busio_spi_configure(bus, self->frequency, self->polarity, self->phase, 8);
    if (has_pin(self->chip_select)) {
        digitalinout_set_value(self->chip_select, false);
    }
    return true;
}

void common_hal_fourwire_fourwire_send(ql_obj_t self_in, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t data_length) {
    fourwire_fourwire_obj_t *self = record(self_in);
    busio_spi_obj_t *bus = self->bus.get();
    // An empty send leaves the command line and chip select untouched.
    if (data_length == 0) {
        return;
    }
    if (!has_pin(self->command)) {
        // Packed bytes go out in pieces, not one transfer per byte.
        uint8_t packed[64];
        size_t filled = 0;
        // The buffer is flushed whenever it is full. For 57 input bytes, 513 bits make 64 whole
        // bytes, written here, and one padded byte, written after the loop. The chip_select
        // argument plays no part in this mode.
        bool partial = fourwire_pack_nine_bit(byte_type == DISPLAY_DATA, data, data_length, [&](uint8_t byte) {
            packed[filled++] = byte;
            if (filled == sizeof(packed)) {
                common_hal_busio_spi_write(bus, packed, filled);
                filled = 0;
            }
        });
        if (filled != 0) {
            common_hal_busio_spi_write(bus, packed, filled);
        }
        // A single input byte gives 9 bits, sent as two bytes with 7 bits of padding. Without the
        // pulse the panel would count those as the start of the next word.
        if (partial) {
            pulse_chip_select(self);
        }
        return;
    }
    // High means data and low means command. The level is set before the first byte and holds for
    // the whole send.
    digitalinout_set_value(self->command, byte_type == DISPLAY_DATA);
    if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
        for (uint32_t i = 0; i < data_length; i++) {
            common_hal_busio_spi_write(bus, &data[i], 1);
            // The pulse follows each byte, the last one included, so the panel sees every byte
            // framed by chip select.
            pulse_chip_select(self);
        }
    } else {
        common_hal_busio_spi_write(bus, data, data_length);
    }
}

void common_hal_fourwire_fourwire_end_transaction(ql_obj_t self_in) {
    fourwire_fourwire_obj_t *self = record(self_in);
    if (has_pin(self->chip_select)) {
        // Chip select is released while the lock is still held; otherwise the next user of the bus
        // could clock bytes into a panel still selected.
        digitalinout_set_value(self->chip_select, true);
    }
    common_hal_busio_spi_unlock(self->bus.get());
}

void common_hal_fourwire_fourwire_collect_ptrs(ql_obj_t self_in) {
    fourwire_fourwire_obj_t *self = record(self_in);
    gc_collect_ptr(self->bus.get());
    // Pin objects the program passed in live on the collected heap.
    if (has_pin(self->command) && !self->own_command) {
        gc_collect_ptr(QL_OBJ_TO_PTR(self->command));
    }
    if (has_pin(self->chip_select) && !self->own_chip_select) {
        gc_collect_ptr(QL_OBJ_TO_PTR(self->chip_select));
    }
    if (has_pin(self->reset) && !self->own_reset) {
        gc_collect_ptr(QL_OBJ_TO_PTR(self->reset));
    }
}
