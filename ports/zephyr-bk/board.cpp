// The board's hooks of the run loop.  The display and the buses join here
// with the board definition (issues 25 and 26).
#include "supervisor/board.h"

void board_init(void) {
}

void reset_board(void) {
}

void reset_port_early(void) {
}

void reset_board_buses(void) {
}

void port_gc_deinit(void) {
}
