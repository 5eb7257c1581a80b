// What the platform's files share and nobody else sees.
//
// Only the host thread that holds the simulated CPU touches kernel state, so
// the kernel needs no locks of its own: the CPU token (cpu.cpp) and the host
// inbox (hws.cpp) are the only structures shared between host threads.
#pragma once
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"
#include "platform/nsi.h"

enum : uint8_t {
    Z_THREAD_NEW = 0,   // created, not started (K_FOREVER delay or a pending start delay)
    Z_THREAD_READY,     // in the ready queue
    Z_THREAD_RUNNING,   // holds the CPU
    Z_THREAD_PENDING,   // waits on an object
    Z_THREAD_SLEEPING,  // waits for its time-out only
    Z_THREAD_DEAD,
};

// ---------------------------------------------------------------- cpu.cpp: host threads

struct z_thread_host {
    pthread_t pt;
    pthread_cond_t cv;
    struct k_thread *thread;  // null once the thread has ended
    uint8_t *stack_alloc;     // low-memory block: guard page, then the stack
    size_t stack_alloc_size;
    struct z_thread_host *zombie_next;
};

// Starts the host thread of `thread`; it waits for the CPU before running.
void z_cpu_create_host(struct k_thread *thread, size_t stack_size);
// Hands the CPU from the calling host thread to `to`; unless `from` is null
// (the caller leaves the simulation), waits until the CPU comes back.
void z_cpu_handover(struct z_thread_host *from, struct z_thread_host *to);
// The calling host thread has ended its simulated thread.
void z_cpu_retire(struct z_thread_host *host);
// Joins the host threads of ended threads and frees their stacks.
void z_cpu_reap(void);
// Host stack size for a requested RTOS stack size.
size_t z_cpu_host_stack_size(size_t requested);

// ---------------------------------------------------------------- sched.cpp: scheduling

extern struct k_thread *z_current;  // the running thread (the idle record while idle)
extern struct k_thread z_idle_thread;
extern bool z_in_isr;       // an interrupt handler runs
extern bool z_in_hw_event;  // a hardware event or host-input handler runs
extern bool z_in_kernel;    // the scheduler runs a trace hook

void z_ready_thread(struct k_thread *thread);
// Blocks the current thread on `wait_q` (null: only the time-out) until
// woken or timed out; returns the wake-up's swap_retval (-EAGAIN on
// time-out).  Not from interrupts.
int z_pend_curr(struct _wait_q_t *wait_q, k_timeout_t timeout);
// Removes the first waiter, cancels its time-out and readies it (its
// swap_retval is 0 unless the caller changes it).
struct k_thread *z_unpend_first(struct _wait_q_t *wait_q);
// Readies every waiter with `retval`; true when there was one.
bool z_unpend_all(struct _wait_q_t *wait_q, int retval);
void z_unpend_thread(struct k_thread *thread);
// Re-sorts a thread whose priority changed into its queue.
void z_sched_priority_changed(struct k_thread *thread);
// Lets a higher-priority ready thread run when the current one may be
// preempted here.
void z_reschedule(void);
// A full preemption point: host input, due hardware events, interrupts,
// then a reschedule.
void z_preempt_point(void);
// Gives up the CPU; the current thread's state says why (ready, pending,
// sleeping or dead).  Runs the idle loop when nothing is ready.
void z_swap(void);
// Ends the current thread (never returns to its code).
void z_thread_exit(void);
// Starts the kernel: `main_thread` runs `entry` on the CPU; the calling host
// thread waits forever.
[[noreturn]] void z_kernel_boot(struct k_thread *main_thread, k_thread_entry_t entry);

// ---------------------------------------------------------------- irq_ctrl.cpp

// Runs every pending, enabled interrupt (highest priority first) in
// interrupt context.  True when a handler ran.
// Runs the pending interrupts' handlers; only the unmaskable lines' with
// `unmaskable_only` (the running code keeps interrupts out).
bool z_irq_deliver(bool unmaskable_only = false);

// ---------------------------------------------------------------- hws.cpp: time, events, host inbox

