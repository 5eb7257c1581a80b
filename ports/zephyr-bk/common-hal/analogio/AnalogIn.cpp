// Analog inputs on the board's ADC: the channel set up with the first
// supply reference the device takes, the resolution probed from 16 bits
// down, and every reading scaled to 16 bits by bit replication.
#include "shared-bindings/analogio/AnalogIn.h"

#include "platform/drivers/adc.h"
#include "common-hal/digitalio/pin_claims.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/runtime.h"
#include "py/translate.h"

namespace {

// Each pair makes the full-scale range equal to the supply.
struct adc_railing_t {
    adc_reference reference;
    adc_gain gain;
};
// Tried from the top by setup_channel. A reference of a quarter of the supply still spans the
// whole supply, because its gain of 1/4 scales the input down by the same factor.
const adc_railing_t adc_railings[] = {
    {ADC_REF_VDD_1, ADC_GAIN_1},
    {ADC_REF_VDD_1_2, ADC_GAIN_1_2},
    {ADC_REF_VDD_1_3, ADC_GAIN_1_3},
    {ADC_REF_VDD_1_4, ADC_GAIN_1_4},
};
// Highest first, so the constructor's probe keeps the finest resolution the device accepts.
const uint8_t adc_resolutions[] = {16, 14, 12, 10, 8};

// Does one blocking conversion of a single channel; the buffer holds exactly one 16-bit sample.
// The device's error code is returned, not raised, because the constructor's probe must tell a
// refused resolution from a real failure.
int read_raw(const struct device *adc, uint8_t channel, uint8_t resolution, uint16_t *raw) {
    adc_sequence sequence = {};
    sequence.channels = 1u << channel;
    sequence.buffer = raw;
    sequence.buffer_size = sizeof(*raw);
    sequence.resolution = resolution;
    return adc_read(adc, &sequence);
}

// For failures after the claim: the channel is given back first, since raising does not return
// here. err must be nonzero, because raise_zephyr_error returns on 0 and the code after it is
// marked unreachable.
[[noreturn]] void release_and_raise(const struct device *adc, uint8_t channel, int err) {
    zephyr_release_adc(adc, channel);
    raise_zephyr_error(err);
    __builtin_unreachable();
}

int setup_channel(const struct device *adc, uint8_t channel) {
    adc_channel_cfg cfg = {};
    cfg.acquisition_time = ADC_ACQ_TIME_DEFAULT;
    cfg.channel_id = channel;
    int err = -EINVAL;
    for (const adc_railing_t &railing : adc_railings) {
        cfg.reference = railing.reference;
        cfg.gain = railing.gain;
        err = adc_channel_setup(adc, &cfg);
        // Only -EINVAL moves on to the next pair; success or another error ends the search. If the
        // device refuses all the pairs, the caller gets -EINVAL.
        if (err != -EINVAL) {
            break;
        }
    }
    return err;
}

} // namespace

const mcu_pin_obj_t *common_hal_analogio_analogin_validate_pin(ql_obj_t obj) {
    return validate_obj_is_free_pin(obj, QL_QSTR_pin);
}

void common_hal_analogio_analogin_construct(analogio_analogin_obj_t *self, const mcu_pin_obj_t *pin) {
    const struct device *adc;
    uint8_t channel;
    uint8_t input;
    int err = zephyr_claim_adc(pin, &adc, &channel, &input);
    if (err == -ENOSYS) {
        ql_raise_NotImplementedError_varg(QL_MSG(name_of_missing_feature), (qstr)QL_QSTR_AnalogIn);
    }
    if (err == -EINVAL) {
        raise_ValueError_invalid_pin();
    }
    raise_zephyr_error(err);
    if (!device_is_ready(adc)) {
        release_and_raise(adc, channel, -ENODEV);
    }
    err = setup_channel(adc, channel);
    if (err != 0) {
        release_and_raise(adc, channel, err);
    }
    uint8_t resolution = 0;
    // The resolution is found by real readings, whose values are thrown away. -EINVAL and -ENOTSUP
    // mean try the next lower one; another error gives up at once.
    for (uint8_t bits : adc_resolutions) {
        uint16_t raw;
        err = read_raw(adc, channel, bits, &raw);
        if (err == 0) {
            resolution = bits;
            break;
        }
        if (err != -EINVAL && err != -ENOTSUP) {
            release_and_raise(adc, channel, err);
        }
    }
    if (resolution == 0) {
        release_and_raise(adc, channel, -ENOTSUP);
    }
    // The object is filled in only after every step has succeeded, so a failed construction never
    // stores a channel that was already released.
    self->pin = pin;
    self->adc = adc;
    self->channel_id = channel;
    self->resolution = resolution;
}

bool common_hal_analogio_analogin_deinited(analogio_analogin_obj_t *self) {
    return !self->adc;
}

void common_hal_analogio_analogin_deinit(analogio_analogin_obj_t *self) {
    if (!self->adc) {
        return;
    }
    zephyr_release_adc(self->adc, self->channel_id);
    self->adc = nullptr;
    self->pin = nullptr;
}

// Below 16 bits the vacated low bits repeat the reading's top bits, so the
// full scale maps to 0xFFFF (12-bit 0x800 reads 0x8008).
uint16_t common_hal_analogio_analogin_get_value(analogio_analogin_obj_t *self) {
    uint16_t raw = 0;
    raise_zephyr_error(read_raw(self->adc, self->channel_id, self->resolution, &raw));
    unsigned r = self->resolution;
    if (r >= 16) {
        return raw;
    }
    // For 12 bits the shift is 4: 0xABC becomes 0xABC0, and its top four bits, 0xABC >> 8 = 0xA,
    // fill the gap to give 0xABCA. For 8 bits the shift is 8 and 0xFF becomes 0xFFFF.
    unsigned shift = 16 - r;
    uint32_t value = (uint32_t)raw << shift;
    value |= r >= shift ? (uint32_t)raw >> (r - shift) : 0;
    return (uint16_t)value;
}

float common_hal_analogio_analogin_get_reference_voltage(analogio_analogin_obj_t *self) {
    return 3.3f;
}
