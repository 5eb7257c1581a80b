// ssl.SSLSocket: made by SSLContext.wrap_socket; every method takes its
// arguments by position and forwards what is not TLS to the wrapped socket.
#include "shared-bindings/ssl/SSLSocket.h"

#include <cerrno>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/socketpool/Socket.h"

// Offers a TLS socket to Python both as named methods and as a stream that the runtime can read,
// write and poll. By either route, data passes through the common_hal recv_into and send
// functions, while bind, listen, setsockopt and the timeout calls go by name to the wrapped socket
// through ssl_sslsocket_call. The methods let exceptions rise to the program; stream reads and
// writes go through readwrite_common, which turns most of them into error numbers. In this layer
// only the recv_into and send methods test for a closed socket first.
static ssl_sslsocket_obj_t *native_sslsocket(ql_obj_t self_in) {
    return bk_checked<ssl_sslsocket_obj_t>(self_in);
}

// Raises EBADF for a closed socket. The answer holds for the moment of the test only: Python
// methods of the wrapped socket that run later may close this one.
static ssl_sslsocket_obj_t *get_open_sslsocket(ql_obj_t self_in) {
    ssl_sslsocket_obj_t *self = native_sslsocket(self_in);
    if (common_hal_ssl_sslsocket_get_closed(self)) {
        ql_raise_OSError(EBADF);
    }
    return self;
}

// Uses native_sslsocket and not get_open_sslsocket, whose test would make a second close raise
// EBADF.
static ql_obj_t ssl_sslsocket_close(ql_obj_t self_in) {
    common_hal_ssl_sslsocket_close(native_sslsocket(self_in));
    return ql_const_none;
}
// The close row of the method table needs ssl_sslsocket_close_obj, which no other line here
// defines.
BK_DEFINE_CLOSE_OBJS(ssl_sslsocket, ssl_sslsocket_close);

