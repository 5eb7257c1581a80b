// The console on the display: a static group (displayio.BRASSWICK_TERMINAL)
// of a status-bar line beside a small sprite at the top and a scroll area
// below, both tile grids of glyphs written by one static terminal.  Console
// output reaches that terminal while it is started; the tile storage lives
// on the port heap, so it survives soft reboots.
#pragma once
#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/terminalio/Terminal.h"

extern displayio_group_t brasswick_splash;
extern terminalio_terminal_obj_t supervisor_terminal;

// Sizes the console for a display of width_px by height_px logical pixels
// and starts the terminal; does nothing while it is running (a resize is a
// stop followed by a start).
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
// Frees the tile storage and detaches the grids: output is then ignored.
void supervisor_stop_terminal(void);
bool supervisor_terminal_started(void);
