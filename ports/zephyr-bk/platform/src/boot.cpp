// Start-up and shut-down of the simulated board: the stage hooks, the boot
// sequence from the command line to the application's entry, exit with its
// hooks, the application's clean end on SIGINT, SIGTERM and SIGHUP, and the
// software reset that re-executes the process (an end asked for before or
// during it is kept).
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/app.h"
#include "platform/device.h"
#include "platform/host_file.h"
#include "platform/reboot.h"
#include "platform/src/kernel_private.h"

LINKER_SET_DECLARE(nsi_tasks, const struct nsi_task);

namespace {

char **saved_argv;
bool exiting;
void (*exit_request_handler)(int exit_code);
void (*watchdog_reset_handler)(void);
bool exit_requested;
k_thread main_thread;
int host_thread_stuck;  // set once, from any thread

// A debugging hook for the tests of the end's bound: with
// BK_EXIT_STEP_DELAY_MS=N in the environment every named exit step takes N
// ms of host time more, as on a host whose disk is slow.
void delay_exit_step(void) {
    static const char *delay = getenv("BK_EXIT_STEP_DELAY_MS");
    long ms = delay != nullptr ? strtol(delay, nullptr, 10) : 0;
    if (ms > 0) {
        timespec nap = {ms / 1000, (ms % 1000) * 1000000};
        while (nanosleep(&nap, &nap) != 0) {
        }
    }
}

void run_hooks(nsi_stage stage) {
    for (const nsi_task *task : LINKER_SET_ITEMS(nsi_tasks)) {
        if (task->stage == stage) {
            // A hook done is the end's progress; one that does not finish
            // is named (or the wait inside it that names itself).
            const char *before = task->what != nullptr ? nsi_end_waits_on(task->what) : nullptr;
            if (task->what != nullptr) {
                delay_exit_step();
            }
            task->fn();
            if (task->what != nullptr) {
                nsi_end_waits_on(before);
            }
            nsi_end_progress();
        }
    }
}

bool host_thread_is_stuck(void) {
    return __atomic_load_n(&host_thread_stuck, __ATOMIC_SEQ_CST) != 0;
}

// Writes out what the process's streams hold.  With a host thread stuck
// inside a library, flushing every stream would wait on the stream that
// thread holds: the console's streams are all that is left to write then
// (the log writes through at once).
void flush_streams(void) {
    if (host_thread_is_stuck()) {
        fflush(stdout);
        fflush(stderr);
    } else {
        fflush(nullptr);
    }
}

// Runs the exit hooks once (those that only wait for host peers last); an exit from inside one ends at once.  What
// follows them (the process's exit or its re-execution for a reset) is the
// caller's.
void run_exit_hooks(int exit_code) {
    if (exiting) {
        flush_streams();
        _exit(exit_code);
    }
    exiting = true;
    z_end_exit_hooks_run();
    run_hooks(NSI_ON_EXIT);
    flush_streams();
    // Last, as a second ending signal cuts these waits short: nothing the
    // board holds is lost by that.
    run_hooks(NSI_AFTER_EXIT);
}

void main_thread_entry(void *, void *, void *) {
    z_timeout_boot();
    z_sys_init_run_level(INIT_PRE_KERNEL_1);
    z_sys_init_run_level(INIT_PRE_KERNEL_2);
    z_work_boot();
    z_sys_init_run_level(INIT_POST_KERNEL);
    z_tracing_enable();
    z_sys_init_run_level(INIT_APPLICATION);
    nsi_exit(app_main());
}

// Ending signals: the handler only writes the signal's number into a pipe;
// the host input thread hands it to the simulator, which asks the
// application for its clean end and then the exit hooks (images written
// back, the trace closed), with the status a shell reports for the signal.
// A second signal ends at once.  The first arms the bound on the end at
// once, whatever the simulator is doing.
//
// One thread takes them: the process's first, which waits for them for
// ever once the kernel runs; every other thread is made with them blocked.
// A reset closes that door (a wake-up signal, then the first thread's
// answer) before it looks whether an end came: one that comes later stays
// pending across the re-execution, whose image starts with them blocked
// and takes it once its handlers are in place.  No end request is lost.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t signal_seen;
volatile sig_atomic_t signals_closing;
volatile sig_atomic_t signals_closed;
pthread_t signal_thread;

int wake_signal(void) {
    return SIGRTMIN;
}

// The images' leases tell of another program's open by a signal
// (host_image.cpp), which goes the same way to the host input thread: the
// opener waits for the board's answer.  SIGIO is what the kernel sends
// instead when the queue of such signals is full.  Blocked across a reset,
// so that one that comes meanwhile is the new start's.
int lease_signal(void) {
    return SIGRTMIN + 1;
}
bool leases_caught;

// The ending signals, the wake-up and the leases'.
sigset_t taken_signals(void) {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : kEndingSignals) {
        sigaddset(&set, signo);
    }
    sigaddset(&set, wake_signal());
    sigaddset(&set, lease_signal());
    sigaddset(&set, SIGIO);
    return set;
}