static ql_obj_t ssl_sslsocket_accept(ql_obj_t self_in) {
    return common_hal_ssl_sslsocket_accept(native_sslsocket(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(ssl_sslsocket_accept_obj, ssl_sslsocket_accept);

static ql_obj_t ssl_sslsocket_bind(ql_obj_t self_in, ql_obj_t addr_in) {
    ql_obj_get_items_fixed_n(addr_in, 2);  // TypeError or ValueError unless a pair
    // The address of the parameter serves as an argument array of length 1. Only the pair's shape
    // was checked; the host and port in it go on unexamined.
    ssl_sslsocket_call(native_sslsocket(self_in), QL_QSTR_bind, 1, &addr_in);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_bind_obj, ssl_sslsocket_bind);

static ql_obj_t ssl_sslsocket_connect(ql_obj_t self_in, ql_obj_t addr_in) {
    common_hal_ssl_sslsocket_connect(native_sslsocket(self_in), addr_in);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_connect_obj, ssl_sslsocket_connect);

static ql_obj_t ssl_sslsocket_listen(ql_obj_t self_in, ql_obj_t backlog_in) {
    // Conversion makes a backlog that is not a number fail here, and the wrapped socket gets a
    // plain small int: True is passed on as 1.
    ql_obj_t backlog = QL_OBJ_NEW_SMALL_INT(ql_obj_get_int(backlog_in));
    ssl_sslsocket_call(native_sslsocket(self_in), QL_QSTR_listen, 1, &backlog);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_listen_obj, ssl_sslsocket_listen);

// recv_into(buffer[, bufsize]), with the bufsize rules of a socket's.
static ql_obj_t ssl_sslsocket_recv_into(size_t n_args, const ql_obj_t *args) {
    // The test comes before the buffer is looked at, so a closed socket raises EBADF even when the
    // length would be 0.
    ssl_sslsocket_obj_t *self = get_open_sslsocket(args[0]);
    ql_buffer_info_t bufinfo;
    ql_buffer_lend_t lend;
    // QL_OBJ_NULL marks a bufsize that was not given, which keeps it apart from any value a
    // program can pass, 0 included.
    size_t len = socketpool_recv_into_buffer(args[1], n_args == 3 ? args[2] : QL_OBJ_NULL, &bufinfo, &lend);
    // A length of 0 gives 0 without entering the TLS layer, so such a call cannot wait for data.
    size_t n = len == 0 ? 0 : common_hal_ssl_sslsocket_recv_into(self, static_cast<uint8_t *>(bufinfo.buf), len);
    // The lend has to last until the receive is over, since bufinfo.buf is written to during it.
    ql_buffer_lend_end(&lend);
    return ql_obj_new_int_from_uint(n);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ssl_sslsocket_recv_into_obj, 2, 3, ssl_sslsocket_recv_into);

static ql_obj_t ssl_sslsocket_send(ql_obj_t self_in, ql_obj_t buf_in) {
    ssl_sslsocket_obj_t *self = get_open_sslsocket(self_in);
    ql_buffer_info_t bufinfo;
    // Read access is enough for sending, so immutable bytes are accepted.
    ql_get_buffer_raise(buf_in, &bufinfo, QL_BUFFER_READ);
    return ql_obj_new_int_from_uint(
        common_hal_ssl_sslsocket_send(self, static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len));
}
static QL_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_send_obj, ssl_sslsocket_send);

static ql_obj_t ssl_sslsocket_setblocking(ql_obj_t self_in, ql_obj_t flag_in) {
    // Blocking mode is expressed as a timeout: True becomes None, which waits without limit, and
    // False becomes 0, which does not wait. The wrapped socket therefore needs a settimeout method
    // but no setblocking.
    ql_obj_t timeout = ql_obj_is_true(flag_in) ? ql_const_none : QL_OBJ_NEW_SMALL_INT(0);
    ssl_sslsocket_call(native_sslsocket(self_in), QL_QSTR_settimeout, 1, &timeout);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_setblocking_obj, ssl_sslsocket_setblocking);

static ql_obj_t ssl_sslsocket_setsockopt(size_t n_args, const ql_obj_t *args) {
    // The limits 4 and 4 below fix the argument count with self included, so args + 1 always
    // points at three values.
    ssl_sslsocket_call(native_sslsocket(args[0]), QL_QSTR_setsockopt, 3, args + 1);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ssl_sslsocket_setsockopt_obj, 4, 4, ssl_sslsocket_setsockopt);

static ql_obj_t ssl_sslsocket_settimeout(ql_obj_t self_in, ql_obj_t timeout_in) {
    ssl_sslsocket_call(native_sslsocket(self_in), QL_QSTR_settimeout, 1, &timeout_in);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(ssl_sslsocket_settimeout_obj, ssl_sslsocket_settimeout);

static const ql_rom_map_elem_t ssl_sslsocket_locals_dict_table[] = {
    BK_CLOSE_ROWS(ssl_sslsocket),
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&ssl_sslsocket_close_obj)},
    {QL_ROM_QSTR(QL_QSTR_accept), QL_ROM_PTR(&ssl_sslsocket_accept_obj)},
    {QL_ROM_QSTR(QL_QSTR_bind), QL_ROM_PTR(&ssl_sslsocket_bind_obj)},
    {QL_ROM_QSTR(QL_QSTR_connect), QL_ROM_PTR(&ssl_sslsocket_connect_obj)},
    {QL_ROM_QSTR(QL_QSTR_listen), QL_ROM_PTR(&ssl_sslsocket_listen_obj)},
    {QL_ROM_QSTR(QL_QSTR_recv_into), QL_ROM_PTR(&ssl_sslsocket_recv_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_send), QL_ROM_PTR(&ssl_sslsocket_send_obj)},
    {QL_ROM_QSTR(QL_QSTR_setblocking), QL_ROM_PTR(&ssl_sslsocket_setblocking_obj)},
    {QL_ROM_QSTR(QL_QSTR_setsockopt), QL_ROM_PTR(&ssl_sslsocket_setsockopt_obj)},
    {QL_ROM_QSTR(QL_QSTR_settimeout), QL_ROM_PTR(&ssl_sslsocket_settimeout_obj)},
};
static QL_DEFINE_CONST_DICT(ssl_sslsocket_locals_dict, ssl_sslsocket_locals_dict_table);

// ---------------------------------------------------------------- stream protocol

// A TLS call whose exception becomes an error number (EIO without one).
static ql_uint_t readwrite_common(ql_obj_t self_in, void *buf, ql_uint_t size, int *errcode, bool write) {
    ssl_sslsocket_obj_t *self = native_sslsocket(self_in);
    nlr_buf_t nlr;
    // nlr_push gives 0 when the handler is set up, and the block runs. An exception raised inside
    // it returns here a second time with a non-zero value, and control goes on after the block.
    if (nlr_push(&nlr) == 0) {
        ql_uint_t n = write ? common_hal_ssl_sslsocket_send(self, static_cast<const uint8_t *>(buf), size)
                            : common_hal_ssl_sslsocket_recv_into(self, static_cast<uint8_t *>(buf), size);
        // The handler lives in this stack frame, so it has to be removed before returning. After
        // an exception it is already removed.
        nlr_pop();
        return n;
    }
    ql_obj_t exc = nlr.ret_val;
    ql_int_t value = EIO;
    if (ql_exception_is_pending_kind(exc)) {
        // Ctrl-C or a reload met in the call is the program's, not an I/O
        // error: it goes on to the program.
        nlr_jump(exc);
    }
    if (ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(exc)), QL_OBJ_FROM_PTR(&ql_type_OSError))) {
        // An errno that is not an integer, such as the None of an OSError made without arguments,
        // leaves value at EIO. A negative number loses its sign below, so -5 is reported as 5.
        ql_obj_get_int_maybe(ql_load_attr(exc, QL_QSTR_errno), &value);
    }
    *errcode = (int)(value < 0 ? -value : value);
    return QL_STREAM_ERROR;
}

