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
// Closes the files the program holds open on every volume and writes the
// drives, as the end of a run does (outside a run: writes the drives).
void supervisor_close_program_files(void);
// Every reset the program asks for (microcontroller.reset, storage.
// erase_filesystem, with the drive's erasure when `erasing`) takes this
// path: the program's files on every volume close, the web service's
// request under way ends (an upload is undone and answered) and the drives
// are written, or the board ends, cleanly, when its end was asked for by
// then; then the drive is erased, if asked, and the processor resets.
// Asked for on another thread than the program's, or inside a call on a
// volume (a Python block device's code), the reset is handed to the
// program's thread, which stops its program once outside every volume's
// call and carries the reset out after the run's clean-up, or where the
// program is once a bound has passed (supervisor_handed_reset_turn); the
// calling code ends with SystemExit.  Asked
// for from code the run's closes run (a block device's writeblocks), it
// waits for the closes to end and then happens: the call returns at once.
void supervisor_reset_board(bool erasing);
// At each background pass (on any thread; it acts on the program's, outside
// the background callbacks): carries out a handed reset whose bound has passed, whatever
// the program did with its stop.
void supervisor_handed_reset_turn(void);
// At each turn of a native primitive (which runs no background work): once
// a handed reset's bound has passed, the program's call is stopped, so that
// no native call it makes holds the reset past the bound.
void supervisor_handed_reset_primitive_turn(void);
// The watchdog's reset, asked for in interrupt context: handed to the
// program's thread as a reset from another thread is, and carried out
// without the retained memory written.
void supervisor_reset_by_watchdog(void);
// The watchdog's reset when its countdown, held in RESET mode through the
// run's closes, has expired there with a close standing still: due at once,
// so that the close is stopped as a handed reset's is past its bound.
void supervisor_reset_by_held_watchdog(void);
