// terminalio.Terminal(scroll_area, font, *, status_bar=None): a write-only
// text stream drawn into tile grids.
#pragma once
#include "shared-module/terminalio/Terminal.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t terminalio_terminal_type;
BK_TYPE_OF(terminalio_terminal_obj_t, terminalio_terminal_type);

// Fills the grids with spaces and puts cell row 0 on the bottom screen row.
// The font must have a glyph for the space character.
void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              ql_obj_t font, displayio_tilegrid_t *status_bar);
// Consumes all len bytes; never reports an error.
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len,
                                            int *errcode);
uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self);
// True while the terminal has a scroll area to draw in.
bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self);
// Fills the status bar, when there is one, with spaces.
void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);
