// PWM outputs on the PWM emulator: a channel and a period group from the
// pin broker, period and pulse programmed in counter cycles.
#include "shared-bindings/pwmio/PWMOut.h"

#include "common-hal/digitalio/pin_claims.h"
#include "platform/drivers/pwm.h"

namespace {

// Runs one PWM output per record: construct claims a channel, turns the frequency into counter
// cycles and programs it, and the setters change one field and program again through
// set_period_and_duty. That helper derives the pulse from the record: duty 32768 with a period of
// 20000 cycles gives 10000, and 65535 gives the whole period. The product needs 64 bits before the
// division. A null dev marks a record that holds no channel, and the claim taken from the broker
// must go back exactly once.
int set_period_and_duty(pwmio_pwmout_obj_t *self) {
    uint32_t pulse = (uint32_t)((uint64_t)self->duty_cycle * self->period_cycles / 65535u);
    if (pulse > self->period_cycles) {
        return -EINVAL;
    }
    return pwm_set_cycles(self->dev, self->channel, self->period_cycles, pulse, 0);
}

// Counter cycles per period for a frequency: 0 when it cannot be used
// (below 2 cycles, or more than 32 bits).
uint32_t period_for(uint64_t cycles_per_sec, uint32_t frequency) {
    uint64_t period = cycles_per_sec / frequency;
    return period < 2 || period > UINT32_MAX ? 0 : (uint32_t)period;
}

pwmout_result_t release_with(const struct device *dev, uint32_t channel, pwmout_result_t result) {
    zephyr_release_pwm(dev, channel);
    return result;
}

} // namespace

pwmout_result_t common_hal_pwmio_pwmout_construct(pwmio_pwmout_obj_t *self, const mcu_pin_obj_t *pin,
                                                  uint16_t duty, uint32_t frequency, bool variable_frequency) {
    // Cleared before the first check, so an early return leaves a record that reads as
    // deinitialised and that deinit ignores.
    self->dev = nullptr;
    if (frequency == 0) {
        return PWMOUT_INVALID_FREQUENCY;
    }
    const struct device *dev;
    uint32_t channel;
    int err = zephyr_claim_pwm(pin, frequency, variable_frequency, &dev, &channel);
    switch (err) {
        case 0:
            break;
        case -ENODEV:
            return PWMOUT_INTERNAL_RESOURCES_IN_USE;
        case -EINVAL:
        case -ENOSYS:
        case -EBUSY:
            return PWMOUT_INVALID_PIN;
        default:
            return PWMOUT_INITIALIZATION_ERROR;
    }
    int init = device_init(dev);
    // -EALREADY means the controller was initialised before, which is as good as success. From the
    // claim onwards, each failure has to give the channel back through release_with.
    if (init != 0 && init != -EALREADY) {
        return release_with(dev, channel, PWMOUT_INITIALIZATION_ERROR);
    }
    uint64_t cycles_per_sec;
    if (pwm_get_cycles_per_sec(dev, channel, &cycles_per_sec) != 0) {
        return release_with(dev, channel, PWMOUT_INVALID_FREQUENCY);
    }
    uint32_t period = period_for(cycles_per_sec, frequency);
    if (period == 0) {
        return release_with(dev, channel, PWMOUT_INVALID_FREQUENCY);
    }
    // The record is filled before programming because set_period_and_duty takes everything from
    // it; on failure dev is cleared again, so deinit cannot release the channel a second time.
    self->pin = pin;
    self->dev = dev;
    self->channel = channel;
    self->period_cycles = period;
    self->duty_cycle = duty;
    self->variable_frequency = variable_frequency;
    if (set_period_and_duty(self) != 0) {
        self->dev = nullptr;
        return release_with(dev, channel, PWMOUT_INVALID_FREQUENCY);
    }
    return PWMOUT_OK;
}

bool common_hal_pwmio_pwmout_deinited(pwmio_pwmout_obj_t *self) {
    return !self->dev;
}

// The channel keeps its period with a pulse of 0 (constantly low).
void common_hal_pwmio_pwmout_deinit(pwmio_pwmout_obj_t *self) {
    if (!self->dev) {
        return;
    }
    // The output goes low while the channel is still claimed; after the release it may belong to
    // another user.
    pwm_set_cycles(self->dev, self->channel, self->period_cycles, 0, 0);
    zephyr_release_pwm(self->dev, self->channel);
    self->dev = nullptr;
    self->pin = nullptr;
}

void common_hal_pwmio_pwmout_set_duty_cycle(pwmio_pwmout_obj_t *self, uint16_t duty) {
    self->duty_cycle = duty;
    set_period_and_duty(self);
}

uint16_t common_hal_pwmio_pwmout_get_duty_cycle(pwmio_pwmout_obj_t *self) {
    return self->duty_cycle;
}

void common_hal_pwmio_pwmout_set_frequency(pwmio_pwmout_obj_t *self, uint32_t frequency) {
    uint64_t cycles_per_sec;
    if (pwm_get_cycles_per_sec(self->dev, self->channel, &cycles_per_sec) != 0) {
        common_hal_pwmio_pwmout_raise_error(PWMOUT_INVALID_FREQUENCY);
    }
    // The limits are those of period_for: a counter at 1 MHz and 50 Hz give 20000 cycles, while 1
    // MHz and 600000 Hz give 1, which leaves no room for a pulse.
    uint64_t period = cycles_per_sec / frequency;
    if (period <= 1 || period > UINT32_MAX) {
        common_hal_pwmio_pwmout_raise_error(PWMOUT_INVALID_FREQUENCY);
    }
    uint32_t old_period = self->period_cycles;
    self->period_cycles = (uint32_t)period;
    if (set_period_and_duty(self) != 0) {
        // The old period is put back and programmed again before the raise, so a refused frequency
        // leaves record and output in agreement.
        self->period_cycles = old_period;
        set_period_and_duty(self);
        common_hal_pwmio_pwmout_raise_error(PWMOUT_INVALID_FREQUENCY);
    }
}

uint32_t common_hal_pwmio_pwmout_get_frequency(pwmio_pwmout_obj_t *self) {
    uint64_t cycles_per_sec;
    if (pwm_get_cycles_per_sec(self->dev, self->channel, &cycles_per_sec) != 0) {
        return 0;
    }
    // Reports the frequency the whole-cycle period really gives, rounded to the nearest hertz:
    // 30000 Hz asked of a 1 MHz counter becomes 33 cycles and reads back as 30303.
    return (uint32_t)((cycles_per_sec + self->period_cycles / 2) / self->period_cycles);
}

bool common_hal_pwmio_pwmout_get_variable_frequency(pwmio_pwmout_obj_t *self) {
    return self->variable_frequency;
}
