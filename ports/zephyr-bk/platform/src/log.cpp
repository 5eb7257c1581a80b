// Text output of the kernel and the simulator: the console print, the RTOS
// log and the simulator's own notices.  They go to standard output unless
// the console UART owns it, then to standard error, so that they never
// interleave with the console's bytes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/logging.h"
#include "ports/zephyr-bk/platform/src/kernel_private.h"

bool z_console_on_stdout;

namespace {

FILE *text_stream(void) {
    return z_console_on_stdout ? stderr : stdout;
}

const char *const level_names[] = {"", "err", "wrn", "inf", "dbg"};

} // namespace

void vprintk(const char *fmt, va_list args) {
    FILE *out = text_stream();
    vfprintf(out, fmt, args);
    fflush(out);
}

void printk(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);
}

void z_log_print(int level, const char *module, const char *fmt, ...) {
    FILE *out = text_stream();
    uint64_t us = nsi_hws_get_time();
    uint64_t s = us / 1000000u;
    fprintf(out, "[%02u:%02u:%02u.%03u,%03u] <%s> %s: ", (unsigned)(s / 3600), (unsigned)(s / 60 % 60),
            (unsigned)(s % 60), (unsigned)(us / 1000u % 1000u), (unsigned)(us % 1000u),
            level_names[level < 1 ? 1 : (level > 4 ? 4 : level)], module);
    va_list args;
    va_start(args, fmt);
    vfprintf(out, fmt, args);
    va_end(args);
    fputc('\n', out);
    fflush(out);
}

void nsi_print_warning(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fflush(stderr);
}

void nsi_print_error_and_exit(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    fputs("brasswick: ", stderr);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
    nsi_exit(1);
}

void nsi_print_trace(const char *fmt, ...) {
    FILE *out = text_stream();
    va_list args;
    va_start(args, fmt);
    vfprintf(out, fmt, args);
    va_end(args);
    fflush(out);
}
