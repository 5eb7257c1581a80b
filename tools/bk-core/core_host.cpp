// The services the interpreter needs from a supervisor and a port, for the
// core runner and the core's tests.
#include "tools/bk-core/core_host.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/qlprint.h"
#include "py/qlstate.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "lib/tlsf/tlsf.h"
#include "shared/runtime/lowmem.h"

namespace {
// Stack kept free below the depth check's limit.  The sanitizer build's
// frames are several times larger, and so is what raising the recursion
// error itself takes: its margin is scaled alike.
#ifdef BK_SANITIZE
constexpr size_t kStackMargin = 64 * 1024;
#else
constexpr size_t kStackMargin = 8192;
#endif

// The port heap: one pool in the low memory region under the two-level
// segregated-fit allocator, as on the board.
void *port_heap_memory;
size_t port_heap_memory_size;
tlsf_t port_heap;
size_t port_heap_used;
void *first_area;
void *pystack_area;

void largest_free_walker(void *, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}
} // namespace

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    void *p = tlsf_malloc(port_heap, size);
    if (p != nullptr) {
        port_heap_used += tlsf_block_size(p);
    }
    return p;
}

void port_free(void *ptr) {
    if (ptr != nullptr) {
        port_heap_used -= tlsf_block_size(ptr);
        tlsf_free(port_heap, ptr);
    }
}

size_t port_heap_get_largest_free_size(void) {
    size_t largest = 0;
    tlsf_walk_pool(tlsf_get_pool(port_heap), largest_free_walker, &largest);
    return tlsf_fit_size(port_heap, largest);
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

size_t core_host_port_heap_used(void) {
    return port_heap_used;
}

// --- tracing: off -------------------------------------------------------------------

bool perfetto_start(void) {
    return false;
}
void perfetto_emit_counter(uint64_t, int64_t) {}
void ql_heap_trace_busy_wait(void) {}

// --- supervisor services ----------------------------------------------------------

// Weak: tests of the supervisor's callback queue link the real one.
__attribute__((weak)) void background_callback_run_all(void) {}
void common_hal_mcu_disable_interrupts(void) {}
void common_hal_mcu_enable_interrupts(void) {}
void ql_keyboard_interrupt_wake(void) {}
bool stack_ok(void) {
    return true;
}
void assert_heap_ok(void) {}

void reset_into_safe_mode(int reason) {
    fprintf(stderr, "fatal: safe mode reason %d\n", reason);
    abort();
}

void nlr_jump_fail(ql_obj_t val) {
    fprintf(stderr, "fatal: uncaught exception with no handler\n");
    ql_obj_print_exception(&ql_plat_print, val);
    abort();
}

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    // The core runner writes plain line feeds.
    fwrite(str, 1, len, stdout);
}

// --- the console streams: the host's standard input, output and error ---------

// sys.stdin, sys.stdout and sys.stderr.  Output goes through the C library's
// buffered streams, as the console output above does, so that the two never
// reorder; reading standard input first flushes standard output, so a
// prompt shows before the wait.
struct host_stdio_obj_t {
    ql_obj_base_t base;
    int fd;
};
extern const host_stdio_obj_t ql_sys_stdin_obj, ql_sys_stdout_obj, ql_sys_stderr_obj;