void on_lease_signal(int signo) {
    unsigned char number = (unsigned char)signo;
    ssize_t n = write(signal_pipe[1], &number, 1);
    (void)n;
}

void on_ending_signal(int signo) {
    bool console_closed = signo == SIGHUP && (z_console_output_hung_up() || z_console_input_hung_up());
    if (__atomic_exchange_n(&signal_seen, signo, __ATOMIC_SEQ_CST) != 0) {
        if (console_closed) {
            // The console's terminal closing during the end: no request to
            // end at once, as a second signal is; the end goes on unseen.
            return;
        }
        // Pending on this thread, it ends the process when the handler returns.
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }
    if (console_closed && z_console_output_hung_up()) {
        // The hang-up of the console's own terminal as it closed: the
        // closed console's end, which the console's watch carries out, so
        // that the status does not hang on which of the two came first.
        nsi_end_arm(1);
        return;
    }
    unsigned char number = (unsigned char)signo;
    if (console_closed) {
        // The console's terminal closed, its output going on to a pipe
        // that is still read: the same end, which no watch sees, so it
        // goes by the pipe (as 0) with the closed console's status.
        nsi_end_arm(1);
        number = 0;
    } else {
        nsi_end_arm(128 + signo);
    }
    ssize_t n = write(signal_pipe[1], &number, 1);
    (void)n;
}

void on_wake(int) {
}

void end_on_signal(void *arg) {
    int number = (int)(intptr_t)arg;
    if (number == 0) {
        z_console_terminal_closed();
        return;
    }
    nsi_request_exit(128 + number);
}

nsi_input_action on_signal_readable(void *) {
    unsigned char number;
    if (read(signal_pipe[0], &number, 1) != 1) {
        return NSI_INPUT_KEEP;
    }
    if (number == lease_signal() || number == SIGIO) {
        z_host_images_lease_broken();
    } else {
        nsi_host_post(end_on_signal, (void *)(intptr_t)number);
    }
    return NSI_INPUT_KEEP;
}

void catch_ending_signals(void) {
    signal_thread = pthread_self();
    struct sigaction action = {};
    action.sa_mask = taken_signals();
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_wake;
    sigaction(wake_signal(), &action, nullptr);
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the default actions stay
    }
    action.sa_handler = on_ending_signal;
    for (int signo : kEndingSignals) {
        // A hang-up ignored from the start (`nohup`, or the image before a
        // reset that was so started) stays ignored: the board is to outlive
        // its terminal.
        struct sigaction inherited;
        if (signo == SIGHUP && sigaction(signo, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signo, &action, nullptr);
    }
    action.sa_handler = on_lease_signal;
    sigaction(lease_signal(), &action, nullptr);
    sigaction(SIGIO, &action, nullptr);
    leases_caught = true;
    nsi_host_input_add(signal_pipe[0], on_signal_readable, nullptr);
}

// Whether an end was asked for before the reset, and its status.
bool end_asked_before_reset(int *status) {
    __atomic_store_n(&signals_closing, 1, __ATOMIC_SEQ_CST);
    pthread_kill(signal_thread, wake_signal());
    while (!__atomic_load_n(&signals_closed, __ATOMIC_SEQ_CST)) {
        sched_yield();
    }
    // Every end arms the bound first (a signal in its handler, a lost
    // display or a closed console on the thread that saw it), also one still
    // on its way to the simulator.
    *status = nsi_end_status();
    return *status >= 0;
}

} // namespace

void nsi_exit(int exit_code) {
    run_exit_hooks(exit_code);
    if (host_thread_is_stuck()) {
        // The static destructors and the library's own exit handlers would
        // wait on the stuck thread.
        _exit(exit_code);
    }
    exit(exit_code);
}

int z_image_lease_signal(void) {
    return leases_caught ? lease_signal() : 0;
}

