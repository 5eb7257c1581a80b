// GPIO replay: the input trace's "gpio_emul.NN" counter tracks drive the
// lines of the emulated GPIO controller from outside, each change at its
// simulated time.
//
// One hardware event walks the trace: at each step it applies every pin
// track's current level (0 low, anything else high) and sleeps until the
// next change on any of them.  The controller latches the edges of all
// lines that changed and delivers them in one interrupt right after the
// step, at the same simulated time.
#include "zephyr/drivers/gpio/gpio_emul_trace.h"

#include <cstdio>

#include "platform/drivers/gpio_emul.h"
#include "platform/nsi.h"
#include "zephyr/native_sim/nsi_perfetto_trace.h"

namespace {

constexpr unsigned kPins = 32;

const struct device *replay_port;
uint64_t gpio_emul_trace_event_time = NSI_NEVER;
bool event_registered;

void gpio_emul_trace_event(void) {
    if (replay_port == nullptr || !nsi_perfetto_trace_enabled()) {
        gpio_emul_trace_event_time = NSI_NEVER;
        return;
    }
    uint64_t now = nsi_hws_get_time();
    uint64_t t = now * 1000;
    uint64_t next = UINT64_MAX;
    for (unsigned pin = 0; pin < kPins; pin++) {
        char name[32];
        snprintf(name, sizeof(name), "gpio_emul.%02u", pin);
        int64_t value;
        if (nsi_perfetto_trace_get_counter_int(name, t, &value)) {
            gpio_emul_input_set(replay_port, (gpio_pin_t)pin, value != 0);
        }
        uint64_t pin_next;
        if (nsi_perfetto_trace_get_next_counter_time(name, t, &pin_next) && pin_next < next) {
            next = pin_next;
        }
    }
    if (next == UINT64_MAX) {
        gpio_emul_trace_event_time = NSI_NEVER;
    } else {
        gpio_emul_trace_event_time = next / 1000 > now ? next / 1000 : now + 1;
    }
}

} // namespace

void gpio_emul_trace_init_bottom(const struct device *port) {
    replay_port = port;
    if (!event_registered) {
        event_registered = true;
        nsi_hws_register_event(&gpio_emul_trace_event_time, gpio_emul_trace_event);
    }
    gpio_emul_trace_event_time = nsi_perfetto_trace_enabled() ? nsi_hws_get_time() : NSI_NEVER;
    nsi_hws_find_next_event();
}

int gpio_emul_trace_sys_init(void) {
    const struct device *port = device_get_binding("gpio_emul");
    if (port == nullptr) {
        return -ENODEV;
    }
    gpio_emul_trace_init_bottom(port);
    return 0;
}
SYS_INIT(gpio_emul_trace_sys_init, INIT_APPLICATION, 0);
