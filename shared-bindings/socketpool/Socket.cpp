// socketpool.Socket: argument checks and the stream protocol over the
// port's socket operations.  Every method takes its arguments by position.
#include "shared-bindings/socketpool/Socket.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "py/bufferlend.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/socketpool/SocketPool.h"
#include "supervisor/background_callback.h"

// Converts Python arguments, checks the state a socket must be in, and hands the work to the port.
// Three helpers build on one another: the first checks the type, the next also refuses a closed
// socket, the last also refuses an unconnected one. Methods that use only the first leave the
// socket's state to the port. The port is reached in two ways: through the method table, where
// failures become exceptions, and through the stream protocol at the end, where read and write
// report failure by an error code. The receive methods lend the caller's buffer while they wait.
static socketpool_socket_obj_t *native_socket(ql_obj_t self_in) {
    return bk_checked<socketpool_socket_obj_t>(self_in);
}

// The socket, or OSError EBADF when it is closed.
static socketpool_socket_obj_t *get_open_socket(ql_obj_t self_in) {
    socketpool_socket_obj_t *self = native_socket(self_in);
    if (common_hal_socketpool_socket_get_closed(self)) {
        ql_raise_OSError(EBADF);
    }
    return self;
}

// Goes through get_open_socket first, so a closed socket reports EBADF and only an open but
// unconnected one reports a broken pipe.
static socketpool_socket_obj_t *get_connected_socket(ql_obj_t self_in) {
    socketpool_socket_obj_t *self = get_open_socket(self_in);
    if (!common_hal_socketpool_socket_get_connected(self)) {
        ql_raise_BrokenPipeError();
    }
    return self;
}

// An (host, port) address: host text (str or bytes) and a port 0-65535.
struct socket_address {
    const char *host;
    size_t hostlen;
    uint32_t port;
};

// Splits a two-item address for bind, connect and sendto. The result keeps the host pointer and
// makes no copy of the text, so it is meant for use within the call, while the caller still holds
// the address object.
static socket_address parse_address(ql_obj_t addr_in) {
    ql_obj_items_t items = ql_obj_get_items_fixed_n(addr_in, 2);
    socket_address addr;
    addr.host = ql_obj_str_get_cstr(items[0]);
    addr.hostlen = strlen(addr.host);
    // The range check happens here, so a port of -1 or 65536 raises before the address reaches the
    // port's socket call.
    addr.port = socketpool_validate_port(ql_obj_get_int(items[1]));
    return addr;
}

// Takes the type check alone, because closing twice is allowed; get_open_socket would raise EBADF
// on the second call.
static ql_obj_t socketpool_socket_close(ql_obj_t self_in) {
    common_hal_socketpool_socket_close(native_socket(self_in));
    return ql_const_none;
}
BK_DEFINE_CLOSE_OBJS(socketpool_socket, socketpool_socket_close);

