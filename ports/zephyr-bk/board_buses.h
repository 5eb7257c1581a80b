// The board's default buses behind the `board` module's bus functions.
//
// Each hook returns the object in *singleton while it is not None and not
// deinitialised; otherwise it builds the kind's static bus object on the
// RTOS device named `device` (static storage, so the bus survives soft
// reboots), stores its handle in *singleton and returns it.  The generated
// board definition owns the singleton slots and calls these.
#pragma once
#include "py/obj.h"

ql_obj_t board_i2c_singleton(ql_obj_t *singleton, const char *device);
ql_obj_t board_spi_singleton(ql_obj_t *singleton, const char *device);
ql_obj_t board_uart_singleton(ql_obj_t *singleton, const char *device);
ql_obj_t board_i2sout_singleton(ql_obj_t *singleton, const char *device);

// After a run: the default buses that outlive it (a display kept across
// runs may use them) are left unlocked, with no transfer of the ended run in
// flight, for the next run.  The UART has no lock.
void board_buses_end_run(void);
