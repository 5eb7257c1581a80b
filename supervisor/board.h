// What the run loop asks of the board definition.
#pragma once

void board_init(void);
void reset_board(void);
void reset_port_early(void);
void reset_board_buses(void);
void port_gc_deinit(void);
