// The emulated ADC "adc" (see adc_emul.h for what it models) and its
// -adc-resolution option.
#include "platform/drivers/adc_emul.h"

#include <cstdlib>

#include "platform/logging.h"
#include "platform/src/kernel_private.h"

// Turns per-channel millivolt inputs into raw converter codes. Channel setup stores a gain and a
// reference in a shared channel table, and two public setters store the input there, as a constant
// or a hook. A read checks the whole request against that table, then converts the selected
// channels one by one. A channel must be set up before it is read, but its input may be set before
// or after that.
LOG_MODULE_REGISTER(adc_emul);

// Zero means no narrowing; otherwise reads asking for more bits than this are refused.
uint8_t adc_emul_narrow_resolution;

namespace {

struct ratio {
    uint32_t num, den;
};

// Indexed by enum adc_gain.
constexpr ratio gains[] = {{1, 6}, {1, 5},  {1, 4},  {1, 3},  {2, 5},  {1, 2},  {2, 3},
                           {4, 5}, {1, 1},  {2, 1},  {3, 1},  {4, 1},  {6, 1},  {8, 1},
                           {12, 1}, {16, 1}, {24, 1}, {32, 1}, {64, 1}, {128, 1}};

// Supply fractions by enum adc_reference; the others are not wired.
constexpr uint32_t supply_divisors[] = {1, 2, 3, 4};

struct adc_emul_channel {
    bool configured;
    ratio gain;
    uint32_t ref_mv;
    uint32_t value_mv;  // the input when there is no hook
    adc_emul_value_func func;
    void *func_data;
};

adc_emul_channel channels[ADC_EMUL_CHANNELS];

// The range checks come first because gain and reference index the tables. The input fields are
// left alone, so an input set earlier survives setup.
int emul_channel_setup(const struct device *dev, const struct adc_channel_cfg *cfg) {
    if (cfg->channel_id >= ADC_EMUL_CHANNELS || cfg->differential ||
        cfg->reference >= sizeof(supply_divisors) / sizeof(supply_divisors[0]) ||
        cfg->gain >= sizeof(gains) / sizeof(gains[0])) {
        return -ENOTSUP;
    }
    adc_emul_channel &chan = channels[cfg->channel_id];
    chan.configured = true;
    chan.gain = gains[cfg->gain];
    chan.ref_mv = ADC_EMUL_VDD_MV / supply_divisors[cfg->reference];
    return 0;
}

uint16_t convert(const struct device *dev, unsigned int id, uint8_t resolution) {
    const adc_emul_channel &chan = channels[id];
    uint32_t mv = chan.value_mv;
    // mv already holds the constant, so a hook that returns 0 without writing it yields that
    // constant; a hook that fails reads as 0 mV.
    if (chan.func != nullptr && chan.func(dev, id, chan.func_data, &mv) != 0) {
        mv = 0;
    }
    uint64_t full = ((uint64_t)1 << resolution) - 1;
    // Multiplying before dividing keeps precision, and 64 bits hold the product. With 1000 mV,
    // gain 1/2, a 3000 mV reference and 12 bits: 1000 * 1 * 4095 / (2 * 3000) = 682, rounded down.
    // Inputs beyond full scale clamp to 4095.
    uint64_t raw = (uint64_t)mv * chan.gain.num * full / ((uint64_t)chan.gain.den * chan.ref_mv);
    return (uint16_t)(raw < full ? raw : full);
}

int emul_read(const struct device *dev, const struct adc_sequence *sequence) {
    if (sequence->resolution == 0 || sequence->resolution > 16) {
        return -EINVAL;
    }
    if (adc_emul_narrow_resolution != 0 && adc_emul_narrow_resolution < sequence->resolution) {
        LOG_ERR("requested resolution %d is wider than the narrowed emulated converter %d", sequence->resolution,
                adc_emul_narrow_resolution);
        return -ENOTSUP;
    }
    if (sequence->options != nullptr) {
        return -ENOTSUP;
    }
    uint32_t wanted = sequence->channels;
    if (wanted == 0 || (wanted >> ADC_EMUL_CHANNELS) != 0) {
        return -EINVAL;
    }
    // Each selected channel takes one 16-bit sample, so three channels need 6 bytes.
    if ((size_t)__builtin_popcount(wanted) * sizeof(uint16_t) > sequence->buffer_size) {
        return -ENOMEM;
    }
    // A separate pass, so that a refused read runs no hook and leaves the buffer untouched. It
    // also keeps convert from dividing by the zero reference of a channel not set up.
    for (unsigned id = 0; id < ADC_EMUL_CHANNELS; id++) {
        if ((wanted >> id & 1) && !channels[id].configured) {
            return -EINVAL;
        }
    }
    uint16_t *out = static_cast<uint16_t *>(sequence->buffer);
    // Samples are packed in ascending channel order without gaps: mask 0b101 puts channel 0 first
    // and channel 2 right after it.
    for (unsigned id = 0; id < ADC_EMUL_CHANNELS; id++) {
        if (wanted >> id & 1) {
            *out++ = convert(dev, id, sequence->resolution);
        }
    }
    return 0;
}

const adc_driver_api adc_emul_api = {emul_channel_setup, emul_read, ADC_EMUL_VDD_MV};

device_state adc_state;

// Refused above 32 bits when parsed (kept in 8 bits, a larger value would
// wrap); 17 to 32 narrow nothing.
void cmd_adc_resolution(char *argv, int offset) {
    unsigned long bits = strtoul(argv + offset, nullptr, 0);
    if (bits > 32) {
        nsi_print_error_and_exit("-adc-resolution=%s: a converter has at most 32 bits", argv + offset);
    }
    adc_emul_narrow_resolution = (uint8_t)bits;
}

const nsi_option adc_emul_options[] = {
    {"adc-resolution", "bits", NSI_OPT_UINT32, nullptr, cmd_adc_resolution,
     "Emulate an ADC converter of this many bits; reads wider than this are rejected (default: 16)", false},
};

void adc_emul_register_options(void) {
    nsi_add_options(adc_emul_options);
}
NSI_TASK(adc_emul_register_options, NSI_PRE_BOOT_1);

} // namespace

// A namespace-scope const is internal by default; extern lets the table in device.cpp link to it.
// With no init function, device_init records success.
extern const struct device z_dev_adc = {"adc", nullptr, &adc_emul_api, &adc_state, nullptr,
                                        nullptr, INIT_PRE_KERNEL_1, 0};

int adc_emul_const_value_set(const struct device *dev, unsigned int chan, uint32_t value_mv) {
    if (chan >= ADC_EMUL_CHANNELS) {
        return -EINVAL;
    }
    channels[chan].value_mv = value_mv;
    // convert prefers a hook, so it must be cleared for the constant to take effect.
    channels[chan].func = nullptr;
    return 0;
}

// A null func brings back the constant last set, since value_mv is kept.
int adc_emul_value_func_set(const struct device *dev, unsigned int chan, adc_emul_value_func func, void *data) {
    if (chan >= ADC_EMUL_CHANNELS) {
        return -EINVAL;
    }
    channels[chan].func = func;
    channels[chan].func_data = data;
    return 0;
}
