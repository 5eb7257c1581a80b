// The board's hooks of the run loop: board_init puts the board's display,
// the SDL display "sdl_dc", into the display slot and makes it primary.
#include "supervisor/board.h"

#include "board_buses.h"
#include "common-hal/zephyr_display/Display.h"
#include "platform/device.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/displayio/__init__.h"

static_assert(sizeof(zephyr_display_display_obj_t) <= sizeof(primary_display_t));

void board_init(void) {
    primary_display_t *slot = allocate_display();
    const struct device *device = device_get_binding("sdl_dc");
    if (slot == nullptr || device == nullptr) {
        return;
    }
    zephyr_display_display_obj_t *display = reinterpret_cast<zephyr_display_display_obj_t *>(slot);
    display->base.type = &zephyr_display_display_type;
    common_hal_zephyr_display_display_construct_from_device(display, device, 0, true);
    // The board's display shows the console from the start.
    common_hal_displayio_auto_primary_display();
}

void reset_board(void) {
}

void reset_port_early(void) {
    common_hal_mcu_end_critical_section();
}

// The run has ended and the displays' clean-up has not begun: no display
// transaction is open, so a lock still held is the ended run's.
void reset_board_buses(void) {
    board_buses_end_run();
}

void port_gc_deinit(void) {
}
