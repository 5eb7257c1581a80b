// Start-up and shut-down of the simulated board: the stage hooks, the boot
// sequence from the command line to the application's entry, exit with its
// hooks, the application's clean end on SIGINT, SIGTERM and SIGHUP, and the
// software reset that re-executes the process.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/app.h"
#include "platform/device.h"
#include "platform/reboot.h"
#include "platform/src/kernel_private.h"

LINKER_SET_DECLARE(nsi_tasks, const struct nsi_task);

namespace {

char **saved_argv;
bool exiting;
void (*exit_request_handler)(int exit_code);
bool exit_requested;
k_thread main_thread;

void run_hooks(nsi_stage stage) {
    for (const nsi_task *task : LINKER_SET_ITEMS(nsi_tasks)) {
        if (task->stage == stage) {
            task->fn();
        }
    }
}

// Runs the exit hooks once; an exit from inside one ends at once.
void run_exit_hooks(int exit_code) {
    if (exiting) {
        fflush(nullptr);
        _exit(exit_code);
    }
    exiting = true;
    run_hooks(NSI_ON_EXIT);
    fflush(nullptr);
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
// A second signal ends at once.
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t signals_seen;

void on_ending_signal(int signo) {
    if (signals_seen != 0) {
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }
    signals_seen = 1;
    unsigned char number = (unsigned char)signo;
    ssize_t n = write(signal_pipe[1], &number, 1);
    (void)n;
}

void end_on_signal(void *arg) {
    nsi_request_exit(128 + (int)(intptr_t)arg);
}

nsi_input_action on_signal_readable(void *) {
    unsigned char number;
    if (read(signal_pipe[0], &number, 1) == 1) {
        nsi_host_post(end_on_signal, (void *)(intptr_t)number);
    }
    return NSI_INPUT_KEEP;
}

void catch_ending_signals(void) {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the default actions stay
    }
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    static const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int signo : kEndingSignals) {
        sigaction(signo, &action, nullptr);
    }
    nsi_host_input_add(signal_pipe[0], on_signal_readable, nullptr);
}

} // namespace

void nsi_exit(int exit_code) {
    run_exit_hooks(exit_code);
    exit(exit_code);
}

void nsi_request_exit(int exit_code) {
    if (exit_requested) {
        return;
    }
    exit_requested = true;
    if (exit_request_handler == nullptr) {
        nsi_exit(exit_code);
    }
    exit_request_handler(exit_code);
}

bool nsi_exit_requested(void) {
    return exit_requested;
}

void nsi_set_exit_request_handler(void (*handler)(int exit_code)) {
    exit_request_handler = handler;
}

void nsi_reset_software(void) {
    run_exit_hooks(0);
    setenv("NATIVE_SIM_RESET_CAUSE", "SOFTWARE", 1);
    // Nothing but the standard descriptors survives into the new image.
    for (int fd = 3; fd < 1024; fd++) {
        close(fd);
    }
    execv("/proc/self/exe", saved_argv);
    fprintf(stderr, "brasswick: cannot re-execute for the reset\n");
    _exit(70);
}

void sys_reboot(int type) {
    nsi_reset_software();
}

int nsi_main(int argc, char *argv[]) {
    saved_argv = argv;
    signal(SIGPIPE, SIG_IGN);
    run_hooks(NSI_PRE_BOOT_1);
    nsi_parse_options(argc, argv);
    z_hws_boot();
    catch_ending_signals();
    run_hooks(NSI_PRE_BOOT_2);
    z_host_input_start();
    z_kernel_boot(&main_thread, main_thread_entry);
}
