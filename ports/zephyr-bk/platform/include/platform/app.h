// The application's entry on the simulated board.
//
// The platform owns the process's `main`: it parses the command line, boots
// the kernel and runs the device and start-up levels, then calls app_main on
// the RTOS main thread (priority 0, stack K_MAIN_STACK_SIZE in low memory).
// The application defines app_main exactly once; when it returns, the
// process ends through nsi_exit with the returned value as exit code.
#pragma once

int app_main(void);
