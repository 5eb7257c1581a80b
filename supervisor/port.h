// What the supervisor asks of the board's port: start-up, the port heap (the
// memory outside the collected heap), the interpreter thread's stack bounds,
// the 1/1024-second tick clock, idling and waking of the main task, and the
// per-run and processor resets with the state that survives them.
//
// Everything runs on the RTOS main thread unless a comment says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/port_memory.h"
#include "supervisor/shared/safe_mode.h"

// Start-up: retained memory, the interpreter thread's priority, the tick
// timer.  Answers the safe-mode reason the port found (none on this board).
safe_mode_t port_init(void);
// Makes the 1 MiB port heap.
void port_heap_init(void);

// The port heap (port_malloc and port_free are in py/port_memory.h).  A
// resize answers null on failure, leaving the old block valid; a null `ptr`
// allocates.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The largest request the port heap can serve now (65536 before it exists).
size_t port_heap_get_largest_free_size(void);
// Bytes the port heap holds allocated (by its block sizes).
size_t port_heap_get_used(void);

// The interpreter thread's stack: its top and its lowest usable word.
uint32_t *port_stack_get_top(void);
uint32_t *port_stack_get_limit(void);
void port_boot_info(void);
// Marks what the port holds on the collected heap.
void port_gc_collect(void);

// Ticks of 1/1024 s since start; `subticks` (when not null) receives the
// 1/32768-second remainder (0..31).  Each call lets 100 us of simulated time
// pass, so a loop that reads the clock advances it.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// Start and stop the 10 ms tick timer that calls supervisor_tick.
void port_enable_tick(void);
void port_disable_tick(void);
// Another holder asks for the tick while it runs already, or code beside
// the main task may have changed what its passes look at: a tick the port
// stopped while the main task waits comes back, in step, and the next wait
// rests only on a pass after it.
void port_tick_wanted(void);
// Asks for a wake-up at most `ticks` 1/1024-second ticks from now; an
// earlier request is never postponed.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until woken or until the earliest asked-for wake-up.  A wake given
// before the call is lost: callers test their own conditions first.
void port_idle_until_interrupt(void);
void port_wake_main_task(void);
// The same, from interrupt context.
void port_wake_main_task_from_isr(void);
// Wakes the main task once `ms` of simulated time have passed, whatever it
// waits for (a reset handed to it is due then: supervisor_handed_reset_turn).
// A later call replaces the wake-up asked for before.
void port_wake_main_task_after_ms(uint32_t ms);
// Sleeps the calling thread for whole 10 ms ticks (rounded up).
void port_task_sleep_ms(uint32_t msecs);
// The console's lock, which every thread that writes or reads the console
// (the program's, the sound output's while its code prints or reads) holds
// over a whole message to a client or a whole reading of what clients sent,
// so that no other thread's message, reading or change of client comes in
// the middle of it.  Its owner may take it again.  A wait for it runs no
// background work and no Python code, and ends when the owner lets go,
// which every holder does within its send's bound: the lock passes at once
// to the thread that waits.  Without `wait`, false when another thread
// holds it; the caller is then owed the next turn: the holder, once it has
// let go, waits a tick or two at its next lock for the caller to take it.
bool port_console_lock(bool wait);
// Lets go; true when another thread was owed its turn as the caller let go
// (the caller has that thread look again).
bool port_console_unlock(void);

// Background hooks: every pass of the background callbacks calls
// port_background_task (it lets 100 us of simulated time pass).
void port_background_task(void);
void port_start_background_tick(void);
void port_finish_background_tick(void);
void port_background_tick(void);

// The per-run reset (counts towards the port-resets limit, and may end the
// process there).
void reset_port(void);
// Writes retained memory and restarts the process; never returns.
[[noreturn]] void reset_cpu(void);
// Restarts the process as the watchdog's reset does: without writing
// retained memory.
[[noreturn]] void reset_cpu_by_watchdog(void);
// A reset the program asked for is under way on its thread, before the
// program's files close: code other threads run for the program (a sound
// source's read) ends at its next check or wait, as for Ctrl-C, and none
// starts again before the reset.
void port_program_resets(void);
// The word kept across one processor reset.
uint32_t port_get_saved_word(void);
void port_set_saved_word(uint32_t value);
// Keeps the saved word as it is now for the next start, as a reset would.
void port_retain_saved_word(void);
// The board's clean end (SIGTERM, Ctrl-] or SIGINT, SIGHUP, a closed
// console): once asked for, whatever runs is stopped by a pending exception
// at every check, until the supervisor has cleaned up and calls
// port_board_end, which ends the process with the status of the request.
bool port_board_end_requested(void);
// While held, the request stops nothing: the clean-up's own Python work
// (finalisers that write through Python block devices) and the web
// service's file work run to their end, however long they take, while
// they store something (held work that stores nothing for a few seconds of
// host time, as a device's code that never returns, is stopped).  Holds nest:
// each true is undone by one false.  The end waits for device calls
// (below) outside a hold at most a limit from its asking; then it stops
// whatever still runs.
void port_board_end_hold(bool hold);
// Whether the held work under way (a close in the clean-up) has stood still
// as the end's hold measures it: stored nothing for a few seconds of host
// time.  Before the board's end, only once port_watch_held_work was called.
bool port_held_work_stands_still(void);
void port_watch_held_work(void);
// A block device's call for a volume operation (native or Python, on any
// thread) begins (true) or ends (false): the board's end waits for each
// outermost call for a grace from the later of its start and the end's
// asking, so that the operation completes whole; a call still busy then
// has its waits and code stopped as any.  A native device's call (`native`)
// is waited for whole, past the grace and the limit (at most a grace past
// it), while no Python device's call is under way.  Ctrl-C is not held.  True when the end was asked for
// before the outermost call began (within the limit), or before a native
// call began: the caller takes back the stop the end placed, which is
// placed again when the call ends (or the grace does).
bool port_board_end_device_call(bool begins, bool native);
// A reset handed to the program's thread has passed its bound: from now on
// the device calls get the grace above as at the end (those under way from
// now, each outermost one that begins from its start).
void port_device_calls_graced(void);
// Whether a stop raised now would cut a device call that the end would
// wait for: a native device's call (a card's transfer) while no Python
// device's call is under way, or a Python device's call within its grace.
bool port_device_call_spared(void);
[[noreturn]] void port_board_end(void);
// The drive's flash is gone for good (the simulated board's image was
// changed by another program): the board's end is asked for at once, on
// the caller's thread, so that the call that met it is stopped by it.
void port_drive_gone(void);
// Prints `text` to the port's kernel console and stops the board for good
// (a fault that no reset mends); never returns.
[[noreturn]] void port_halt(const char *text);

// Milliseconds since start as the RTOS counts them; reading lets no time pass.
int64_t port_uptime_ms(void);
// Fills `buf` with `len` bytes from the port's random source.
void port_random_bytes(void *buf, size_t len);
// A warning line in the port's log, under the name of `module`.
void port_log_warning(const char *module, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
