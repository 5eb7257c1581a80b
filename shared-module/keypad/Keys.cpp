// keypad.Keys: one pin per key, read as they are.
#include "py/objtuple.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/keypad/scanners.h"
#include "shared-module/digitalio/pins.h"

namespace {

// Reads each key from a pin of its own and passes its state to the shared debounce code, with the
// pin's position in the tuple as key number. Construction claims the pins, sets their pulls and
// starts the scanner, whose function table leads here. Deinit undoes this in reverse, scanner
// first and pins after.
void keys_scan_now(keypad_scanner_obj_t *scanner, ql_obj_t timestamp) {
    keypad_keys_obj_t *self = reinterpret_cast<keypad_keys_obj_t *>(scanner);
    size_t n = ql_obj_to_ptr<ql_obj_tuple_t>(self->digitalinouts)->len;
    for (size_t i = 0; i < n; i++) {
        bool current = common_hal_digitalio_digitalinout_get_value(keypad_dio(self->digitalinouts, i)) ==
                       self->value_when_pressed;
        keypad_debounce_and_record(scanner, i, current, timestamp);
    }
}

size_t keys_get_key_count(keypad_scanner_obj_t *scanner) {
    return ql_obj_to_ptr<ql_obj_tuple_t>(reinterpret_cast<keypad_keys_obj_t *>(scanner)->digitalinouts)->len;
}

const keypad_scanner_funcs_t keys_funcs = {keys_scan_now, keys_get_key_count};

} // namespace

void common_hal_keypad_keys_construct(keypad_keys_obj_t *self, size_t num_pins, const mcu_pin_obj_t *const *pins,
                                      bool value_when_pressed, bool pull, ql_float_t interval, size_t max_events,
                                      uint8_t debounce_threshold) {
    // The same call that ends deinit, made before the pins are claimed.
    common_hal_keypad_deinit_core(&self->base);
    // Bounds num_pins: the array has room for KEYPAD_MAX_PINS entries.
    ql_obj_t dios[KEYPAD_MAX_PINS];
    // A failure past the claim (an event queue too large for the heap)
    // gives the pins back.
    digitalio_claim_pins_for(num_pins, pins, dios, true, [&] {
        self->digitalinouts = ql_obj_new_tuple(num_pins, dios);
        self->value_when_pressed = value_when_pressed;
        self->base.funcs = &keys_funcs;
        keypad_eventqueue_obj_t *events =
            keypad_allocate_common(&self->base, interval, max_events, debounce_threshold, true);
        // The pull holds an open key at the level that means released: a key that reads true when
        // pressed gets PULL_DOWN. Without pull, the circuit outside has to set that level.
        digitalio_pull_t pulls = !pull ? PULL_NONE : value_when_pressed ? PULL_DOWN : PULL_UP;
        for (size_t i = 0; i < num_pins; i++) {
            common_hal_digitalio_digitalinout_switch_to_input(keypad_dio(self->digitalinouts, i), pulls);
        }
        // Started only when the tuple, the polarity and the pulls are ready for a scan.
        keypad_start_common(&self->base, events);
    });
}

void common_hal_keypad_keys_deinit(keypad_keys_obj_t *self) {
    // A second deinit ends here, before the None left by the first is taken for a tuple.
    if (common_hal_keypad_deinited(&self->base)) {
        return;
    }
    keypad_deregister_scanner(&self->base);
    digitalio_release_claimed_pins(self->digitalinouts);
    self->digitalinouts = ql_const_none;
    common_hal_keypad_deinit_core(&self->base);
}
