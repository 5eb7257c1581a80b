// The I2C display bus: the reset pin, transactions under the I2C lock, the
// control-byte framing of commands and data, and its life in the
// display-bus slot.
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"

#include "py/gc.h"
#include "py/port_memory.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/digitalio/pins.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/bus_move.h"
#include "shared-module/displayio/display_kind.h"
#include "shared-module/displayio/chunks.h"

static_assert(sizeof(i2cdisplaybus_i2cdisplaybus_obj_t) <= sizeof(primary_display_bus_t), "the record lives in its slot");

namespace {

constexpr uint8_t kCommandControl = 0x80;
constexpr uint8_t kDataControl = 0x40;
// Frames up to this size (a refresh's pixel chunk with its control byte) are
// built on the stack, larger ones on the port heap (a refresh may run when
// no collected heap exists).
constexpr size_t kStackFrame = DISPLAYIO_CHUNK_WORDS * 4 + 1;

i2cdisplaybus_i2cdisplaybus_obj_t *record(ql_obj_t self) {
    return ql_obj_to_ptr<i2cdisplaybus_i2cdisplaybus_obj_t>(self);
}

bool has_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    return digitalio_holds_pin_in_place(&self->reset);
}

// Frames bytes into out: each command byte after its own control byte, or
// one data control byte before all the data.
size_t frame(display_byte_type_t byte_type, const uint8_t *data, size_t length, uint8_t *out) {
    size_t n = 0;
    if (byte_type == DISPLAY_COMMAND) {
        for (size_t i = 0; i < length; i++) {
            out[n++] = kCommandControl;
            out[n++] = data[i];
        }
    } else {
        out[n++] = kDataControl;
        for (size_t i = 0; i < length; i++) {
            out[n++] = data[i];
        }
    }
    return n;
}

size_t framed_length(display_byte_type_t byte_type, size_t length) {
    return byte_type == DISPLAY_COMMAND ? 2 * length : length + 1;
}

// A kept bus moves the program's I2C object off the collected heap.
void move_bus(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    displayio_move_i2c_bus(&self->bus, &self->inline_bus);
}

void collect_ptrs(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(QL_OBJ_FROM_PTR(self));
}

} // namespace

using self_t = i2cdisplaybus_i2cdisplaybus_obj_t;
const displayio_kind_p_t i2cdisplaybus_i2cdisplaybus_kind = {
    .name = QL_QSTR_protocol_display_kind,
    .release = displayio_kind_op<self_t, common_hal_i2cdisplaybus_i2cdisplaybus_deinit>,
    .reset = displayio_kind_op<self_t, move_bus>,
    .collect_ptrs = displayio_kind_op<self_t, collect_ptrs>,
};

void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self,
                                                      busio_i2c_obj_t *i2c, uint16_t device_address,
                                                      const mcu_pin_obj_t *reset) {
    digitalio_claim_in_place(&self->reset, reset);
    if (reset != nullptr) {
        common_hal_digitalio_digitalinout_switch_to_output(&self->reset, true, DRIVE_MODE_PUSH_PULL);
        common_hal_i2cdisplaybus_i2cdisplaybus_reset(QL_OBJ_FROM_PTR(self));
    }
    // The binding's slot construction gives the reset pin back.
    if (!common_hal_busio_i2c_probe(i2c, (uint8_t)device_address)) {
        ql_raise_ValueError_varg(QL_MSG(unable_to_find_i2c_display), device_address);
    }
    self->bus = i2c;
    self->address = device_address;
}

void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->bus.get() == &self->inline_bus) {
        common_hal_busio_i2c_deinit(&self->inline_bus);
    }
    self->bus = nullptr;
    digitalio_release_in_place(&self->reset);
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(ql_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = record(self_in);
    if (!has_reset(self)) {
        return false;
    }
    common_hal_digitalio_digitalinout_set_value(&self->reset, false);
    common_hal_mcu_delay_us(4);
    common_hal_digitalio_digitalinout_set_value(&self->reset, true);
    return true;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_deinited(ql_obj_t self_in) {
    busio_i2c_obj_t *bus = record(self_in)->bus.get();
    return bus == nullptr || common_hal_busio_i2c_deinited(bus);
}

// The lock rule of displayio/__init__.h: the I2C lock is a mutex this
// thread could take again, so a held lock counts as busy before trying.
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(ql_obj_t self_in) {
    busio_i2c_obj_t *bus = record(self_in)->bus.get();
    if (bus == nullptr || common_hal_busio_i2c_has_lock(bus) || !common_hal_busio_i2c_try_lock(bus)) {
        return false;
    }
    common_hal_busio_i2c_unlock(bus);
    return true;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(ql_obj_t self_in) {
    busio_i2c_obj_t *bus = record(self_in)->bus.get();
    return bus != nullptr && !common_hal_busio_i2c_has_lock(bus) && common_hal_busio_i2c_try_lock(bus);
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_write(ql_obj_t self_in, display_byte_type_t byte_type,
                                                  const uint8_t *data, uint32_t data_length) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = record(self_in);
    size_t length = framed_length(byte_type, data_length);
    uint8_t on_stack[kStackFrame];
    uint8_t *out = on_stack;
    if (length > kStackFrame) {
        out = static_cast<uint8_t *>(port_malloc(length, false));
        if (out == nullptr) {
            return false;
        }
    }
    frame(byte_type, data, data_length, out);
    bool written = common_hal_busio_i2c_write(self->bus.get(), self->address, out, length) == 0;
    if (out != on_stack) {
        port_free(out);
    }
    return written;
}

void common_hal_i2cdisplaybus_i2cdisplaybus_send(ql_obj_t self_in, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t data_length) {
    (void)chip_select;
    common_hal_i2cdisplaybus_i2cdisplaybus_write(self_in, byte_type, data, data_length);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(ql_obj_t self_in) {
    common_hal_busio_i2c_unlock(record(self_in)->bus.get());
}

void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(ql_obj_t self_in) {
    gc_collect_ptr(record(self_in)->bus.get());
}
