// Text output of the kernel and the simulator: the console print, the RTOS
// log and the simulator's own notices.  They go to standard output unless
// the console UART owns it, then to standard error, so that they never
// interleave with the console's bytes.  With -log_file they go to that file
// instead, and what a person must see (errors, warnings and the simulator's
// notices) goes to standard error as well.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_file.h"
#include "platform/logging.h"
#include "platform/src/kernel_private.h"

bool z_console_on_stdout;

namespace {

FILE *log_file;

FILE *text_stream(void) {
    if (log_file != nullptr) {
        return log_file;
    }
    return z_console_on_stdout ? stderr : stdout;
}

const char *const level_names[] = {"", "err", "wrn", "inf", "dbg"};

// Writes `text` to standard output or error.  A terminal there may be in
// raw mode (tools/run.sh puts it so for the console), so each line feed goes
// out as carriage return and line feed, which a terminal in cooked mode shows
// the same way.  The text goes out as the console's bytes do: waited for as
// long as a reader that is behind lives, but only until the board's end.
void write_stream(int fd, const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '\n' && isatty(fd)) {
            out += '\r';
        }
        out += *p;
    }
    nsi_host_output_write(fd, out.data(), out.size());
}

void write_stderr(const char *text) {
    write_stream(STDERR_FILENO, text);
}

// Text a person must see: standard error, and the log file when there is one.
void report_to_person(const char *text) {
    write_stderr(text);
    if (log_file != nullptr) {
        fputs(text, log_file);
        fflush(log_file);
    }
}

// Text of the log: the log stream, and with a log file also standard error
// when `also_shown`.
void emit(const char *text, bool also_shown) {
    FILE *out = text_stream();
    if (out == stderr || out == stdout) {
        write_stream(out == stderr ? STDERR_FILENO : STDOUT_FILENO, text);
        return;
    }
    fputs(text, out);
    fflush(out);
    if (also_shown && log_file != nullptr) {
        write_stderr(text);
    }
}

std::string format_text(const char *fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

char *log_path;

const nsi_option log_options[] = {
    {"log_file", "path", NSI_OPT_STRING, &log_path, nullptr,
     "Append the board's log (kernel and simulator text) to this file; errors, warnings and the "
     "pseudo-terminal lines also go to standard error",
     false},
};

const nsi_file_option log_files[] = {
    {"log_file", NSI_FILE_OUTPUT, &log_path, nullptr, false},
};

void log_register_options(void) {
    nsi_add_options(log_options);
    nsi_add_file_options(log_files);
}
NSI_TASK(log_register_options, NSI_PRE_BOOT_1);

} // namespace

void z_log_file_open(void) {
    if (log_path == nullptr || log_path[0] == '\0') {
        return;
    }
    int fd = nsi_open_host_file("log_file", log_path, NSI_FILE_APPEND, true);
    log_file = fd >= 0 ? fdopen(fd, "a") : nullptr;
}

void vprintk(const char *fmt, va_list args) {
    emit(format_text(fmt, args).c_str(), false);
}

void printk(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);
}

void z_log_print(int level, const char *module, const char *fmt, ...) {
    uint64_t us = nsi_hws_get_time();
    uint64_t s = us / 1000000u;
    char head[96];
    snprintf(head, sizeof(head), "[%02u:%02u:%02u.%03u,%03u] <%s> %s: ", (unsigned)(s / 3600),
             (unsigned)(s / 60 % 60), (unsigned)(s % 60), (unsigned)(us / 1000u % 1000u), (unsigned)(us % 1000u),
             level_names[level < 1 ? 1 : (level > 4 ? 4 : level)], module);
    va_list args;
    va_start(args, fmt);
    std::string line = head + format_text(fmt, args) + "\n";
    va_end(args);
    emit(line.c_str(), level <= LOG_LEVEL_WRN);
}

void nsi_print_warning(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    report_to_person(format_text(fmt, args).c_str());
    va_end(args);
}

void nsi_print_error_and_exit(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string line = "brasswick: " + format_text(fmt, args);
    if (line.back() != '\n') {
        line += '\n';
    }
    report_to_person(line.c_str());
    va_end(args);
    nsi_exit(1);
}

void nsi_print_trace(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(format_text(fmt, args).c_str(), true);
    va_end(args);
}