extern uint64_t z_now_us;
// The host's monotonic clock in nanoseconds (any thread).
uint64_t z_host_now_ns(void);
// Runs the hardware events due at the current time.
void z_hws_run_due(void);
// Moves time towards `limit` (NSI_NEVER: none): to the next event or the
// limit, whichever is first, pacing against the host clock when asked.
// Returns early when host input arrives; with nothing scheduled and no
// limit, blocks until host input arrives.
void z_hws_step(uint64_t limit);
// Where a turn of native work ends on the simulated clock
// (nsi_take_host_input): busy_us on unpaced, and paced a tick behind the
// host clock, at most busy_us on and never behind now.
uint64_t z_hws_turn_end(uint32_t busy_us);
// Runs the handlers of posted host input.
void z_host_inbox_drain(void);
void z_hws_boot(void);
// Hands the simulated time run so far to the image a reset executes next:
// the -stop_at limit counts from the first start, so that a board resetting
// sooner than the limit still ends.
void z_hws_hand_over_time(void);
// kept_across_reset.cpp: in a process a reset started, checks what the one
// before handed (at start, before any file is opened); at a reset, before
// the exit hooks, duplicates every kept descriptor; whether `fd` is such a
// duplicate, or one is handed under `key`; and, just before the
// re-execution, hands the duplicates over.
void z_kept_arrive(void);
// Whether this start is a reset's (software or watchdog), as the image
// before it named in the environment: what an image hands over there is
// taken only then, never by a fresh start that finds it left over or set
// by hand.
bool z_started_by_reset(void);
void z_kept_duplicate(void);
bool z_kept_handed(int fd);
bool z_kept_handing(const char *key);
void z_kept_hand_over(void);
// uart_pty.cpp: at a reset, the UARTs' input is read no more (it waits on
// the host for the next start).
void z_uart_input_hold(void);
// end_bound.cpp: simulated time moved to `now_us` (the clean end's progress).
void z_end_time_published(uint64_t now_us);
// end_bound.cpp: the exit hooks run (named if the end does not finish).
void z_end_exit_hooks_run(void);
// hold_on_output.cpp: the tests' stand-in for a native call that never
// returns, looked for in what the console writes: the bytes of a run
// written before the hold (those up to the text's end), then the look.
size_t z_hold_output_run(const uint8_t *bytes, size_t len);
void z_hold_on_output(const uint8_t *bytes, size_t len);
// uart_pty.cpp: the bytes of console output the host has taken so far.
uint64_t z_console_bytes_written(void);
void z_host_input_start(void);
// log.cpp: opens the file of -log_file (after the start's file check).
void z_log_file_open(void);
// The process's first thread, once the kernel runs: takes the ending
// signals until a reset closes them; never returns.
[[noreturn]] void z_take_signals(void);
// socket_adapter.cpp: whether a thread waits for a host socket, and until
// when the earliest such wait lasts (NSI_NEVER: without a time-out).
bool z_socket_waits_for_host(uint64_t *until_us);

// ---------------------------------------------------------------- timeout.cpp

uint64_t z_timeout_expiry(k_timeout_t timeout);
// True for K_NO_WAIT and for absolute time-outs that have passed.
bool z_timeout_no_wait(k_timeout_t timeout);
void z_add_timeout(struct _timeout *to, void (*fn)(struct _timeout *), uint64_t expiry_us);
// True when it was pending.
bool z_abort_timeout(struct _timeout *to);
void z_timeout_boot(void);

// ---------------------------------------------------------------- wait queues (sched.cpp)

void z_waitq_insert(struct _wait_q_t *wait_q, struct k_thread *thread);
void z_waitq_remove(struct _wait_q_t *wait_q, struct k_thread *thread);

// ---------------------------------------------------------------- host_image.cpp

struct z_host_image {
    int fd;
    uint8_t *mem;
    size_t size;
    // What the board last left in the file, kept in its own memory, which
    // it reads instead of the file: another program's bytes, written in place
    // before the watch's news of them has come, are never taken for the
    // board's own (a volume half the other image's).
    uint8_t *kept = nullptr;
    // Which pages of `kept` hold the board's bytes, one bit a page.  Of a
    // file found in place, a host thread reads every page soon after the
    // open (`copier`), and a page it has not read yet is read at its first
    // use (the watch set before, and its news taken with each read), so
    // that a start waits for the few pages it uses, not for the whole image;
    // an image the open made holds every page from the start.
    std::atomic<uint64_t> *held = nullptr;
    bool copier_runs = false;
    std::atomic<bool> stop_copying{false};
    pthread_t copier;
    const char *what;  // names it in messages, with `path`
    const char *path;
    // Reports another program's writes and truncations of the file (an
    // inotify descriptor; -1: none could be had, the size alone is looked at).
    int changes = -1;
    // Down while the mapping is known to stand for the file: the access
    // path then reads only this.  Raised for good by whatever learns
    // otherwise (the watch's news, taken by the host input thread or by one
    // that took a socket's bytes; a touch past the file's end), and up from
    // the start when there is no watch, so that every access looks at the
    // file.
    std::atomic<bool> look{true};
    // Set once another program shortened or wrote the file under the
    // mapping: the mapping no longer stands for the file (see
    // z_host_image_whole); `lost_size` is the file's size then.
    volatile int lost;
    volatile off_t lost_size;
    volatile bool lost_unnamed;  // it had no name left then
    bool reported;
    // While the board holds a lease on the file (`leased`), no other
    // program has it open, so none can write it: a change is its bare
    // copy.  Otherwise (another program's open took the lease away, or no
    // lease could be had) each change is `checked` first on the writing
    // thread: the watch's news taken, and the file's bytes where it goes
    // held against the copy's.  Once the lease is had again, the next
    // change holds the whole file against the copy first (kWholeOnce).
    std::atomic<int> checked{kEachChange};
    static constexpr int kUnchecked = 0, kEachChange = 1, kWholeOnce = 2;
    bool leased = false;
    // Another program's close, seen by a thread that found the lease's lock
    // held: its holder takes the lease again for it as it lets the lock go.
    // Any close seen makes the next checked change hold the whole file
    // against the copy itself (`whole_due`), whether the lease is had by
    // then or not.
    std::atomic<bool> close_unanswered{false};
    std::atomic<bool> whole_due{false};
};
// Maps `path`, the file of option `option`, as `size` bytes (a missing file
// is made, all `erased`) and holds it (nsi_hold_host_file; `what` names it in
// messages).  An existing
// file of another size ends the process with a line naming it.  A file that
// cannot be had (a directory, a path in a missing folder) ends the process
// with one line when `needed`, else answers false with a warning printed.
bool z_host_image_open(struct z_host_image *image, const char *option, const char *what, const char *path,
                       size_t size, uint8_t erased, bool needed);
