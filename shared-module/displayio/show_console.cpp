// The console on a display kept after a run.
#include "shared-module/displayio/show_console.h"

#include "shared-bindings/displayio/Group.h"
#include "supervisor/shared/display.h"

// Puts the console's group back at the origin, starts the terminal at the display's size and makes
// that group the root, falling back to no root group when it is refused.
void displayio_display_core_show_console(displayio_display_core_t *self) {
    common_hal_displayio_group_set_x(&brasswick_splash, 0);
    common_hal_displayio_group_set_y(&brasswick_splash, 0);
    supervisor_start_terminal(self->width, self->height);
    if (!displayio_display_core_set_root_group(self, &brasswick_splash)) {
        displayio_display_core_set_root_group(self, nullptr);
    }
}
