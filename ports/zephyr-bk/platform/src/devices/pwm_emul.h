// The PWM emulator "pwm-emul": 32 channels on a 16 MHz counter clock, each
// keeping the period and pulse last set (in counter cycles).  Channel n
// belongs to pin P_n (the pin broker hands them out).  It models no output
// waveform: nothing drives the GPIO lines; a trace shows each channel's
// period and pulse as the counters "pwm.NN.period" and "pwm.NN.pulse" of the
// group "PWM".
#pragma once
#include <cstdint>

#include "platform/drivers/pwm.h"

constexpr uint32_t PWM_EMUL_CLOCK_HZ = 16000000;
constexpr uint32_t PWM_EMUL_CHANNELS = 32;

struct pwm_emul_channel {
    uint32_t period_cycles;
    uint32_t pulse_cycles;
    bool described;  // its trace tracks exist
};

// The channel's last period and pulse (tests and diagnostics); -EINVAL for
// a channel it lacks.
int pwm_emul_channel_get(const struct device *dev, uint32_t channel, uint32_t *period, uint32_t *pulse);
