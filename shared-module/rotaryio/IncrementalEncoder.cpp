// The quadrature decoder: one table lookup and two comparisons per pin
// change, so it can run in the edge handler's interrupt context.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

namespace {
// Indexed (old << 2) | new with states (A << 1) | B: the sequence
// 0, 2, 3, 1, 0 (A leads) counts +1 per step, its reverse -1, and a
// repeated state or a jump of both pins 0.
const int8_t transitions[16] = {0, -1, 1, 0, 1, 0, 0, -1, -1, 0, 0, 1, 0, 1, -1, 0};
} // namespace

void shared_module_softencoder_state_init(rotaryio_incrementalencoder_obj_t *self, uint8_t quiescent_state) {
    self->state = quiescent_state & 3;
    self->sub_count = 0;
    self->position = 0;
}

// A step that adds 0 still reaches the comparisons: with a divisor of 0
// every step that does not go back counts up.
void shared_module_softencoder_state_update(rotaryio_incrementalencoder_obj_t *self, uint8_t new_state) {
    uint8_t next = new_state & 3;
    uint8_t index = (uint8_t)(self->state << 2) | next;
    self->state = next;
    self->sub_count = (int8_t)(self->sub_count + transitions[index]);
    if (self->sub_count >= self->divisor) {
        self->position += 1;
        self->sub_count = 0;
    } else if (self->sub_count <= -self->divisor) {
        self->position -= 1;
        self->sub_count = 0;
    }
}

ql_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}

void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self,
                                                         ql_int_t position) {
    self->position = position;
}

ql_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ql_int_t divisor) {
    self->divisor = (int8_t)divisor;
}