void nsi_host_thread_stuck(void) {
    __atomic_store_n(&host_thread_stuck, 1, __ATOMIC_SEQ_CST);
}

void nsi_request_exit(int exit_code) {
    if (exit_requested) {
        return;
    }
    exit_requested = true;
    // The first end's status, though another end reached the simulator first.
    exit_code = nsi_end_arm(exit_code);
    if (exit_request_handler == nullptr) {
        nsi_exit(exit_code);
    }
    exit_request_handler(exit_code);
}

bool nsi_end_signalled(void) {
    return nsi_end_status() >= 0;
}

void nsi_set_exit_request_handler(void (*handler)(int exit_code)) {
    exit_request_handler = handler;
}

void nsi_request_watchdog_reset(void) {
    if (watchdog_reset_handler == nullptr) {
        nsi_reset_software();
    }
    watchdog_reset_handler();
}

void nsi_set_watchdog_reset_handler(void (*handler)(void)) {
    watchdog_reset_handler = handler;
}

void nsi_reset_software(void) {
    int end_status;
    if (end_asked_before_reset(&end_status)) {
        if (end_status == 1) {
            z_console_closed_before_reset();
        }
        nsi_exit(end_status);
    }
    z_uart_input_hold();
    // Before the exit hooks close them: the images stay locked and the
    // pseudo-terminals open while the board restarts.
    z_kept_duplicate();
    run_exit_hooks(0);
    // A board whose image another program changed restarts on nothing: the
    // images closed, it ends as that change ends any run.
    if (z_host_images_given_up()) {
        nsi_exit(1);
    }
    // A watchdog's reset named its own cause (the start cleared the last).
    setenv("NATIVE_SIM_RESET_CAUSE", "SOFTWARE", 0);
    z_hws_hand_over_time();
    // Nothing but the standard descriptors and the kept ones survives into
    // the new image.
    for (int fd = 3; fd < 1024; fd++) {
        if (!z_kept_handed(fd)) {
            close(fd);
        }
    }
    z_kept_hand_over();
    execv("/proc/self/exe", saved_argv);
    fprintf(stderr, "brasswick: cannot re-execute for the reset\n");
    _exit(70);
}

void sys_reboot(int type) {
    nsi_reset_software();
}

void z_take_signals(void) {
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, nullptr, &open);
    sigset_t taken = taken_signals();
    for (int signo = 1; signo < NSIG; signo++) {
        if (sigismember(&taken, signo) == 1) {
            sigdelset(&open, signo);
        }
    }
    while (!__atomic_load_n(&signals_closing, __ATOMIC_SEQ_CST)) {
        sigsuspend(&open);
    }
    __atomic_store_n(&signals_closed, 1, __ATOMIC_SEQ_CST);
    for (;;) {
        pause();
    }
}

namespace {

// How long a command the end has asked to stop (SIGTERM) is given before it
// is killed: a terminal program sets its terminal back meanwhile.
constexpr int64_t kCommandGraceNs = 2'000'000'000;
constexpr long kCommandPollNs = 10'000'000;

int64_t host_now_ns(void) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

// The board's controlling terminal, where one of its standard streams is
// it (started from a shell, as a job in the foreground or the background);
// -1 otherwise (`setsid`, a service).
int controlling_terminal(void) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (isatty(fd) && tcgetpgrp(fd) > 0) {
            return fd;
        }
    }
    return -1;
}

