// Interpreter calls from the I2S output's audio thread.  Sources are pulled
// there while the program runs on the main thread; the simulated CPU runs
// one of them at a time, switching only at kernel waits, so the two never
// run interpreter code at once.  What must differ is the per-thread state:
// the exception handler chain and the machine stack the stack check and the
// collector use.  A call runs with the audio thread's own and puts the main
// thread's back before it returns.
#pragma once
#include "py/obj.h"

// Runs fn(ctx) on the audio thread; an exception it raises is caught and
// stored in *error (the call answers false).
bool audio_thread_call(void (*fn)(void *ctx), void *ctx, ql_obj_t *error);
