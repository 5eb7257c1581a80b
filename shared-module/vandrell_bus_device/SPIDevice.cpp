// SPIDevice's work (see SPIDevice.h).
#include "shared-module/vandrell_bus_device/SPIDevice.h"

#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util/util.h"
#include "shared-module/vandrell_bus_device/bus_calls.h"

namespace {

digitalio_digitalinout_obj_t *chip_select(vandrell_bus_device_spidevice_obj_t *self) {
    return ql_obj_to_ptr<digitalio_digitalinout_obj_t>(self->chip_select);
}

// The program's chip select, when it has one it has not deinitialised.
bool chip_select_live(vandrell_bus_device_spidevice_obj_t *self) {
    // None is tested first because the second test treats the object as a DigitalInOut.
    return self->chip_select != ql_const_none && !common_hal_digitalio_digitalinout_deinited(chip_select(self));
}

void configure(void *ctx) {
    auto self = static_cast<vandrell_bus_device_spidevice_obj_t *>(ctx);
    // Four name and value pairs, matching the count of 4 passed below. The word size is fixed at 8
    // bits; the rest comes from the constructor.
    const ql_obj_t kw[] = {
        QL_OBJ_NEW_QSTR(QL_QSTR_baudrate), ql_obj_new_int_from_uint(self->baudrate),
        QL_OBJ_NEW_QSTR(QL_QSTR_polarity), QL_OBJ_NEW_SMALL_INT(self->polarity),
        QL_OBJ_NEW_QSTR(QL_QSTR_phase),    QL_OBJ_NEW_SMALL_INT(self->phase),
        QL_OBJ_NEW_QSTR(QL_QSTR_bits),     QL_OBJ_NEW_SMALL_INT(8),
    };
    bus_device_call(self->spi, QL_QSTR_configure, 0, 4, kw);
}

// (extra_clocks + 7) / 8 bytes of 0xFF: at least extra_clocks clocks.
void extra_clocks(void *ctx) {
    auto self = static_cast<vandrell_bus_device_spidevice_obj_t *>(ctx);
    static const uint8_t ones[1] = {0xFF};
    ql_obj_t buffer = ql_obj_new_bytearray(1, ones);
    // Rounds up to whole bytes: 1 to 8 clocks send one byte, 9 send two. The same one-byte buffer
    // is written each time.
    for (int i = 0; i < (self->extra_clocks + 7) / 8; i++) {
        bus_device_call(self->spi, QL_QSTR_write, 1, 0, &buffer);
    }
}

} // namespace

void common_hal_vandrell_bus_device_spidevice_construct(vandrell_bus_device_spidevice_obj_t *self, ql_obj_t spi,
                                                        ql_obj_t cs, bool cs_active_value, uint32_t baudrate,
                                                        uint8_t polarity, uint8_t phase, uint8_t extra_clocks) {
    self->spi = spi;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    self->chip_select = cs;
    self->cs_active_value = cs_active_value;
    if (cs != ql_const_none) {
        // The helper reads the stored chip select, so this must follow the assignment above.
        common_hal_digitalio_digitalinout_switch_to_output(chip_select(self), true, DRIVE_MODE_PUSH_PULL);
    }
}

ql_obj_t common_hal_vandrell_bus_device_spidevice_enter(vandrell_bus_device_spidevice_obj_t *self) {
    // Checked before the lock is taken, so this error leaves the bus unlocked.
    if (self->chip_select != ql_const_none && !chip_select_live(self)) {
        raise_deinited_error();
    }
    bus_device_lock(self->spi);
    // The bus is configured before the chip is selected, so the device does not see clock settings
    // change while it is listening. If configure raises, the bus is unlocked and the chip select
    // has not been touched.
    bus_device_unlock_on_error(self->spi, configure, self);
    if (self->chip_select != ql_const_none) {
        common_hal_digitalio_digitalinout_set_value(chip_select(self), self->cs_active_value);
    }
    // The caller gets the bus object itself and talks to it directly; it stays locked until the
    // exit call.
    return self->spi;
}

void common_hal_vandrell_bus_device_spidevice_exit(vandrell_bus_device_spidevice_obj_t *self) {
    // A chip select deinitialised inside the block is left alone; the bus is
    // still given back.
    if (chip_select_live(self)) {
        // Deselects by driving the opposite level: an active value of false gives true here.
        common_hal_digitalio_digitalinout_set_value(chip_select(self), !self->cs_active_value);
    }
    if (self->extra_clocks != 0) {
        // These clocks are sent after the chip is deselected but before the unlock, while the bus
        // still belongs to this device. The guard gives the bus back if a write raises, since the
        // unlock below would then not be reached.
        bus_device_unlock_on_error(self->spi, extra_clocks, self);
    }
    bus_device_call(self->spi, QL_QSTR_unlock, 0, 0, nullptr);
}
