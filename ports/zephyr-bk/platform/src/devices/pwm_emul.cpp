// The PWM emulator "pwm-emul" (see pwm_emul.h) and its trace tracks.
#include "platform/src/devices/pwm_emul.h"

#include <cstdio>

#include "zephyr/subsys/tracing/perfetto/perfetto.h"

namespace {

// Keeps the last period and pulse set on each channel in a static table and records every accepted
// setting as two trace counters; no waveform is timed or generated. The driver calls and
// pwm_emul_channel_get reach the table through the device's config, so a reader gets back what was
// last set.
struct pwm_emul_config {
    uint32_t clock_frequency;
    pwm_emul_channel *channels;
    uint32_t channel_count;
};

pwm_emul_channel pwm_emul_channels[PWM_EMUL_CHANNELS];
// The config is const but its channel pointer is not, so settings can be written through it.
const pwm_emul_config config = {PWM_EMUL_CLOCK_HZ, pwm_emul_channels, PWM_EMUL_CHANNELS};
bool group_described;

const pwm_emul_config *config_of(const struct device *dev) {
    return static_cast<const pwm_emul_config *>(dev->config);
}

void trace_channel(uint32_t channel, const pwm_emul_channel &ch) {
    // Leaving before either flag is set means the descriptors still go out with the first update
    // that is traced.
    if (!perfetto_start()) {
        return;
    }
    // Sent once, and ahead of the channel tracks, which name this group as their parent.
    if (!group_described) {
        perfetto_emit_track_descriptor(PERFETTO_UUID_PWM_GROUP, perfetto_get_trace_uuid(), "PWM");
        group_described = true;
    }
    // `ch` is read-only here, so the flag is set through the table; the caller has already checked
    // the index.
    pwm_emul_channel &state = pwm_emul_channels[channel];
    if (!state.described) {
        // Even a ten-digit channel fits: 4 + 10 + 7 characters and the terminator make 22.
        char name[24];
        snprintf(name, sizeof(name), "pwm.%02u.period", (unsigned)channel);
        perfetto_emit_counter_track_descriptor(perfetto_pwm_period_uuid(channel), PERFETTO_UUID_PWM_GROUP, name,
                                               PERFETTO_COUNTER_UNIT_COUNT);
        snprintf(name, sizeof(name), "pwm.%02u.pulse", (unsigned)channel);
        perfetto_emit_counter_track_descriptor(perfetto_pwm_pulse_uuid(channel), PERFETTO_UUID_PWM_GROUP, name,
                                               PERFETTO_COUNTER_UNIT_COUNT);
        state.described = true;
    }
    perfetto_emit_counter(perfetto_pwm_period_uuid(channel), ch.period_cycles);
    perfetto_emit_counter(perfetto_pwm_pulse_uuid(channel), ch.pulse_cycles);
}

int emul_set_cycles(const struct device *dev, uint32_t channel, uint32_t period, uint32_t pulse,
                    pwm_flags_t flags) {
    const pwm_emul_config *cfg = config_of(dev);
    if (channel >= cfg->channel_count) {
        return -EINVAL;
    }
    pwm_emul_channel &ch = cfg->channels[channel];
    ch.period_cycles = period;
    ch.pulse_cycles = pulse;
    trace_channel(channel, ch);
    return 0;
}

int emul_get_cycles_per_sec(const struct device *dev, uint32_t channel, uint64_t *cycles) {
    *cycles = config_of(dev)->clock_frequency;
    return 0;
}

const pwm_driver_api pwm_emul_api = {emul_set_cycles, emul_get_cycles_per_sec};

int pwm_emul_init(const struct device *dev) {
    return 0;
}

} // namespace

DEVICE_DEFINE(pwm_emul_device, "pwm-emul", pwm_emul_init, nullptr, &config, INIT_POST_KERNEL, 0, &pwm_emul_api);

int pwm_emul_channel_get(const struct device *dev, uint32_t channel, uint32_t *period, uint32_t *pulse) {
    const pwm_emul_config *cfg = config_of(dev);
    // A bad channel leaves both outputs untouched.
    if (channel >= cfg->channel_count) {
        return -EINVAL;
    }
    *period = cfg->channels[channel].period_cycles;
    *pulse = cfg->channels[channel].pulse_cycles;
    return 0;
}
