// fill_row of bus and framebuffer displays: one row of the root group
// rendered into a program's buffer.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

// ValueError "Display must have a 16 bit colorspace." below or above 16
// bits, "Buffer too small" under 4 * ceil(width / 2) bytes; then renders
// row y (not checked) into the buffer, whose pixels no layer covers keep
// their bytes.
void displayio_fill_row(displayio_display_core_t *core, ql_int_t y, ql_buffer_info_t *bufinfo);
