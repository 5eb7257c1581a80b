// A text console drawn with tile grids: each cell of the scroll area shows
// one glyph of the font (the glyph index is the tile number).  Text starts
// on the bottom screen row; scrolling moves the grid's top-left row instead
// of moving cells.  Title sequences (ESC ] 0 ; text ESC \) go to the
// optional status bar.
#pragma once
#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"

struct terminalio_terminal_obj_t {
    ql_obj_base_t base;
    ql_obj_t font;  // a BuiltinFont or an on-disk font
    uint16_t cursor_x;  // cell coordinates in the scroll area's cell array
    uint16_t cursor_y;
    ql_ptr<displayio_tilegrid_t> scroll_area;  // null: not started, output is ignored
    ql_ptr<displayio_tilegrid_t> status_bar;   // null: none
    uint16_t status_x;
    uint16_t status_y;  // the status bar's height once a title has filled it
    uint16_t first_row;
    uint16_t vt_scroll_top;  // the scroll region in screen rows: always the whole area
    uint16_t vt_scroll_end;
    uint16_t osc_command;  // number of the title sequence being received
    bool in_osc_command;
};