// Gives the terminal's foreground to a process group, also from the
// background (the board's group taking it back from the command's), as a
// shell does: with SIGTTOU held off, on this thread only.
void hand_terminal(int fd, pid_t group) {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(fd, group);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The board's group takes its terminal back from the command's group, only
// while that group has it: a shell that took it meanwhile (the board's job
// stopped) keeps it.
void take_terminal_back(int fd, pid_t command) {
    if (tcgetpgrp(fd) == command) {
        hand_terminal(fd, getpgrp());
    }
}

// Stops the board's process group (the shell's job) and returns once the
// board was continued, or at once when the stop is not the board's to take
// (SIGTSTP ignored, an orphaned group).  The group's signal may be taken by
// any thread, and this one may stop before it sends its own or after: its
// own copy is queued first and held until the group's is sent, so that this
// thread stops before it returns, and the continue discards whichever copy
// is still pending.  The board stops once: never again after `fg`.
void stop_the_job(void) {
    sigset_t tstp, before;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &tstp, &before);
    pthread_kill(pthread_self(), SIGTSTP);
    kill(0, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The command's wait status.  An end that comes meanwhile (a terminal
// program run in the foreground holds the start until it quits) ends the
// command with the board, and everything it started, as a closed terminal
// ends the programs it ran: SIGTERM to its process group (SIGCONT too, for
// one stopped on the terminal), SIGKILL to what is left of the group after
// the grace, also once its shell has gone.
//
// A command on the board's controlling terminal (`terminal`, else -1)
// stopped by it (Ctrl-Z, or a read from the background) stops the board's
// group too, as when both were one group, so that the shell the board runs
// in has its terminal.  Whenever the board has the foreground while the
// command runs (`fg`, also after the board alone was stopped), the command
// has it and goes on: a command the terminal stopped meanwhile (it read or
// set the terminal from the background) does not stop the board again.  Once the end has come, a
// stop of the command (one that sets its terminal back from the background
// as it ends) stops the board no more: the grace's SIGKILL ends it, and the
// board's end goes on.
int wait_for_command(pid_t pid, int terminal) {
    int64_t stopped_at = -1;
    int status = -1;
    bool reaped = false;
    for (;;) {
        if (!reaped) {
            int got_status;
            pid_t got = waitpid(pid, &got_status, WNOHANG | (terminal >= 0 ? WUNTRACED : 0));
            if (got == pid && WIFSTOPPED(got_status)) {
                if (nsi_end_status() < 0 && tcgetpgrp(terminal) != getpgrp()) {
                    take_terminal_back(terminal, pid);
                    stop_the_job();
                }
            } else if (got == pid || (got < 0 && errno != EINTR)) {
                reaped = true;
                status = got == pid ? got_status : -1;
            }
        }
        if (terminal >= 0 && !reaped && stopped_at < 0 && tcgetpgrp(terminal) == getpgrp()) {
            hand_terminal(terminal, pid);
            kill(-pid, SIGCONT);
        }
        if (reaped && (stopped_at < 0 || kill(-pid, 0) != 0)) {
            return status;
        }
        if (stopped_at < 0 && nsi_end_status() >= 0) {
            kill(-pid, SIGTERM);
            kill(-pid, SIGCONT);
            stopped_at = host_now_ns();
        } else if (stopped_at >= 0 && host_now_ns() - stopped_at > kCommandGraceNs) {
            kill(-pid, SIGKILL);
            if (reaped) {
                return status;
            }
        }
        timespec pause = {0, kCommandPollNs};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

// Not system(): it ignores SIGINT in the whole process while the command
// runs, so that a Ctrl-] then would be lost and the board would run on.  The
// command's shell starts with every signal unblocked (the board's threads
// block the ending signals, which one of them takes) and SIGPIPE at its
// default, in a process group of its own, which the board's end can end
// whole; the board waits for it as it waits for any host call, under the
// end's bound.  Where the board holds its terminal's foreground, that group
// takes it while the command runs, as a shell runs a job in the foreground:
// a terminal program in the background would be stopped by the terminal the
// moment it set it up or read a key, and hold the board's start for ever.
// A board in the background stops its job when the terminal stops the
// command, so that the shell's `fg` gives the command the terminal.
int nsi_host_command(const char *command) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int terminal = controlling_terminal();
    if (terminal >= 0 && tcgetpgrp(terminal) == getpgrp()) {
        posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal);
    }
    const char *argv[] = {"sh", "-c", command, nullptr};
    const char *before = nsi_end_waits_on("a host command (-attach_uart_cmd)");
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char *const *>(argv), environ) == 0) {
        status = wait_for_command(pid, terminal);
        if (terminal >= 0) {
            take_terminal_back(terminal, pid);
        }
    }
    nsi_end_waits_on(before);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return status;
}

int nsi_main(int argc, char *argv[]) {
    saved_argv = argv;
    z_kept_arrive();
    // Every thread made from here on starts with them blocked (after a
    // reset they are already).
    sigset_t taken = taken_signals();
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    signal(SIGPIPE, SIG_IGN);
    run_hooks(NSI_PRE_BOOT_1);
    nsi_parse_options(argc, argv);
    nsi_check_file_options();
    z_log_file_open();
    z_hws_boot();
    catch_ending_signals();
    run_hooks(NSI_PRE_BOOT_2);
    z_host_input_start();
    z_kernel_boot(&main_thread, main_thread_entry);
}
