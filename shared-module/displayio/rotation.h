// Turning a display: the rotation setter every display kind shares.
#pragma once
#include "shared-module/displayio/display_core.h"

// Exchanges width and height when the display moves between a sideways
// (90, 270) and an upright rotation, sets the transform, rebuilds the
// console for the new size when the display is the one in the slot, and
// hands the root group the new transform.  Any other value is taken as the
// core takes it; the next refresh is not forced to be full.
void displayio_display_core_rotate(displayio_display_core_t *self, int rotation, bool in_display_slot);