static ql_uint_t sslsocket_read(ql_obj_t self_in, void *buf, ql_uint_t size, int *errcode) {
    return readwrite_common(self_in, buf, size, errcode, false);
}

static ql_uint_t sslsocket_write(ql_obj_t self_in, const void *buf, ql_uint_t size, int *errcode) {
    // The const is cast away only so that both directions share one function; with write true the
    // buffer is cast back to const and just read.
    return readwrite_common(self_in, const_cast<void *>(buf), size, errcode, true);
}

static ql_uint_t sslsocket_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    ssl_sslsocket_obj_t *self = native_sslsocket(self_in);
    // Poll is the one request answered; any other fails with EINVAL.
    if (request != QL_STREAM_POLL) {
        *errcode = EINVAL;
        return QL_STREAM_ERROR;
    }
    // arg is the set of events asked about, and the result is the part of it that is ready now.
    // Asked about both with only reading possible, it returns QL_STREAM_POLL_RD. Readiness is not
    // queried for events outside arg.
    ql_uint_t ret = 0;
    if ((arg & QL_STREAM_POLL_RD) && common_hal_ssl_sslsocket_readable(self)) {
        ret |= QL_STREAM_POLL_RD;
    }
    if ((arg & QL_STREAM_POLL_WR) && common_hal_ssl_sslsocket_writable(self)) {
        ret |= QL_STREAM_POLL_WR;
    }
    return ret;
}

// The entries are positional, so read, write and ioctl must stay in the second to fourth places.
static const ql_stream_p_t sslsocket_stream_p = {0, sslsocket_read, sslsocket_write, sslsocket_ioctl, 0, 0, 0, 0};

// No make_new is given, so a program cannot create a socket by calling the type.
QL_DEFINE_CONST_OBJ_TYPE(ssl_sslsocket_type, QL_QSTR_SSLSocket, QL_TYPE_FLAG_NONE, protocol, &sslsocket_stream_p,
                         locals_dict, &ssl_sslsocket_locals_dict);
