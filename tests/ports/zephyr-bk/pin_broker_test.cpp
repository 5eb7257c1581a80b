// The pin broker on the platform's devices: the order of its refusals, the
// PWM emulator's two period groups, the analog registry's limit, the SPI
// device handed out once, and lines returned to disconnected on release.
// An application of its own; it prints each failed check and exits 1 then.
#include <cstdio>

#include "platform/app.h"
#include "platform/drivers/gpio_emul.h"
#include "platform/drivers/pwm.h"
#include "internal-modules/iobroker/iobroker.h"
#include "platform/src/devices/pwm_emul.h"
#include "tests/ports/zephyr-bk/app_check.h"

// The board's one GPIO port, as the generated board definition gives it.
const uint8_t iobroker_gpio_port_count = 1;
// Entries of the two tables pair up by position, so port index 0 belongs to "gpio_emul". app_main
// binds that same name, which is what lets gpio_claims compare the port it gets with `gpio`.
const uint16_t iobroker_gpio_port_indexes[] = {0};
const char *const iobroker_gpio_port_devices[] = {"gpio_emul"};

int failures;

namespace {

// Set once by app_main before the first check runs. The checks use it both as the expected port
// and as a device that owns no PWM channel.
const struct device *gpio;

// Pad 5 stays claimed from the first call to the release near the end. The refusals in between
// depend on that, so a new check on pad 5 has to be placed on the right side of the release.
void gpio_claims(void) {
    const struct device *port;
    gpio_pin_t line;
    CHECK_EQ(iobroker_gpio_allocate(5, &port, &line), 0);
    CHECK_EQ(port == gpio && line == 5, 1);
    CHECK_EQ(iobroker_gpio_allocate(5, &port, &line), -EBUSY);
    CHECK_EQ(iobroker_gpio_allocate(IOBROKER_PIN_NOT_CONNECTED, &port, &line), -EINVAL);
    CHECK_EQ(iobroker_gpio_allocate(40, &port, &line), -EINVAL);
    CHECK_EQ(iobroker_pin_in_use(5), 1);
    CHECK_EQ(iobroker_pin_in_use(IOBROKER_PIN_NOT_CONNECTED), 0);

    // The pad is checked for a channel before the claim: ADC -22, DAC -16.
    const struct device *dev;
    uint8_t channel, input;
    CHECK_EQ(iobroker_adc_allocate(5, &dev, &channel, &input), -EINVAL);
    // Pad 5 must still be held by the GPIO claim here. It has a DAC channel, so the call gets as
    // far as the claim and finds it taken; after a release it would succeed instead.
    CHECK_EQ(iobroker_dac_allocate(5, &dev, &channel, &input), -EBUSY);

    // Driving the line first gives the release something to undo. Without it, the disconnected
    // flags read below could simply be the line's earlier state.
    gpio_pin_configure(gpio, 5, GPIO_OUTPUT_HIGH);
    CHECK_EQ(iobroker_gpio_release(gpio, 5), 1);
    CHECK_EQ(iobroker_gpio_release(gpio, 5), 0);
    // The result of the flags call is not checked, so the start value is one that cannot be
    // mistaken for GPIO_DISCONNECTED, which is 0.
    gpio_flags_t flags = 0xFFFF;
    gpio_emul_flags_get(gpio, 5, &flags);
    CHECK_EQ(flags, GPIO_DISCONNECTED);
    CHECK_EQ(iobroker_pin_in_use(5), 0);
}

void analog_claims(void) {
    const struct device *dev;
    uint8_t channel, input;
    // This claim takes the first registry entry, so the count to sixteen below starts at one.
    CHECK_EQ(iobroker_dac_allocate(7, &dev, &channel, &input), 0);
    CHECK_EQ(channel, 7);
    CHECK_EQ(iobroker_pin_in_use(7), 1);
    const struct device *port;
    gpio_pin_t line;
    CHECK_EQ(iobroker_gpio_allocate(7, &port, &line), -EBUSY);
    // Fifteen more claims fill the registry of sixteen.
    for (uint16_t pad = 10; pad < 25; pad++) {
        // Claims go straight into the registry under pads 10 to 24, with the pad number doubling
        // as the channel. The loop below finds each one again by that channel.
        CHECK_EQ(iobroker_analog_claim_add(pad, dev, (uint8_t)pad), 0);
    }
    // 1 DAC claim and 15 added ones make 16, so this seventeenth is turned away.
    CHECK_EQ(iobroker_analog_claim_add(30, dev, 30), -ENOMEM);
    for (uint16_t pad = 10; pad < 25; pad++) {
        uint16_t got;
        // Removal looks a claim up by device and channel and hands back its pad. The registry has
        // to be emptied here, since pwm_groups goes on to claim pads 10 to 13.
        CHECK_EQ(iobroker_analog_claim_remove(dev, (uint8_t)pad, &got), 1);
        CHECK_EQ(got, pad);
    }
    CHECK_EQ(iobroker_dac_release(dev, 7), 1);
    CHECK_EQ(iobroker_dac_release(dev, 7), 0);
    CHECK_EQ(iobroker_pin_in_use(7), 0);
}

void pwm_groups(void) {
    const struct device *dev;
    uint32_t channel;
    CHECK_EQ(iobroker_pwm_channel_allocate(10, 1000, false, &dev, &channel), 0);
    CHECK_EQ(channel, 10);
    // Pad 11 asks for the 1000 that pad 10 already set and shares its group. Pad 12 then takes the
    // second group with 2000.
    CHECK_EQ(iobroker_pwm_channel_allocate(11, 1000, false, &dev, &channel), 0);
    CHECK_EQ(iobroker_pwm_channel_allocate(12, 2000, false, &dev, &channel), 0);
    // Both groups are running at other frequencies, so 3000 has nowhere to go. With the flag set,
    // even 1000 is refused: such a request does not join a group that others share.
    CHECK_EQ(iobroker_pwm_channel_allocate(13, 3000, false, &dev, &channel), -ENODEV);
    CHECK_EQ(iobroker_pwm_channel_allocate(13, 1000, true, &dev, &channel), -ENODEV);
    CHECK_EQ(iobroker_pwm_channel_allocate(10, 1000, false, &dev, &channel), -EBUSY);
    CHECK_EQ(iobroker_pwm_channel_allocate(32, 1000, false, &dev, &channel), -EINVAL);
    CHECK_EQ(iobroker_pin_in_use(10), 1);
    CHECK_EQ(iobroker_pwm_channel_release(dev, 10), 1);
    CHECK_EQ(iobroker_pwm_channel_release(dev, 10), 0);
    // The GPIO device owns no PWM channel, so this must leave pad 11's claim alone; the next line
    // shows the claim is still there to release.
    CHECK_EQ(iobroker_pwm_channel_release(gpio, 11), 0);
    CHECK_EQ(iobroker_pwm_channel_release(dev, 11), 1);
    // Group 0 has no users left: a new frequency takes it.
    CHECK_EQ(iobroker_pwm_channel_allocate(13, 3000, false, &dev, &channel), 0);
    CHECK_EQ(iobroker_pwm_channel_release(dev, 12), 1);
    CHECK_EQ(iobroker_pwm_channel_release(dev, 13), 1);
    CHECK_EQ(iobroker_pin_in_use(13), 0);

    uint32_t period, pulse;
    // Channel 3 was never claimed: from here the driver is tested directly. At 16000000 cycles a
    // second, 16000 cycles last 1 ms and 8000 are half of that.
    CHECK_EQ(pwm_set_cycles(dev, 3, 16000, 8000, 0), 0);
    CHECK_EQ(pwm_emul_channel_get(dev, 3, &period, &pulse), 0);
    CHECK_EQ(period == 16000 && pulse == 8000, 1);
    CHECK_EQ(pwm_set_cycles(dev, 32, 16000, 8000, 0), -EINVAL);
    uint64_t cycles;
    CHECK_EQ(pwm_get_cycles_per_sec(dev, 0, &cycles), 0);
    CHECK_EQ(cycles, 16000000);
}

void buses(void) {
    const struct device *dev;
    CHECK_EQ(iobroker_spi_allocate(1, 2, 3, &dev), 0);
    // The SPI claim is on the device alone. Its pads are not marked as used, and the second
    // request fails because the device is taken, not because of pad 1.
    CHECK_EQ(iobroker_pin_in_use(1), 0);
    CHECK_EQ(iobroker_spi_allocate(1, 2, 3, &dev), -ENODEV);
    CHECK_EQ(iobroker_release(dev), 0);
    CHECK_EQ(iobroker_spi_allocate(4, 5, 6, &dev), 0);
    CHECK_EQ(iobroker_i2c_allocate(1, 2, &dev), -ENOSYS);
    CHECK_EQ(iobroker_uart_allocate(1, 2, 3, 4, &dev), -ENOSYS);
}

} // namespace

int app_main(void) {
    gpio = device_get_binding("gpio_emul");
    // Every check below works on these two devices, so a missing one ends the run here with status
    // 1.
    if (gpio == nullptr || device_get_binding("pwm-emul") == nullptr) {
        printf("FAIL: the GPIO or PWM device is missing\n");
        return 1;
    }
    gpio_claims();
    analog_claims();
    pwm_groups();
    buses();
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
