// Touch sensing with a digital pin: ten times, charge the pad (drive it to
// the charge level for 10 us), release it without pull and count the reads
// until it leaves that level.  A finger adds capacitance, so a touched pad
// keeps its charge longer.  The reading busy-waits without running
// background work.
#include "shared-bindings/touchio/TouchIn.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/digitalio/pins.h"

namespace {

constexpr uint16_t kMaxTicks = 10000;
constexpr int kChargeCycles = 10;

// The total count of reads during which the pad still held its charge;
// kMaxTicks when it never let go.
uint16_t get_raw_reading(touchio_touchin_obj_t *self) {
    digitalio_digitalinout_obj_t *dio = self->digitalinout;
    bool charge = self->pull != PULL_UP;
    uint16_t ticks = 0;
    for (int i = 0; i < kChargeCycles; i++) {
        common_hal_digitalio_digitalinout_switch_to_output(dio, charge, DRIVE_MODE_PUSH_PULL);
        common_hal_mcu_delay_us(10);
        common_hal_digitalio_digitalinout_switch_to_input(dio, PULL_NONE);
        while (common_hal_digitalio_digitalinout_get_value(dio) == charge) {
            if (ticks >= kMaxTicks) {
                return kMaxTicks;
            }
            ticks++;
        }
    }
    return ticks;
}

} // namespace

void common_hal_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin,
                                          digitalio_pull_t pull) {
    ql_obj_t dio;
    digitalio_claim_pins(1, &pin, &dio, true);
    self->digitalinout = ql_obj_to_ptr<digitalio_digitalinout_obj_t>(dio);
    self->pull = pull;
    uint16_t raw = get_raw_reading(self);
    if (raw == kMaxTicks) {
        common_hal_touchio_touchin_deinit(self);
        ql_raise_ValueError(pull == PULL_UP ? QL_MSG(no_pullup_on_pin) : QL_MSG(no_pulldown_on_pin));
    }
    self->threshold = (uint16_t)(raw * 1.05 + 100);
}

bool common_hal_touchio_touchin_deinited(touchio_touchin_obj_t *self) {
    return !self->digitalinout;
}

void common_hal_touchio_touchin_deinit(touchio_touchin_obj_t *self) {
    if (!self->digitalinout) {
        return;
    }
    digitalio_release_claimed_pin(QL_OBJ_FROM_PTR(self->digitalinout.get()));
    self->digitalinout = nullptr;
}

bool common_hal_touchio_touchin_get_value(touchio_touchin_obj_t *self) {
    return get_raw_reading(self) > self->threshold;
}

uint16_t common_hal_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self) {
    return get_raw_reading(self);
}

uint16_t common_hal_touchio_touchin_get_threshold(touchio_touchin_obj_t *self) {
    return self->threshold;
}

void common_hal_touchio_touchin_set_threshold(touchio_touchin_obj_t *self, uint16_t threshold) {
    self->threshold = threshold;
}
