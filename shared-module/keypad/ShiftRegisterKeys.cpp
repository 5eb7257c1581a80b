// keypad.ShiftRegisterKeys: the latch captures every register's inputs, then
// each clock pulse shifts the next key onto every data pin.
#include "py/misc.h"
#include "py/objtuple.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/keypad/scanners.h"
#include "shared-module/digitalio/pins.h"

namespace {

// Reads keys through shift registers that share one clock and one latch, with a data pin for each
// chain. A scan latches the inputs, then walks the chains in step, reading one key from each data
// pin per clock pulse and passing it to the shared debounce code. Construction claims clock, latch
// and data pins in that order, copies the key counts and starts the scanner. Deinit removes the
// scanner before it releases the pins.
keypad_shiftregisterkeys_obj_t *srk_of(keypad_scanner_obj_t *scanner) {
    return reinterpret_cast<keypad_shiftregisterkeys_obj_t *>(scanner);
}

digitalio_digitalinout_obj_t *dio_of(ql_obj_t dio) {
    return ql_obj_to_ptr<digitalio_digitalinout_obj_t>(dio);
}

void shiftregisterkeys_scan_now(keypad_scanner_obj_t *scanner, ql_obj_t timestamp) {
    keypad_shiftregisterkeys_obj_t *self = srk_of(scanner);
    // The latch stays at this level for the whole loop, so the keys shifted out all belong to one
    // captured moment.
    common_hal_digitalio_digitalinout_set_value(dio_of(self->latch), self->value_to_latch);
    // Runs as often as the longest chain needs; shorter chains sit out the last steps.
    for (uint32_t step = 0; step < self->max_key_count; step++) {
        common_hal_digitalio_digitalinout_set_value(dio_of(self->clock), false);
        // Key numbers run through one chain after the other. With key counts 8 and 5, step 3 reads
        // keys 3 and 11, and step 6 reads only key 6.
        size_t first_key = 0;
        for (uint32_t i = 0; i < self->num_key_counts; i++) {
            if (step < self->key_counts[i]) {
                bool level = common_hal_digitalio_digitalinout_get_value(keypad_dio(self->data_pins, i));
                keypad_debounce_and_record(scanner, first_key + step, level == self->value_when_pressed, timestamp);
            }
            // Advances even when the chain is exhausted, so the numbers of later chains do not
            // depend on the step.
            first_key += self->key_counts[i];
        }
        // The rising edge shifts the next key out. It follows the reads because the first key is
        // already on the pin once the inputs are latched.
        common_hal_digitalio_digitalinout_set_value(dio_of(self->clock), true);
    }
    common_hal_digitalio_digitalinout_set_value(dio_of(self->latch), !self->value_to_latch);
}

// The sum over all chains, 13 for counts 8 and 5, and so one more than the highest key number a
// scan reports.
size_t shiftregisterkeys_get_key_count(keypad_scanner_obj_t *scanner) {
    keypad_shiftregisterkeys_obj_t *self = srk_of(scanner);
    size_t total = 0;
    for (uint32_t i = 0; i < self->num_key_counts; i++) {
        total += self->key_counts[i];
    }
    return total;
}

const keypad_scanner_funcs_t shiftregisterkeys_funcs = {shiftregisterkeys_scan_now, shiftregisterkeys_get_key_count};

} // namespace

void common_hal_keypad_shiftregisterkeys_construct(keypad_shiftregisterkeys_obj_t *self, const mcu_pin_obj_t *clock,
                                                   size_t num_data_pins, const mcu_pin_obj_t *const *data_pins,
                                                   const mcu_pin_obj_t *latch, bool value_to_latch,
                                                   size_t num_key_counts, const size_t *key_counts,
                                                   bool value_when_pressed, ql_float_t interval, size_t max_events,
                                                   uint8_t debounce_threshold) {
    common_hal_keypad_deinit_core(&self->base);
    // Clock and latch take two of the KEYPAD_MAX_PINS places, so num_data_pins may be at most two
    // less.
    const mcu_pin_obj_t *pins[KEYPAD_MAX_PINS];
    ql_obj_t dios[KEYPAD_MAX_PINS];
    pins[0] = clock;
    pins[1] = latch;
    for (size_t i = 0; i < num_data_pins; i++) {
        pins[2 + i] = data_pins[i];
    }
    // A failure past the claim (an event queue too large for the heap)
    // gives the pins back.
    digitalio_claim_pins_for(2 + num_data_pins, pins, dios, true, [&] {
        self->clock = dios[0];
        self->latch = dios[1];
        self->data_pins = ql_obj_new_tuple(num_data_pins, dios + 2);
        // The scan needs the counts long after this call, so they are copied and the caller's
        // array need not outlive it. There must be a data pin for each count, since the scan uses
        // one index for both.
        uint32_t *counts = static_cast<uint32_t *>(m_malloc_without_collect(num_key_counts * sizeof(uint32_t)));
        uint32_t max_count = 0;
        for (size_t i = 0; i < num_key_counts; i++) {
            counts[i] = (uint32_t)key_counts[i];
            max_count = counts[i] > max_count ? counts[i] : max_count;
        }
        self->key_counts = counts;
        self->num_key_counts = (uint32_t)num_key_counts;
        self->max_key_count = max_count;
        self->value_to_latch = value_to_latch;
        self->value_when_pressed = value_when_pressed;
        self->base.funcs = &shiftregisterkeys_funcs;
        keypad_eventqueue_obj_t *events =
            keypad_allocate_common(&self->base, interval, max_events, debounce_threshold, true);
        common_hal_digitalio_digitalinout_switch_to_output(dio_of(self->clock), false, DRIVE_MODE_PUSH_PULL);
        common_hal_digitalio_digitalinout_switch_to_output(dio_of(self->latch), true, DRIVE_MODE_PUSH_PULL);
        // Comes last, when the counts, the polarities and the two output pins are ready for a
        // scan.
        keypad_start_common(&self->base, events);
    });
}

void common_hal_keypad_shiftregisterkeys_deinit(keypad_shiftregisterkeys_obj_t *self) {
    // Makes a repeated deinit harmless: the pin fields already hold None then.
    if (common_hal_keypad_deinited(&self->base)) {
        return;
    }
    // Done before the pins are released, as a scan drives the clock and latch and reads the data
    // pins.
    keypad_deregister_scanner(&self->base);
    digitalio_release_claimed_pin(self->clock);
    digitalio_release_claimed_pin(self->latch);
    digitalio_release_claimed_pins(self->data_pins);
    self->clock = ql_const_none;
    self->latch = ql_const_none;
    self->data_pins = ql_const_none;
    common_hal_keypad_deinit_core(&self->base);
}
