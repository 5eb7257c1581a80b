// Interpreter calls from the I2S output's audio thread.  Sources are pulled
// there while the program runs on the main thread; the simulated CPU runs
// one of them at a time: the audio thread, of higher priority, whenever it
// is ready, the main thread while it waits.  What must differ
// is the per-thread state: the exception handler chain, the machine stack
// the stack check and the collector use, the frame stack, and the running
// code's globals.
// A call runs with the audio thread's own and puts the main thread's back
// before it returns, and also whenever code it runs waits and lets another
// thread run.
#pragma once
#include "platform/kernel.h"
#include "py/obj.h"

// Runs fn(ctx) on the audio thread; an exception it raises is caught and
// stored in *error (the call answers false).  Once the board's end is asked
// for, an outermost call runs nothing and answers false with no error, as a
// cancelled one.
bool audio_thread_call(void (*fn)(void *ctx), void *ctx, ql_obj_t *error);
// Asks the outermost call under way on `thread` (not the caller's) to end:
// its code raises SystemExit at its next check (a wait ends at once), and
// the call answers false with no error.  False when no call is under way.
bool audio_thread_call_cancel(k_tid_t thread);
// The same for the code of one source's pull inside that call (a mixer
// voice's source its consumer let go of, or a source deinitialised while it
// is pulled): the code ends as by a cancel, until the pull it ran in calls
// audio_thread_call_input_ended.
bool audio_thread_call_cancel_input(k_tid_t thread);
// The input's pull whose code audio_thread_call_cancel_input ended has
// unwound: the rest of the call goes on.  True when the call itself has
// been cancelled meanwhile (its end goes on unwinding).
bool audio_thread_call_input_ended(void);
// The check at each turn of the calling thread's code: a cancelled call's
// code is raised SystemExit again (after a short grace).  Ctrl-C or a
// reload ends the code of every thread's call, whichever thread sees it
// first, and stays pending for the program alone: seen by code on a thread
// of its own, it cancels that call (no check or wait there takes it);
// seen or taken by the program's thread (here or at any pending check), it
// cancels the other threads' calls with no grace.  Code on a thread of its own that has
// run a tick without a wait gives the CPU up for a tick, which a cancel
// cuts short.
void audio_thread_call_check(void);
// The board's end is asked for (interrupt context): the code of every call
// on a thread of its own (a source's read on the output's thread) ends at
// its next check, with no grace, as for Ctrl-C, and a wait of it ends at
// once; no new call starts after it (audio_thread_call).  That code is not
// the program's file operation the end lets finish: what it prints or does
// on a device would otherwise keep the end waiting while simulated time,
// the end's measure of that wait, hardly moves.  A call on the program's
// own thread is the program's, stopped with it.
void audio_thread_call_board_end(void);
// The program's thread carries out a reset (its own, or one handed to it):
// the code of every call on a thread of its own ends as at the board's end,
// and no call starts there again before the board restarts.  The reset
// closes the program's files first, and such code inside a call on a volume
// (a read of the sound's file), waiting on the host (a socket's send to a
// peer that never reads) or asleep, would hold that close for ever.
void audio_thread_call_program_resets(void);
// The part of the check a turn inside a native primitive makes (it gives no
// other thread a turn): a cancelled call's code is raised its end there.
void audio_thread_call_raise_due(void);
// When a wait of the calling thread ends at the latest: a cancelled call's
// code waits no longer than its grace.
k_timepoint_t audio_thread_call_wait_bound(void);
// A wait of the calling thread has ended (which gave the CPU to no other
// thread when none was ready): its code's run without a wait starts again.
void audio_thread_call_waited(void);
// Whether code runs on a thread of its own now (a call under way there,
// waiting or not): what it changes (a display's picture, the console's
// text on the display) only the main task's passes show, so the tick may
// not rest while the main task waits meanwhile.
bool audio_thread_call_beside(void);
// Marks, in a collection, what the state a call put aside holds (the
// globals and frames of the code that runs on the other side), and the
// machine stacks of calls waiting on other threads.
void audio_thread_call_gc_collect(void);
