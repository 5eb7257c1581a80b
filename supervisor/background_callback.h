// Background callbacks: work that interrupt handlers and timers queue and the
// main thread runs at its safe points (the interpreter's pending check,
// waits, delays, the wait loop).
#pragma once
#include "py/obj.h"

typedef void (*background_callback_fun)(void *data);

// A queued callback.  The record belongs to its user (static, or inside an
// object); the queue only links it.  It is queued exactly when `prev` is set
// or it is the queue's head.
struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

// Stores fun and data (also when queued already), then queues the record.
// Safe from interrupt context.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues the record unless it is queued already; wakes the main task.
void background_callback_add_core(background_callback_t *cb);
// Runs what is queued now; records queued meanwhile wait for the next call.
// A call from inside a callback only lets time pass.
void background_callback_run_all(void);
// Holds the queue back (nested) until the matching allow.
void background_callback_prevent(void);
void background_callback_allow(void);
// At each interpreter clean-up: drops records that lie on the collected heap
// or whose data does, and forgets any hold.
void background_callback_reset(void);
// Marks each queued record's data for the collector.
void background_callback_gc_collect(void);
// What a callback raised, reported where it ends that work alone: a line on
// the console; a keyboard interrupt or a reload request stays pending.
void background_callback_report_error(ql_obj_t exc);
// The same report for work that ended off the main thread or inside another
// piece of work that goes on (a source of the audio output's pulls): the
// error is kept and reported by the main thread at its next background
// pass, or at the clean-up after the program at the latest.  Safe from any
// thread.
void background_callback_report_error_later(ql_obj_t exc);
// Whether the record is queued now.
bool background_callback_pending(const background_callback_t *cb);
// Whether queued records could run now (none held back): the main task's
// idle returns at once then, so a wake-up given before it is not lost.
bool background_callback_ready(void);
// A callback marks that its pass found nothing to do; whatever runs after
// it on the main thread (another callback, a later pass over the queue, a
// program between two passes) takes the mark away.  The main task's idle
// reads it: only then may periodic work rest while the main task waits.
void background_callback_quiet(void);
// Whether the last pass was quiet, forgetting it: each wait of the main
// task takes the mark of the pass before it, so no later wait rests on it.
bool background_callback_take_quiet(void);
// A thread of its own that runs Python code (a sound source's read on the
// audio output's thread) runs no callbacks: they are the main thread's work.
void background_callback_not_on_this_thread(void);
bool background_callback_runs_here(void);
// Whether the calling thread is running a callback now (the main thread,
// between the program's steps).
bool background_callback_running(void);
