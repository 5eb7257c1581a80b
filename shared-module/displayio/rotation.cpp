// The rotation setter of the display kinds.
#include "shared-module/displayio/rotation.h"

#include <utility>

#include "supervisor/shared/display.h"

// Turns a display and passes the new geometry on, first to the console when the display is in the
// slot, then to the root group.
static bool sideways(int rotation) {
    return rotation == 90 || rotation == 270;
}

void displayio_display_core_rotate(displayio_display_core_t *self, int rotation, bool in_display_slot) {
    if (sideways(self->rotation) != sideways(rotation)) {
        std::swap(self->width, self->height);
    }
    displayio_display_core_set_rotation(self, rotation);
    if (in_display_slot) {
        // The terminal is stopped first because a running one would keep its old size.
        supervisor_stop_terminal();
        supervisor_start_terminal(self->width, self->height);
    }
    if (self->current_group.get() != nullptr) {
        displayio_group_update_transform(self->current_group.get(), &self->transform);
    }
}
