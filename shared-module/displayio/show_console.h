// What every display kind does to a display kept after a run.
#pragma once
#include "shared-module/displayio/display_core.h"

// The display shows the console again: the console terminal (started at the
// display's size unless it runs) with its group at the origin as the root
// group, or nothing when that group is shown inside another one.
void displayio_display_core_show_console(displayio_display_core_t *self);
