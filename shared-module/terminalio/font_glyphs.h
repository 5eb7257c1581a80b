// What the terminal needs of a font, whatever its kind: the tile of a code
// point's glyph and the release of a glyph a cell no longer shows.
#pragma once
#include "py/obj.h"

constexpr int32_t TERMINALIO_NO_GLYPH = -1;

// The tile number of the glyph, or TERMINALIO_NO_GLYPH; *full_width tells
// whether it takes two cells (tiles g and g + 1).  An on-disk font counts
// one more user of the glyph's cells.
int32_t terminalio_terminal_get_glyph_index(ql_obj_t font, ql_uint_t codepoint, bool *full_width);
// Drops the user that a cell showing tile `tile` was (on-disk fonts only).
void terminalio_terminal_release_glyph(ql_obj_t font, uint16_t tile);
// True for the font kinds a terminal can draw with.
bool terminalio_terminal_font_supported(ql_obj_t font);