static ql_obj_t socketpool_socket_accept(ql_obj_t self_in) {
    socketpool_socket_obj_t *self = get_open_socket(self_in);
    // The port returns the new socket and fills items[1] with the peer's address in the same call,
    // so both halves of the tuple describe one connection.
    ql_obj_t items[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    items[0] = QL_OBJ_FROM_PTR(common_hal_socketpool_socket_accept(self, &items[1]));
    return ql_obj_new_tuple(2, items);
}
static QL_DEFINE_CONST_FUN_OBJ_1(socketpool_socket_accept_obj, socketpool_socket_accept);

static ql_obj_t socketpool_socket_bind(ql_obj_t self_in, ql_obj_t addr_in) {
    socket_address addr = parse_address(addr_in);
    size_t error = common_hal_socketpool_socket_bind(native_socket(self_in), addr.host, addr.hostlen, addr.port);
    // Unlike connect, bind hands back a positive errno instead of raising, so the exception is
    // made here.
    if (error != 0) {
        ql_raise_OSError((int)error);
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_bind_obj, socketpool_socket_bind);

static ql_obj_t socketpool_socket_connect(ql_obj_t self_in, ql_obj_t addr_in) {
    socket_address addr = parse_address(addr_in);
    common_hal_socketpool_socket_connect(native_socket(self_in), addr.host, addr.hostlen, addr.port);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_connect_obj, socketpool_socket_connect);

static ql_obj_t socketpool_socket_listen(ql_obj_t self_in, ql_obj_t backlog_in) {
    common_hal_socketpool_socket_listen(native_socket(self_in), ql_obj_get_int(backlog_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_listen_obj, socketpool_socket_listen);

static ql_obj_t socketpool_socket_recvfrom_into(ql_obj_t self_in, ql_obj_t data_in) {
    socketpool_socket_obj_t *self = get_open_socket(self_in);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(data_in, &bufinfo, QL_BUFFER_WRITE);
    // The source starts as None, so the tuple is complete even if the port stores no address.
    ql_obj_t items[2] = {QL_OBJ_NULL, ql_const_none};
    ql_buffer_lend_t lend;
    // The receive can wait while other code runs, and the lend covers exactly that time; it ends
    // before the result objects are made.
    ql_buffer_lend_begin(&lend, data_in);
    ql_uint_t n = common_hal_socketpool_socket_recvfrom_into(self, static_cast<uint8_t *>(bufinfo.buf),
                                                             (uint32_t)bufinfo.len, &items[1]);
    ql_buffer_lend_end(&lend);
    items[0] = ql_obj_new_int_from_uint(n);
    return ql_obj_new_tuple(2, items);
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_recvfrom_into_obj, socketpool_socket_recvfrom_into);

size_t socketpool_recv_into_buffer(ql_obj_t buffer_in, ql_obj_t bufsize_in, ql_buffer_info_t *bufinfo,
                                   ql_buffer_lend_t *lend) {
    // The count is converted before the buffer is taken: __int__ may run
    // code that resizes or frees it.
    ql_int_t given = bufsize_in == QL_OBJ_NULL ? 0 : ql_obj_get_int(bufsize_in);
    ql_get_buffer_raise(buffer_in, bufinfo, QL_BUFFER_WRITE);
    // Testing for a positive count first keeps a negative one from turning into a huge size_t.
    // With a 100-byte buffer, 40 gives 40, 0 or -5 gives 100, and 101 raises.
    if (given > 0 && (size_t)given > bufinfo->len) {
        ql_raise_ValueError(QL_MSG(buffer_too_small_for_requested_bytes));
    }
    // Lending comes last, so none of the checks above can raise with the buffer already lent.
    ql_buffer_lend_begin(lend, buffer_in);
    return given > 0 ? (size_t)given : bufinfo->len;
}

// recv_into(buffer[, bufsize])
static ql_obj_t socketpool_socket_recv_into(size_t n_args, const ql_obj_t *args) {
    socketpool_socket_obj_t *self = get_open_socket(args[0]);
    ql_buffer_info_t bufinfo;
    ql_buffer_lend_t lend;
    // n_args counts self, so 3 means that bufsize was given; otherwise the null object stands for
    // its absence and the helper asks for the whole buffer.
    size_t len = socketpool_recv_into_buffer(args[1], n_args == 3 ? args[2] : QL_OBJ_NULL, &bufinfo, &lend);
    // An empty buffer gives 0 without asking the port, so there is no wait for data that could not
    // be stored. The lend was begun on this path too and is ended below.
    ql_uint_t n = len == 0 ? 0
                           : common_hal_socketpool_socket_recv_into(self, static_cast<uint8_t *>(bufinfo.buf),
                                                                    (uint32_t)len);
    ql_buffer_lend_end(&lend);
    return ql_obj_new_int_from_uint(n);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socketpool_socket_recv_into_obj, 2, 3, socketpool_socket_recv_into);

// Makes a single port call, so the count returned may be smaller than the buffer; sendall is the
// method that repeats until nothing is left.
static ql_obj_t socketpool_socket_send(ql_obj_t self_in, ql_obj_t buf_in) {
    socketpool_socket_obj_t *self = get_connected_socket(self_in);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(buf_in, &bufinfo, QL_BUFFER_READ);
    ql_uint_t n = common_hal_socketpool_socket_send(self, static_cast<const uint8_t *>(bufinfo.buf),
                                                    (uint32_t)bufinfo.len);
    return ql_obj_new_int_from_uint(n);
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_send_obj, socketpool_socket_send);

// Sends everything; stops early, leaving the exception to the interpreter,
// when one (Ctrl-C) becomes pending between partial sends.
static ql_obj_t socketpool_socket_sendall(ql_obj_t self_in, ql_obj_t buf_in) {
    socketpool_socket_obj_t *self = get_connected_socket(self_in);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(buf_in, &bufinfo, QL_BUFFER_READ);
    const uint8_t *buf = static_cast<const uint8_t *>(bufinfo.buf);
    size_t remaining = bufinfo.len;
    // An empty buffer skips the loop. If 1000 bytes go out as 600 and then 400, buf moves on by
    // 600, the background and interrupt steps run once, and the second pass brings remaining to 0
    // and ends without them.
    while (remaining > 0) {
        ql_uint_t n = common_hal_socketpool_socket_send(self, buf, (uint32_t)remaining);
        buf += n;
        remaining -= n;
        if (remaining > 0) {
            // Background work gets a turn between partial sends, because a slow peer can keep this
            // loop going for a long time.
            background_callback_run_all();
            if (ql_hal_is_interrupted()) {
                break;
            }
        }
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_sendall_obj, socketpool_socket_sendall);

static ql_obj_t socketpool_socket_sendto(ql_obj_t self_in, ql_obj_t data_in, ql_obj_t addr_in) {
    // Only the type is checked: the destination comes with the call, so no connection is required.
    socketpool_socket_obj_t *self = native_socket(self_in);
    socket_address addr = parse_address(addr_in);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(data_in, &bufinfo, QL_BUFFER_READ);
    ql_uint_t n = common_hal_socketpool_socket_sendto(self, addr.host, addr.hostlen, addr.port,
                                                      static_cast<const uint8_t *>(bufinfo.buf),
                                                      (uint32_t)bufinfo.len);
    return ql_obj_new_int_from_uint(n);
}
static QL_DEFINE_CONST_FUN_OBJ_3(socketpool_socket_sendto_obj, socketpool_socket_sendto);

static ql_obj_t socketpool_socket_setblocking(ql_obj_t self_in, ql_obj_t flag_in) {
    // Blocking is expressed as a timeout. A true flag sets the same value as settimeout(None), a
    // false one the same 0 milliseconds as settimeout(0).
    common_hal_socketpool_socket_settimeout(native_socket(self_in),
                                            ql_obj_is_true(flag_in) ? SOCKETPOOL_NO_TIMEOUT : 0);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_setblocking_obj, socketpool_socket_setblocking);

// setsockopt(level, optname, value): an integer value (bool included) goes
// as a 4-byte native integer, anything else as its buffer's bytes.
static ql_obj_t socketpool_socket_setsockopt(size_t n_args, const ql_obj_t *args) {
    socketpool_socket_obj_t *self = native_socket(args[0]);
    ql_int_t level = ql_obj_get_int(args[1]);
    ql_int_t optname = ql_obj_get_int(args[2]);
    ql_obj_t value_in = args[3];
    // Declared outside the branches because value may still point to it when the port is called
    // below.
    int32_t int_value;
    const void *value;
    size_t optlen;
    // True and False are listed separately because they are objects of their own and not of the
    // int type. A value that matches none of these tests must offer the buffer protocol, or the
    // buffer request raises.
    if (ql_obj_is_small_int(value_in) || ql_obj_is_type(value_in, &ql_type_int) || value_in == ql_const_true ||
        value_in == ql_const_false) {
        // Integers wider than 32 bits are cut and not refused, so 0xFFFFFFFF is passed as -1.
        int_value = value_in == ql_const_true ? 1 : value_in == ql_const_false ? 0 : (int32_t)ql_obj_get_int_truncated(value_in);
        value = &int_value;
        optlen = sizeof(int_value);
    } else {
        ql_buffer_info_t bufinfo;
        ql_get_buffer_raise(value_in, &bufinfo, QL_BUFFER_READ);
        value = bufinfo.buf;
        optlen = bufinfo.len;
    }
    int err = common_hal_socketpool_socket_setsockopt(self, level, optname, value, optlen);
    // The port answers a negative errno and OSError wants a positive one, so -22 is raised as 22.
    if (err < 0) {
        ql_raise_OSError(-err);
    }
    return ql_const_none;
}
// The count includes self. Minimum and maximum are both 4, so args[0] to args[3] are present
// whenever the function runs.
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(socketpool_socket_setsockopt_obj, 4, 4, socketpool_socket_setsockopt);

// settimeout(None | seconds): milliseconds in single precision, truncated;
// a negative value wraps as an unsigned count.  NaN and the infinities have
// no count of milliseconds: ValueError.
static ql_obj_t socketpool_socket_settimeout(ql_obj_t self_in, ql_obj_t timeout_in) {
    uint32_t timeout_ms = SOCKETPOOL_NO_TIMEOUT;
    if (timeout_in != ql_const_none) {
        ql_float_t ms = ql_obj_get_float(timeout_in) * 1000.0f;
        // The test follows the multiplication, so a finite number of seconds that overflows when
        // scaled, such as 1e36 in single precision, is refused too.
        if (!std::isfinite(ms)) {
            ql_raise_ValueError_varg(QL_MSG(invalid_argument), QL_QSTR_timeout);
        }
        // Converting a float outside the range of int64_t is undefined in C++. The clamp to 9.0e15
        // either way stays well inside that range, whose limit is about 9.2e18.
        ms = std::fmax(std::fmin(ms, 9.0e15f), -9.0e15f);
        // The step through int64_t gives negative values a defined result, which a direct cast to
        // uint32_t would not. 1.5 seconds gives 1500, and -1 second gives -1000, which wraps to
        // 4294966296.
        timeout_ms = (uint32_t)(int64_t)ms;
    }
    common_hal_socketpool_socket_settimeout(native_socket(self_in), timeout_ms);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(socketpool_socket_settimeout_obj, socketpool_socket_settimeout);

static ql_obj_t socketpool_socket_get_type(socketpool_socket_obj_t *self) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_socketpool_socket_get_type(self));
}
BK_GET(socketpool_socket_type_obj, socketpool_socket_get_type);

static const ql_rom_map_elem_t socketpool_socket_locals_dict_table[] = {
    BK_CLOSE_ROWS(socketpool_socket),
    {QL_ROM_QSTR(QL_QSTR_accept), QL_ROM_PTR(&socketpool_socket_accept_obj)},
    {QL_ROM_QSTR(QL_QSTR_bind), QL_ROM_PTR(&socketpool_socket_bind_obj)},
    {QL_ROM_QSTR(QL_QSTR_close), QL_ROM_PTR(&socketpool_socket_close_obj)},
    {QL_ROM_QSTR(QL_QSTR_connect), QL_ROM_PTR(&socketpool_socket_connect_obj)},
    {QL_ROM_QSTR(QL_QSTR_listen), QL_ROM_PTR(&socketpool_socket_listen_obj)},
    {QL_ROM_QSTR(QL_QSTR_recvfrom_into), QL_ROM_PTR(&socketpool_socket_recvfrom_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_recv_into), QL_ROM_PTR(&socketpool_socket_recv_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_sendall), QL_ROM_PTR(&socketpool_socket_sendall_obj)},
    {QL_ROM_QSTR(QL_QSTR_send), QL_ROM_PTR(&socketpool_socket_send_obj)},
    {QL_ROM_QSTR(QL_QSTR_sendto), QL_ROM_PTR(&socketpool_socket_sendto_obj)},
    {QL_ROM_QSTR(QL_QSTR_setblocking), QL_ROM_PTR(&socketpool_socket_setblocking_obj)},
    {QL_ROM_QSTR(QL_QSTR_setsockopt), QL_ROM_PTR(&socketpool_socket_setsockopt_obj)},
    {QL_ROM_QSTR(QL_QSTR_settimeout), QL_ROM_PTR(&socketpool_socket_settimeout_obj)},
    {QL_ROM_QSTR(QL_QSTR_type), QL_ROM_PTR(&socketpool_socket_type_obj)},
};
static QL_DEFINE_CONST_DICT(socketpool_socket_locals_dict, socketpool_socket_locals_dict_table);

// ---------------------------------------------------------------- stream protocol

static ql_uint_t socket_read(ql_obj_t self_in, void *buf, ql_uint_t size, int *errcode) {
    // The three arguments select the port's function and not the two-argument method of the same
    // name above. It reports failure as a negative errno, which is moved to errcode with its sign
    // flipped, so the stream layer decides what to do with it.
    int ret = socketpool_socket_recv_into(native_socket(self_in), static_cast<uint8_t *>(buf), size);
    if (ret < 0) {
        *errcode = -ret;
        return QL_STREAM_ERROR;
    }
    return (ql_uint_t)ret;
}

static ql_uint_t socket_write(ql_obj_t self_in, const void *buf, ql_uint_t size, int *errcode) {
    // Works like socket_read: the three-argument port function is chosen by its parameters, and a
    // negative result becomes an error code.
    int ret = socketpool_socket_send(native_socket(self_in), static_cast<const uint8_t *>(buf), size);
    if (ret < 0) {
        *errcode = -ret;
        return QL_STREAM_ERROR;
    }
    return (ql_uint_t)ret;
}

static ql_uint_t socket_ioctl(ql_obj_t self_in, ql_uint_t request, uintptr_t arg, int *errcode) {
    socketpool_socket_obj_t *self = native_socket(self_in);
    // Poll is the only request served; a stream flush or close request, for example, gets EINVAL.
    if (request != QL_STREAM_POLL) {
        *errcode = EINVAL;
        return QL_STREAM_ERROR;
    }
    // A direction is looked at only when arg asks for it, so the answer is a subset of the
    // request. Asking for both on a socket that has data but cannot take more output gives just
    // the read bit.
    ql_uint_t ret = 0;
    if ((arg & QL_STREAM_POLL_RD) && common_hal_socketpool_readable(self)) {
        ret |= QL_STREAM_POLL_RD;
    }
    if ((arg & QL_STREAM_POLL_WR) && common_hal_socketpool_writable(self)) {
        ret |= QL_STREAM_POLL_WR;
    }
    return ret;
}

// The members are set by position, so the three functions must keep their places; the zeros leave
// the remaining members empty.
static const ql_stream_p_t socket_stream_p = {0, socket_read, socket_write, socket_ioctl, 0, 0, 0, 0};

// The method table holds a getter for type beside the plain functions, which is why this type
// carries the accessor flag.
QL_DEFINE_CONST_OBJ_TYPE(socketpool_socket_type, QL_QSTR_Socket, QL_TYPE_FLAG_ACCESSOR_MEMBERS, protocol,
                         &socket_stream_p, locals_dict, &socketpool_socket_locals_dict);
