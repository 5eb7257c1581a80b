// sys.stdin, sys.stdout and sys.stderr over the console's standard streams.
#include <cerrno>

#include "py/objdict.h"
#include "py/port.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/serial.h"

namespace {

int stdio_fd(ql_obj_t obj) {
    return ql_obj_to_ptr<sys_stdio_obj_t>(obj)->fd;
}

// Exactly `size` bytes; a carriage return is read as a line feed.
ql_uint_t stdio_read(ql_obj_t obj, void *buf, ql_uint_t size, int *errcode) {
    // Descriptor 0 is the only readable one; stdout and stderr answer EPERM.
    if (stdio_fd(obj) != 0) {
        *errcode = EPERM;
        return QL_STREAM_ERROR;
    }
    uint8_t *out = static_cast<uint8_t *>(buf);
    // Waits for each character in turn, so a short count is never returned: asking for 10 bytes
    // blocks until 10 have been typed.
    for (ql_uint_t i = 0; i < size; i++) {
        int c = ql_hal_stdin_rx_chr();
        out[i] = c == '\r' ? '\n' : (uint8_t)c;
    }
    return size;
}

// Both stdout and stderr end up on the same console, and the full size is always reported as
// written.
ql_uint_t stdio_write(ql_obj_t obj, const void *buf, ql_uint_t size, int *errcode) {
    if (stdio_fd(obj) == 0) {
        *errcode = EPERM;
        return QL_STREAM_ERROR;
    }
    ql_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

ql_uint_t stdio_ioctl(ql_obj_t obj, ql_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
        case QL_STREAM_POLL:
            // The poll does not look at `obj`, so all three streams give the same answer for the
            // same flags.
            return (ql_uint_t)ql_hal_stdio_poll(arg);
        // The console writes through, so a flush has nothing to wait for.
        case QL_STREAM_FLUSH:
        // Closing changes no state; the stream stays usable afterwards.
        case QL_STREAM_CLOSE:
            return 0;
        default:
            *errcode = EINVAL;
            return QL_STREAM_ERROR;
    }
}

// Prints stdin, for example, as <io.TextIOWrapper 0>.
void stdio_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    ql_printf(print, "<io.%q %d>", (qstr)ql_obj_get_type(self)->name, stdio_fd(self));
}

// One table serves all three objects; the direction is checked in stdio_read and stdio_write by
// descriptor.
const ql_stream_p_t stdio_stream_p = {
    .name = QL_QSTRnull, .read = stdio_read, .write = stdio_write, .ioctl = stdio_ioctl, .is_text = 1};

// The line readers are the unbuffered ones because stdio_read waits for its whole size: asking for
// a larger chunk would hang past the end of a short line.
const ql_rom_map_elem_t stdio_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_read), QL_ROM_PTR(&ql_stream_read_obj)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&ql_stream_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_readline), QL_ROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {QL_ROM_QSTR(QL_QSTR_readlines), QL_ROM_PTR(&ql_stream_unbuffered_readlines_obj)},
    {QL_ROM_QSTR(QL_QSTR_write), QL_ROM_PTR(&ql_stream_write_obj)},
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},
    {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&ql_stream___exit___obj)},
};
QL_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(stdio_type, QL_QSTR_TextIOWrapper, QL_TYPE_FLAG_ITER_LINES, print, stdio_print, protocol,
                         &stdio_stream_p, locals_dict, &stdio_locals_dict);

} // namespace

// The second field is the descriptor that stdio_fd returns, and the only difference between the
// three objects.
const sys_stdio_obj_t ql_sys_stdin_obj = {{&stdio_type}, 0};
const sys_stdio_obj_t ql_sys_stdout_obj = {{&stdio_type}, 1};
const sys_stdio_obj_t ql_sys_stderr_obj = {{&stdio_type}, 2};

// Lets C++ code print through the stdout object; the cast only fits the untyped data pointer, and
// the object itself stays constant.
const ql_print_t ql_sys_stdout_print = {const_cast<sys_stdio_obj_t *>(&ql_sys_stdout_obj), ql_stream_write_adaptor};
