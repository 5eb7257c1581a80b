// The native simulator under the kernel: start-up stages and the command
// line, the hardware scheduler (simulated time and device-model events), the
// interrupt controller, host input, exit and reset.
//
// Start-up (the platform's `main`): the PRE_BOOT_1 hooks register options,
// the command line is parsed (`--help` prints every option), the PRE_BOOT_2
// hooks open host resources, the kernel boots, the device and SYS_INIT levels
// run on the main thread, and then the application's entry runs there
// (platform/app.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/linker_set.h"

// ---------------------------------------------------------------- start-up and exit hooks

enum nsi_stage {
    NSI_PRE_BOOT_1,  // register command-line options
    NSI_PRE_BOOT_2,  // options are parsed: open host files, set up models
    NSI_ON_EXIT,     // process end (nsi_exit, a reset): flush and close
    NSI_AFTER_EXIT,  // every file is safe: wait (briefly) for host peers to take the last output
    NSI_STAGE_COUNT,
};
// A hook: `fn` runs at `stage`.  An exit hook's `what` names it in the line
// of an end that did not finish (nsi_end_waits_on).
struct nsi_task {
    enum nsi_stage stage;
    void (*fn)(void);
    const char *what;
};

// Makes `fn` a hook of `stage`: a constant record the linker gathers
// (platform/linker_set.h).  Hooks of one stage run in the order the
// program's files are linked.
#define NSI_TASK(fn, stage) NSI_TASK_NAMED(fn, stage, nullptr)
#define NSI_TASK_NAMED(fn, stage, what)                                   \
    static const struct nsi_task nsi_task_##fn = {(stage), (fn), (what)}; \
    LINKER_SET_ADD(nsi_tasks, const struct nsi_task, nsi_task_##fn##_record, &nsi_task_##fn)

// Runs the exit hooks and ends the process with `exit_code`.
[[noreturn]] void nsi_exit(int exit_code);
// A host thread is stuck inside a library, holding what it holds (a stalled
// sound server's connection, a stream's lock): the process ends, once the
// exit hooks have run, without the flush of every stream and the static
// destructors, which would wait for it.  A reset still re-executes the
// process (the exec ends that thread).
void nsi_host_thread_stuck(void);
// Asks the application to end the process with `exit_code` after its own
// clean-up (an ending signal, a closed console).  The handler runs in
// interrupt context and must only record the request; without one the
// process ends at once.  Requests after the first are ignored.
void nsi_request_exit(int exit_code);
void nsi_set_exit_request_handler(void (*handler)(int exit_code));
// The SoC's reset a watchdog asks for when it expires, in interrupt
// context: the handler set carries it out (it may close the program's files
// first, so it must only record the request); without one the process
// re-executes at once.  The reset's cause is named already.
void nsi_request_watchdog_reset(void);
void nsi_set_watchdog_reset_handler(void (*handler)(void));
// True once an ending signal arrived or the end was asked for: a host wait
// (a FIFO's reader, a peer) gives way then.  Safe from any thread.
bool nsi_end_signalled(void);

// The bound on every end (end_bound.cpp).  Whatever first sees an end calls
// nsi_end_arm with its status, from any thread or a signal handler, before
// it hands the end to the simulator: from then on the process ends within
// the bound, cleanly or, when the clean end makes no progress, as at a power
// cut.  The first status armed is the end's: the answer (the one given now
// or the one armed before).
int nsi_end_arm(int exit_code);
// The end's status once armed, else -1.
int nsi_end_status(void);
// The clean end moved (any thread): a console or output reader took bytes,
// an exit step was done.
void nsi_end_progress(void);
// The clean end moved by storing something (any thread): a flash or EEPROM
// change, a card block written, a Python block device's call done.
void nsi_end_stored(void);
// Work the end waits for whole (a file's close in the clean-up, the web
// service's file work) begins (true) or is over (false); the beginning
// counts as a store.  While it is in force, its stores are the end's
// progress whatever simulated time does.
void nsi_end_hold(bool hold);
// Stores are timed from now on, before any end is asked for, so that
// nsi_end_held_gives_way answers for held work that must give way to
// something else than the end (a reset past its bound).
void nsi_end_watch_stores(void);
// Whether stores are timed now: the end was asked for, or they are watched.
bool nsi_end_stores_timed(void);
// Whether the held work (or other work the end waits for: a device call
// of the program's, a finaliser) has stood still so long that it gives way
// to the end: nothing stored (nsi_end_stored) for half the end's bound of
// host time, timed from the store itself, so that it gives way well before
// the bound.  Code looping forever does not move this however much simulated
// time it lets pass or however much it prints.  The first answer true after
// a store counts as the end's progress: what the stop leads to has a whole
// bound.
bool nsi_end_held_gives_way(void);
// Names what the calling code now waits for on the host (null: nothing), for
// the line of an end that did not stop in time; answers the name before.
const char *nsi_end_waits_on(const char *what);
// One step of a wait for something on the host side (a terminal on a
// pseudo-terminal, a FIFO's other end, a socket's peer): `us` of simulated
// time pass (and of host time when unpaced).  False once the board's end was
// asked for: the caller stops waiting and goes on as if the host were gone,
// so that the clean end is reached.  Not from interrupt context.
bool nsi_host_wait_step(uint32_t us);
// The turn of native work that no other thread's code may run in the
// middle of: takes in what the host has sent (console bytes, an end
// request) and lets the work's time pass, device events and timers firing
// and their interrupts delivered, and the threads marked as device work
// (k_thread_beside_turns_set) running as those make them ready; no other
// thread runs.  The work's time is the host's when paced (simulated time
// catches up with the host clock, the time the work really took, by busy_us
// at most and to a tick behind it, room for the background passes between
// calls, and never waits for it), and busy_us when unpaced, a fixed
// measure of the work between two turns, so that what counts time (a
// watchdog, the stop time) reaches work that never ends the same way on
// every run.
void nsi_take_host_input(uint32_t busy_us);
// A software reset: the exit hooks run, then the process re-executes itself
// with the same arguments and NATIVE_SIM_RESET_CAUSE=SOFTWARE in its
// environment, unless the reset named another cause there (every
// descriptor but the standard three and those kept by
// nsi_keep_across_reset closes).
[[noreturn]] void nsi_reset_software(void);
// Runs a shell command (`sh -c`) and waits for it: its wait status, or -1
// when it could not be started.  Its processes take the signals as usual,
// in a process group of their own, which has the board's terminal while it
// runs where the board had its foreground; the board's own stay the board's
// meanwhile, and an end then ends the command too (SIGTERM, SIGKILL 2 s
// later), under the end's bound, which names the command.
int nsi_host_command(const char *command);

// Holds the host file open on `fd` (an image the board writes: flash,
// SD card, retained memory) exclusively until the process ends, so that no
// second board and no bk-flash writes it meanwhile, also across the board's
// software resets (nsi_open_host_file then finds it held already).  When
// another process holds it, ends the process with a one-line message naming
// the `what` and `path`.
void nsi_hold_host_file(int fd, const char *what, const char *path);

// Keeps the file open on `fd` open across the software reset, under `key`
// ("file" for a held file, a UART's name for its pseudo-terminal), so that
// its lock stays the board's and a pseudo-terminal is not hung up.
void nsi_keep_across_reset(const char *key, int fd);
// In the process a software reset started: the descriptor the one before
// handed under `key` (for "file", the one on the file `file` describes),
// checked to be the same file; -1 when there is none.  Taken once.
int nsi_take_kept(const char *key, const struct stat *file);

// Host-console messages of the simulator (standard error, and the log file
// of -log_file; a line feed goes out as CR LF when standard error is a
// terminal).
void nsi_print_warning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void nsi_print_error_and_exit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Simulator notices (the pseudo-terminal paths, the stop time): standard
// output, or standard error when the console uses standard output; with
// -log_file, that file and standard error.
void nsi_print_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- command line

// One registry for every subsystem.  An argument is one or two dashes, the
// option's name, then `=` or `:` and the value; a switch stands alone.  Each
// occurrence stores into `dest` (when set) and then calls `call_when_found`
// (when set) with the argument and the offset of the value in it, so a
// repeatable option uses the callback.  Options not given get a default
// before parsing: switches and booleans false, numbers their type's largest
// value (so "not given" is all ones for unsigned ones), doubles NaN, strings
// null; `keep_default` leaves the destination alone instead.
enum nsi_opt_type {
    NSI_OPT_SWITCH,  // bool, no value
    NSI_OPT_BOOL,    // bool from true/false/1/0 (any case); alone, true
    NSI_OPT_INT32,
    NSI_OPT_UINT32,  // decimal, 0x hexadecimal or 0 octal
    NSI_OPT_INT64,
    NSI_OPT_UINT64,
    NSI_OPT_DOUBLE,
    NSI_OPT_STRING,  // char *: points into argv
};

struct nsi_option {
    const char *name;
    const char *value_name;  // shown in the help as -name=<value_name>
    enum nsi_opt_type type;
    void *dest;
    void (*call_when_found)(char *argv, int offset);
    const char *help;
    bool keep_default;
};

// Adds `count` options (at PRE_BOOT_1); names must be unique.
void nsi_add_options(const struct nsi_option *options, size_t count);
template <size_t N>
inline void nsi_add_options(const struct nsi_option (&options)[N]) {
    nsi_add_options(options, N);
}
// Parses argv (argv[0] is the program); prints the help and exits 0 for
// -h/--help; prints an error and exits 1 for anything it cannot match.
void nsi_parse_options(int argc, char *argv[]);
void nsi_print_help(const char *program);

// ---------------------------------------------------------------- hardware scheduler

#define NSI_NEVER UINT64_MAX

// Simulated time in microseconds since start.
uint64_t nsi_hws_get_time(void);
// A device model's event: `callback` runs in the simulator's hardware
// context (between thread executions, no interrupt context) when simulated
// time reaches *time_us.  The model changes *time_us and then calls
// nsi_hws_find_next_event.  Events due at the same time run in registration
// order.
void nsi_hws_register_event(uint64_t *time_us, void (*callback)(void));
void nsi_hws_find_next_event(void);

// Real-time pacing (option -rt / -no-rt): when on, simulated time never runs
// ahead of the host clock.
bool nsi_realtime_paced(void);

// ---------------------------------------------------------------- interrupt controller

// Interrupt lines in use.
enum {
    NSI_IRQ_TIMER = 0,    // the kernel's timer
    NSI_IRQ_COUNTER = 2,  // counter watchdog
    NSI_IRQ_SOCKETS = 3,  // socket adapter
    NSI_IRQ_I2S_SDL = 4,  // SDL I2S device
    NSI_IRQ_UART0 = 5,    // console UART "uart"
    NSI_IRQ_UART1 = 6,    // board UART "uart_1"
    NSI_IRQ_GPIO_EMUL = 7, // edges on the emulated GPIO controller "gpio_emul"
    NSI_IRQ_SPI = 8,       // transfer ends on the emulated SPI controller "spi@200"
    NSI_IRQ_LINES = 32,
};

typedef void (*nsi_isr_t)(const void *arg);
// Installs the handler of `irq` (priority: lower runs first when several are
// pending).  The line starts disabled.
void posix_isr_declare(unsigned int irq, int flags, nsi_isr_t isr, const void *arg);
void posix_irq_priority_set(unsigned int irq, unsigned int prio, uint32_t flags);
// The line's interrupt is taken also inside irq_lock() (a watchdog's reset).
void posix_irq_unmaskable(unsigned int irq);
void irq_enable(unsigned int irq);
void irq_disable(unsigned int irq);
int irq_is_enabled(unsigned int irq);
// Raises `irq`.  From a thread with interrupts unlocked the handler runs
// before this returns; otherwise at the next point where interrupts are
// taken (the end of the hardware event, of the current interrupt, or the
// outermost irq_unlock).  A raise on a disabled line stays pending.
void hw_irq_ctrl_set_irq(unsigned int irq);
void hw_irq_ctrl_clear_irq(unsigned int irq);

// ---------------------------------------------------------------- host input

// Hands `fn(arg)` from any host thread (the input thread, SDL's threads, ...)
// to the simulator; it runs in the hardware context at the next point where
// the simulator looks (every preemption point, and at once when the
// simulator is idle waiting for input).
void nsi_host_post(void (*fn)(void *arg), void *arg);
// Called in the hardware context after each batch of what nsi_host_post
// handed over has run: every input from the host (console bytes, socket
// readiness, signals, image news, window events) passes here, so this is
// where something that rests while nothing comes hears that something came.
void nsi_set_host_input_hook(void (*hook)(void));

// What an input watcher wants after a call.
enum nsi_input_action {
    NSI_INPUT_KEEP,         // go on watching
    NSI_INPUT_PAUSE,        // stop until nsi_host_input_resume (end of file, buffer full)
    NSI_INPUT_RETRY_LATER,  // look again in about 100 ms (a pseudo-terminal without a peer)
};

// Watches `fd` for input on the host input thread.  `on_readable(ctx)` runs
// there when the descriptor is readable or hung up.
void nsi_host_input_add(int fd, enum nsi_input_action (*on_readable)(void *ctx), void *ctx);
// The same for a watch whose news must be in place before input that came
// after it acts: it is served before the other watches in each round, so a
// host event that happened before the console's next bytes were sent is
// seen before those bytes reach the simulator.
void nsi_host_input_add_first(int fd, enum nsi_input_action (*on_readable)(void *ctx), void *ctx);
// Stops watching `fd`; once it returns, no call of the watch's callback is
// under way or to come, and the descriptor may be closed.
void nsi_host_input_remove(int fd);
void nsi_host_input_resume(int fd);
