// The test DAC "dac": eight channels on a 3300 mV reference.  Each write is
// rescaled from the 16-bit scale to the channel's resolution (or to the
// -dac-resolution option's), turned into millivolts and traced on the DAC
// track of its channel.  It models no output register: nothing reads a
// value back.
#include <cstdlib>

#include "platform/drivers/dac.h"
#include "platform/logging.h"
#include "platform/nsi.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"

LOG_MODULE_REGISTER(vnd_dac);

namespace {

constexpr unsigned kChannels = 8;
constexpr unsigned kMaxResolution = 32;

struct vnd_dac_config {
    uint32_t vref_mv;
};

struct vnd_dac_channel {
    uint8_t resolution;
    bool configured;
};

struct vnd_dac_data {
    vnd_dac_channel channels[kChannels];
};

const vnd_dac_config config = {3300};
vnd_dac_data data;
uint8_t vnd_dac_runtime_resolution;

// A 16-bit value at `bits`, rounded to nearest; above 16 bits a value
// beyond the 16-bit range is taken as already scaled.
uint64_t vnd_dac_scale(uint32_t value, unsigned bits) {
    uint64_t full = ((uint64_t)1 << bits) - 1;
    if (bits < 16) {
        uint64_t v = value < 65535u ? value : 65535u;
        return (v * full + 32767) / 65535;
    }
    if (bits == 16 || value > 65535u) {
        return value;
    }
    return ((uint64_t)value * full + 32767) / 65535;
}

int vnd_dac_channel_setup(const struct device *dev, const struct dac_channel_cfg *cfg) {
    if (cfg->channel_id >= kChannels) {
        LOG_ERR("unsupported channel %u", cfg->channel_id);
        return -EINVAL;
    }
    if (cfg->resolution == 0 || cfg->resolution > kMaxResolution) {
        LOG_ERR("unsupported resolution %u", cfg->resolution);
        return -EINVAL;
    }
    vnd_dac_channel &channel = static_cast<vnd_dac_data *>(dev->data)->channels[cfg->channel_id];
    channel.resolution = cfg->resolution;
    channel.configured = true;
    return 0;
}

int vnd_dac_write_value(const struct device *dev, uint8_t channel, uint32_t value) {
    const vnd_dac_data *state = static_cast<const vnd_dac_data *>(dev->data);
    if (channel >= kChannels || !state->channels[channel].configured) {
        LOG_ERR("channel %u not configured", channel);
        return -EINVAL;
    }
    unsigned bits = vnd_dac_runtime_resolution != 0 ? vnd_dac_runtime_resolution : state->channels[channel].resolution;
    uint64_t scaled = vnd_dac_scale(value, bits);
    uint32_t vref_mv = static_cast<const vnd_dac_config *>(dev->config)->vref_mv;
    int64_t millivolts = (int64_t)scaled;
    if (vref_mv != 0) {
        uint64_t max = bits >= 32 ? UINT32_MAX : ((uint64_t)1 << bits) - 1;
        millivolts = (int64_t)((vref_mv * scaled + max / 2) / max);
    }
    if (perfetto_start()) {
        perfetto_dac_emit_write(dev, channel, millivolts);
    }
    return 0;
}

const dac_driver_api vnd_dac_api = {vnd_dac_channel_setup, vnd_dac_write_value};

int vnd_dac_init(const struct device *dev) {
    return 0;
}

// Refused above 32 bits when parsed: a wider converter has no meaning, and
// the scale would shift by 64 or more.
void cmd_dac_resolution(char *argv, int offset) {
    unsigned long bits = strtoul(argv + offset, nullptr, 0);
    if (bits > kMaxResolution) {
        nsi_print_error_and_exit("-dac-resolution=%s: a DAC has at most %u bits", argv + offset, kMaxResolution);
    }
    vnd_dac_runtime_resolution = (uint8_t)bits;
}

const nsi_option vnd_dac_options[] = {
    {"dac-resolution", "bits", NSI_OPT_UINT32, nullptr, cmd_dac_resolution,
     "Scale DAC writes to this many bits (default: the resolution each channel was set up with)", false},
};

void vnd_dac_register_options(void) {
    nsi_add_options(vnd_dac_options);
}
NSI_TASK(vnd_dac_register_options, NSI_PRE_BOOT_1);

} // namespace

DEVICE_DEFINE(vnd_dac_device, "dac", vnd_dac_init, &data, &config, INIT_POST_KERNEL, 0, &vnd_dac_api);
