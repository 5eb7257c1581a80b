// The display stream's entry point for displays: a display calls it for
// every area it has just drawn, so the network stream sends that area too.
#pragma once
#include "shared-module/displayio/display_core.h"

void display_stream_area_updated(displayio_display_core_t *display, const displayio_area_t *area);
