// What the run loop (main.cpp) tells the rest of the firmware about the
// current run.
#pragma once
#include "shared/runtime/pyexec.h"

// The result of the last file run (boot.py, code.py, repl.py, the next-code file).
pyexec_result_t *pyexec_result(void);
// Whether an interpreter runs (from the end of its start to its clean-up).
bool vm_is_running(void);
// Writes the running file's name, the last error's line, file and type, or
// "Done" (the status bar's middle part).
void supervisor_execution_status(void);
