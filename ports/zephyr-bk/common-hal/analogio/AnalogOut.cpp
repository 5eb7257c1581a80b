// Analog outputs on the board's DAC: the channel set up at 16 bits, or 12
// when the device refuses 16; 16-bit values rounded to the accepted
// resolution.
#include "platform/drivers/dac.h"
#include "common-hal/digitalio/pin_claims.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/runtime.h"
#include "shared-bindings/analogio/AnalogIn.h"
#include "py/translate.h"

// Drives a DAC channel from 16-bit values. Construction claims the pin's channel, settles the
// resolution with the device and only then fills in the object; set_value scales to that
// resolution. A null dac marks the object as deinitialised, and deinit and set_value then do
// nothing.
void common_hal_analogio_analogout_construct(analogio_analogout_obj_t *self, const mcu_pin_obj_t *pin) {
    const struct device *dac;
    uint8_t channel;
    uint8_t input;
    int err = zephyr_claim_dac(pin, &dac, &channel, &input);
    if (err == -ENOSYS) {
        ql_raise_NotImplementedError_varg(QL_MSG(name_of_missing_feature), (qstr)QL_QSTR_AnalogOut);
    }
    if (err == -EINVAL) {
        raise_ValueError_invalid_pin();
    }
    raise_zephyr_error(err);
    dac_channel_cfg cfg = {channel, 16, true, false};
    err = dac_channel_setup(dac, &cfg);
    if (err == -ENOTSUP || err == -EINVAL) {
        cfg.resolution = 12;
        err = dac_channel_setup(dac, &cfg);
    }
    if (err != 0) {
        // Release comes before the raise, which does not return; otherwise the channel would stay
        // claimed with no object to free it.
        zephyr_release_dac(dac, channel);
        raise_zephyr_error(err);
    }
    self->pin = pin;
    self->dac = dac;
    self->channel_id = channel;
    self->resolution = cfg.resolution;
}

bool common_hal_analogio_analogout_deinited(analogio_analogout_obj_t *self) {
    return !self->dac;
}

void common_hal_analogio_analogout_deinit(analogio_analogout_obj_t *self) {
    if (!self->dac) {
        return;
    }
    zephyr_release_dac(self->dac, self->channel_id);
    self->dac = nullptr;
    self->pin = nullptr;
}

void common_hal_analogio_analogout_set_value(analogio_analogout_obj_t *self, uint16_t value) {
    if (!self->dac) {
        return;
    }
    uint32_t out = value;
    if (self->resolution != 16) {
        uint32_t full = (1u << self->resolution) - 1;
        // Adding 32767, half the divisor, rounds to nearest: at 12 bits full is 4095, so 32768
        // gives 2048 and 65535 gives 4095. The largest product, 65535 * 4095, fits in 32 bits.
        out = (value * full + 32767u) / 65535u;
        out = out < full ? out : full;
    }
    raise_zephyr_error(dac_write_value(self->dac, self->channel_id, out));
}
