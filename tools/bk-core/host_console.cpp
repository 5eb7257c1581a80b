// The console on the host: output on standard output with plain line
// feeds, the console streams (sys.stdin, sys.stdout, sys.stderr) over the
// host's standard input, output and error, and line input.
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "py/builtin.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/port.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/stream.h"

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    // The core runner writes plain line feeds.
    fwrite(str, 1, len, stdout);
}

// --- the console streams: the host's standard input, output and error ---------

// sys.stdin, sys.stdout and sys.stderr.  Output goes through the C library's
// buffered streams, as the console output above does, so that the two never
// reorder; reading standard input first flushes standard output, so a
// prompt shows before the wait.
static int host_stdio_fd(ql_obj_t obj) {
    return ql_obj_to_ptr<sys_stdio_obj_t>(obj)->fd;
}

// One read of standard input.  The wait is cut into short polls so that a
// Ctrl-C (whichever thread its signal reaches) raises the pending
// KeyboardInterrupt here, as the board's console input does.
static ssize_t host_stdin_read(void *buf, size_t size) {
    fflush(stdout);
    for (;;) {
        ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&pfd, 1, 20);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        ssize_t n = read(STDIN_FILENO, buf, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

static ql_uint_t host_stdio_read(ql_obj_t obj, void *buf, ql_uint_t size, int *errcode) {
    if (host_stdio_fd(obj) != STDIN_FILENO) {
        *errcode = EPERM;
        return QL_STREAM_ERROR;
    }
    ssize_t n = host_stdin_read(buf, size);
    if (n < 0) {
        *errcode = errno;
        return QL_STREAM_ERROR;
    }
    return (ql_uint_t)n;
}

static FILE *host_stdio_file(ql_obj_t obj) {
    switch (host_stdio_fd(obj)) {
        case STDOUT_FILENO:
            return stdout;
        case STDERR_FILENO:
            return stderr;
        default:
            return nullptr;
    }
}

static ql_uint_t host_stdio_write(ql_obj_t obj, const void *buf, ql_uint_t size, int *errcode) {
    FILE *f = host_stdio_file(obj);
    if (f == nullptr) {
        *errcode = EPERM;
        return QL_STREAM_ERROR;
    }
    size_t n = fwrite(buf, 1, size, f);
    if (n == 0 && ferror(f)) {
        *errcode = errno != 0 ? errno : EIO;
        clearerr(f);
        return QL_STREAM_ERROR;
    }
    return (ql_uint_t)n;
}

// Readiness of a console stream, from the host's poll of its descriptor:
// the flags asked for that hold, and the error and hang-up flags always.
static ql_uint_t host_stdio_poll(ql_obj_t obj, ql_uint_t flags) {
    struct pollfd pfd = {host_stdio_fd(obj), 0, 0};
    if (flags & QL_STREAM_POLL_RD) {
        pfd.events |= POLLIN;
    }
    if (flags & QL_STREAM_POLL_WR) {
        pfd.events |= POLLOUT;
    }
    if (poll(&pfd, 1, 0) <= 0) {
        return 0;
    }
    ql_uint_t ready = 0;
    if (pfd.revents & POLLIN) {
        ready |= QL_STREAM_POLL_RD;
    }
    if (pfd.revents & POLLOUT) {
        ready |= QL_STREAM_POLL_WR;
    }
    if (pfd.revents & POLLERR) {
        ready |= QL_STREAM_POLL_ERR;
    }
    if (pfd.revents & POLLHUP) {
        ready |= QL_STREAM_POLL_HUP;
    }
    return ready & (flags | QL_STREAM_POLL_ERR | QL_STREAM_POLL_HUP);
}

// Close does nothing; flush pushes out what the C library holds.
static ql_uint_t host_stdio_ioctl(ql_obj_t obj, ql_uint_t request, uintptr_t arg, int *errcode) {
    FILE *f = host_stdio_file(obj);
    switch (request) {
        case QL_STREAM_POLL:
            return host_stdio_poll(obj, (ql_uint_t)arg);
        case QL_STREAM_CLOSE:
            return 0;
        case QL_STREAM_FLUSH:
            if (f != nullptr && fflush(f) != 0) {
                *errcode = errno;
                return QL_STREAM_ERROR;
            }
            return 0;
        default:
            *errcode = EINVAL;
            return QL_STREAM_ERROR;
    }
}

static void host_stdio_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    ql_printf(print, "<io.%q %d>", (qstr)ql_obj_get_type(self)->name, host_stdio_fd(self));
}

static const ql_stream_p_t host_stdio_stream_p = {
    .name = QL_QSTRnull, .read = host_stdio_read, .write = host_stdio_write, .ioctl = host_stdio_ioctl, .is_text = 1};

static const ql_rom_map_elem_t host_stdio_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_read), QL_ROM_PTR(&ql_stream_read_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&ql_stream_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_readline), QL_ROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {QL_ROM_QSTR(QL_QSTR_readlines), QL_ROM_PTR(&ql_stream_unbuffered_readlines_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&ql_stream_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_flush), QL_ROM_PTR(&ql_stream_flush_obj)},
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&ql_stream___exit___obj)},
};
static QL_DEFINE_CONST_DICT(host_stdio_locals_dict, host_stdio_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(host_stdio_type, QL_QSTR_TextIOWrapper, QL_TYPE_FLAG_ITER_LINES,
    print, host_stdio_print, protocol, &host_stdio_stream_p, locals_dict, &host_stdio_locals_dict);

const sys_stdio_obj_t ql_sys_stdin_obj = {{&host_stdio_type}, STDIN_FILENO};
const sys_stdio_obj_t ql_sys_stdout_obj = {{&host_stdio_type}, STDOUT_FILENO};
const sys_stdio_obj_t ql_sys_stderr_obj = {{&host_stdio_type}, STDERR_FILENO};

const ql_print_t ql_sys_stdout_print = {const_cast<sys_stdio_obj_t *>(&ql_sys_stdout_obj),
                                        ql_stream_write_adaptor};

// The console's line editor, in its simplest form: one line of standard
// input without its line feed; Ctrl-D (the end of the input) before a line
// feed answers QL_READLINE_CTRL_D with what was read.
int readline(vstr_t *line, const char *prompt) {
    ql_print_str(&ql_sys_stdout_print, prompt);
    for (;;) {
        char c;
        ssize_t n = host_stdin_read(&c, 1);
        if (n <= 0) {
            return QL_READLINE_CTRL_D;
        }
        if (c == '\n') {
            return 0;
        }
        vstr_add_byte(line, (uint8_t)c);
    }
}

void readline_drop_rest(void) {
    char c = 0;
    while (c != '\n' && host_stdin_read(&c, 1) > 0) {
    }
}

// One byte of console input; the end of the host's input raises EOFError,
// since no more bytes can come.
int ql_hal_stdin_rx_chr(void) {
    unsigned char c;
    ssize_t n = host_stdin_read(&c, 1);
    if (n <= 0) {
        ql_raise_msg(&ql_type_EOFError, QL_NO_MSG);
    }
    return c;
}