// Writes the image back and unmaps it (nothing for one never opened).
void z_host_image_close(struct z_host_image *image);
// Whether the image still stands for its file.  Another program may shorten
// the file while the board runs (`cp` and `>` truncate first, then write a
// content the board's view of the drive knows nothing of): a touch of the
// mapping past the file's new end would kill the process (SIGBUS), and a
// change written over the other program's would damage both; a file
// removed or replaced by a rename (`mv`) would take every later change
// where no one finds it.  Such a touch, or a write or truncation by another
// program that the watch reported (the board's own changes go through the
// mapping, which reports none), detaches the image from its file: the
// memory reads as zeros and takes writes that go nowhere.
// The first time, one line names the file and the board's clean end is asked
// for with status 1.  Callers ask before every change (so that nothing is
// written into what the other program wrote) and after every access (so
// that nothing it read or wrote meanwhile counts), and answer -ENODEV (the
// device is gone) once it is false.  With a watch, asking is one load of
// memory (`look`): the host input thread takes the watch's news as it comes.
bool z_host_image_looked_at(struct z_host_image *image);
inline bool z_host_image_whole(struct z_host_image *image) {
    return !image->look.load(std::memory_order_relaxed) || z_host_image_looked_at(image);
}
// Reads `len` bytes at `offset` as the board left them; false, as
// z_host_image_whole, once the file no longer stands for them.
bool z_host_image_read(struct z_host_image *image, size_t offset, void *data, size_t len);
// The `len` bytes the board left at `offset` (for a look before a change);
// the look may take the watch's news, so z_host_image_whole is asked after.
const uint8_t *z_host_image_kept(struct z_host_image *image, size_t offset, size_t len);
// Changes `len` bytes at `offset` to those of `src` (or to `fill` when src
// is null), of which only the first `done` reach the file (a power cut's
// half change); between z_host_image_change_begin and _end.  Nothing is
// changed when the first use of a page it touches finds the file changed
// (z_host_image_whole is false after).
void z_host_image_put(struct z_host_image *image, size_t offset, const void *src, uint8_t fill, size_t len,
                      size_t done);
// Takes the news of every image's watch on the caller's thread.  Outside
// input that does not come through the host input thread (a socket's bytes)
// may have been sent after another program changed an image: once it is
// taken, a drive use it leads to must find that change seen, however late
// the host input thread runs.
void z_host_images_take_news(void);
// Whether an image closed found changed by another program (its line said):
// a software reset then ends the process instead.
bool z_host_images_given_up(void);
// Runs on the host input thread for the lease's signal: another program's
// open of an image waits until each change is checked, then goes on.
void z_host_images_lease_broken(void);
// The signal the images' leases send (boot.cpp); 0 when none is caught, and
// no lease is taken.
int z_image_lease_signal(void);
// Every change to an image's memory runs between these two, so that the
// bound's power-cut end (z_host_images_freeze) finds none half done.
void z_host_image_change_begin(void);
void z_host_image_change_end(void);
// Waits for a change under way to finish and holds every later one off for
// good: the process is about to end as at a power cut.
void z_host_images_freeze(void);
// True when [offset, offset + len) lies within `size` bytes.
inline bool z_range_ok(off_t offset, size_t len, size_t size) {
    return offset >= 0 && (size_t)offset <= size && len <= size - (size_t)offset;
}

// ---------------------------------------------------------------- boot.cpp, log.cpp, work.cpp

// True when the console UART uses standard input and output; the console
// print and the log then go to standard error.
extern bool z_console_on_stdout;
// True when the console's standard output (a pipe or a terminal) is closed:
// its reader gone, its terminal hung up.  Safe in a signal handler.
bool z_console_output_hung_up(void);
// True when the console's standard input is a terminal that hung up.  Safe
// in a signal handler.
bool z_console_input_hung_up(void);
// Ends the board for its console's terminal that closed (status 1), saying
// so once on standard error.
void z_console_terminal_closed(void);
// Names the closed console on standard error, if it is what ends the board
// as it resets (its watch saw the close, and the reset came first).
void z_console_closed_before_reset(void);
void z_work_boot(void);
void z_tracing_enable(void);

#define Z_ASSERT_NOT_ISR(what)                                                  \
    do {                                                                        \
        if (z_in_isr) {                                                         \
            nsi_print_error_and_exit("%s must not wait in interrupt context", (what)); \
        }                                                                       \
    } while (0)
