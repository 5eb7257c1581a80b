// GPIO tracks: one counter per line of the emulated controller "gpio_emul",
// fed by the raw set-bits and clear-bits calls of the GPIO interface with
// the lines' output levels.  Input levels (also replayed ones) and masked or
// toggled writes are not traced.
#include <cstdio>
#include <cstring>

#include "platform/drivers/gpio.h"
#include "zephyr/subsys/tracing/perfetto/perfetto.h"

namespace {

// Keeps a shadow of the controller's output levels and emits a counter sample for each line whose
// level changes. The set and clear hooks compute the new 32-bit state, set_state compares it with
// the shadow, and emit_gpio_changes walks the differing bits. perfetto_gpio_init_tracks has to run
// first, since the hooks drop calls until it has announced the tracks.
struct gpio_port_track_info {
    const char *name;  // the controller's device name
    uint8_t ngpios;
    uint64_t track_uuid_base;
    uint64_t group_uuid;
};

const gpio_port_track_info gpio_ports[] = {
    {"gpio_emul", PERFETTO_GPIO_PINS, PERFETTO_UUID_GPIO_PIN_BASE, PERFETTO_UUID_GPIO_GROUP},
};

bool gpio_tracks_initialized;
// Bit n is the last traced output level of line n. It is built up from the hooks and not read back
// from the controller.
uint32_t gpio_last_state;

bool is_traced_port(const struct device *port) {
    return gpio_tracks_initialized && port != nullptr && strcmp(port->name, gpio_ports[0].name) == 0;
}

void emit_gpio_changes(const gpio_port_track_info &info, uint32_t old_state, uint32_t new_state) {
    uint32_t changed = old_state ^ new_state;
    // The loop stops once no changed bit is left, and the 32-line limit keeps the shift within the
    // word. For old 0b0101 and new 0b0110, changed is 0b0011, so pin 0 gets 0 and pin 1 gets 1.
    for (unsigned pin = 0; pin < info.ngpios && changed != 0; pin++) {
        uint32_t bit = 1u << pin;
        if (changed & bit) {
            perfetto_emit_counter(info.track_uuid_base + pin, (new_state & bit) ? 1 : 0);
            changed &= ~bit;
        }
    }
}

void set_state(uint32_t new_state) {
    if (new_state != gpio_last_state) {
        emit_gpio_changes(gpio_ports[0], gpio_last_state, new_state);
        gpio_last_state = new_state;
    }
}

} // namespace

void perfetto_gpio_init_tracks(void) {
    if (gpio_tracks_initialized) {
        return;
    }
    const gpio_port_track_info &info = gpio_ports[0];
    perfetto_emit_track_descriptor(info.group_uuid, perfetto_get_trace_uuid(), info.name);
    for (unsigned pin = 0; pin < info.ngpios; pin++) {
        char name[32];
        snprintf(name, sizeof(name), "%s.%02u", info.name, pin);
        perfetto_emit_counter_track_descriptor(info.track_uuid_base + pin, info.group_uuid, name,
                                               PERFETTO_COUNTER_UNIT_COUNT);
        // The starting sample of 0 matches the cleared shadow state, so the first set of a line
        // counts as a change.
        perfetto_emit_counter(info.track_uuid_base + pin, 0);
    }
    // Set last, so that no hook emits a sample before its track is described.
    gpio_tracks_initialized = true;
    gpio_last_state = 0;
}

void perfetto_trace_gpio_port_set_bits_raw_enter(const struct device *port, gpio_port_pins_t pins) {
    if (is_traced_port(port)) {
        set_state(gpio_last_state | pins);
    }
}

void perfetto_trace_gpio_port_clear_bits_raw_enter(const struct device *port, gpio_port_pins_t pins) {
    if (is_traced_port(port) && (gpio_last_state & pins) != 0) {
        set_state(gpio_last_state & ~pins);
    }
}

// The enter hooks have already recorded the levels, so the exits do nothing and ret has no effect
// on the trace.
void perfetto_trace_gpio_port_set_bits_raw_exit(const struct device *port, int ret) {}
void perfetto_trace_gpio_port_clear_bits_raw_exit(const struct device *port, int ret) {}
void perfetto_trace_gpio_port_get_raw_enter(const struct device *port, gpio_port_value_t *value) {}
void perfetto_trace_gpio_port_get_raw_exit(const struct device *port, int ret) {}