static int host_stdio_fd(ql_obj_t obj) {
    return ql_obj_to_ptr<host_stdio_obj_t>(obj)->fd;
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

const host_stdio_obj_t ql_sys_stdin_obj = {{&host_stdio_type}, STDIN_FILENO};
const host_stdio_obj_t ql_sys_stdout_obj = {{&host_stdio_type}, STDOUT_FILENO};
const host_stdio_obj_t ql_sys_stderr_obj = {{&host_stdio_type}, STDERR_FILENO};

const ql_print_t ql_sys_stdout_print = {const_cast<host_stdio_obj_t *>(&ql_sys_stdout_obj),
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

// One byte of console input; the end of the host's input raises EOFError,
// since no more bytes can come.
int ql_hal_stdin_rx_chr(void) {
    unsigned char c;
    ssize_t n = host_stdin_read(&c, 1);
    if (n <= 0) {
        ql_raise_msg(&ql_type_EOFError, nullptr);
    }
    return c;
}

// The exit callbacks are roots when the program links the atexit module.
void atexit_gc_collect(void) __attribute__((weak));

void gc_collect(void) {
    gc_collect_start();
    if (atexit_gc_collect != nullptr) {
        atexit_gc_collect();
    }
    gc_helper_collect_regs_and_stack();
    gc_collect_end();
}

// --- files: the host's, relative to the current directory ---------------------
// Weak: a program that links the drive's filesystem (bk_drive) gets its
// hooks instead.

// The whole file is read first, then copied into the collected heap and read
// from there, so no host file or host buffer is left behind however the
// reader's user ends.
__attribute__((weak)) void ql_reader_new_file(ql_reader_t *reader, qstr filename) {
    FILE *f = fopen(qstr_str(filename), "rb");
    if (f == nullptr) {
        ql_raise_OSError(errno);
    }
    char *host_buf = nullptr;
    size_t len = 0;
    size_t alloc = 0;
    bool failed = false;
    for (;;) {
        if (len == alloc) {
            alloc = alloc ? 2 * alloc : 4096;
            char *grown = static_cast<char *>(realloc(host_buf, alloc));
            if (grown == nullptr) {
                failed = true;
                break;
            }
            host_buf = grown;
        }
        size_t n = fread(host_buf + len, 1, alloc - len, f);
        if (n == 0) {
            failed = ferror(f) != 0;
            break;
        }
        len += n;
    }
    fclose(f);
    uint8_t *buf = failed ? nullptr : static_cast<uint8_t *>(m_malloc_maybe(len ? len : 1));
    if (buf != nullptr) {
        memcpy(buf, host_buf, len);
    }
    free(host_buf);
    if (failed) {
        ql_raise_OSError(EIO);
    }
    if (buf == nullptr) {
        m_malloc_fail(len);
    }
    // A non-zero free length makes the reader free the buffer when closed.
    ql_reader_new_mem(reader, buf, len, len ? len : 1);
}

// What a path names, for the import machinery's probes.
__attribute__((weak)) ql_import_stat_t ql_vfs_import_stat(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return QL_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return QL_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? QL_IMPORT_STAT_FILE : QL_IMPORT_STAT_NO_EXIST;
}

// --- Ctrl-C ------------------------------------------------------------------------

static void sigint_handler(int) {
    ql_sched_keyboard_interrupt();
}

// System calls the signal interrupts are restarted: a write to a full pipe
// that failed with EINTR would lose the buffered output.  The console read
// polls in short steps, and a poll is never restarted.
void core_host_catch_sigint(void) {
    struct sigaction sa = {};
    sa.sa_handler = sigint_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

// --- interpreter life -----------------------------------------------------------------

void ql_init(void);

void core_host_start(size_t port_heap_size, size_t heap_size, size_t pystack_size) {
    if (port_heap_memory_size != port_heap_size) {
        lowmem_free(port_heap_memory, port_heap_memory_size);
        port_heap_memory = lowmem_alloc(port_heap_size);
        port_heap_memory_size = port_heap_size;
    }
    port_heap = tlsf_create_with_pool(port_heap_memory, port_heap_size);
    port_heap_used = 0;
    // The whole thread stack is the interpreter's: the collector scans up to
    // its high end, and the depth check leaves the board's margin at its low
    // end for raising the recursion error and handling it.
    char *stack_low;
    size_t stack_size;
    lowmem_current_stack(&stack_low, &stack_size);
    ql_stack_set_top(stack_low + stack_size);
    ql_stack_set_limit((ql_uint_t)(stack_size - kStackMargin));
    pystack_area = port_malloc(pystack_size, false);
    ql_pystack_init(pystack_area, (uint8_t *)pystack_area + pystack_size);
    first_area = port_malloc(heap_size, false);
    if (pystack_area == nullptr || first_area == nullptr) {
        fprintf(stderr, "fatal: port heap too small\n");
        abort();
    }
    gc_init(first_area, (uint8_t *)first_area + heap_size);
    ql_init();
}

void core_host_stop(void) {
    gc_deinit();
    qstr_reset();
    port_free(first_area);
    port_free(pystack_area);
    ql_pystack_init(nullptr, nullptr);
}
