// socketpool.SocketPool: makes sockets and resolves names over one network
// interface; its class table holds the module's constants and gaierror.
#include "shared-bindings/socketpool/SocketPool.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/socketpool/Socket.h"

// Creates pools over a network interface and, from a pool, sockets and name lookups; arguments are
// checked here and the network work goes to common_hal_ calls. The gaierror type derives from
// OSError and reuses the stock exception constructor, printer and attribute hook, so code that
// catches OSError catches it as well. One port check serves both the lookups here and the address
// parsing of the socket binding. The class table makes the constants and gaierror reachable
// through SocketPool itself, without a module-level name.
QL_DEFINE_CONST_OBJ_TYPE(socketpool_gaierror_type, QL_QSTR_gaierror, QL_TYPE_FLAG_NONE, make_new,
                         ql_obj_exception_make_new, print, ql_obj_exception_print, attr, ql_obj_exception_attr,
                         parent, &ql_type_OSError);

// Raises an exception with two arguments, the error number and a readable text, in the way OSError
// carries errno and message. It does not return, so callers need no code path after it.
void common_hal_socketpool_socketpool_raise_gaierror(int err) {
    vstr_t vstr;
    ql_print_t print;
    // 64 is only the starting size; the vstr grows if the translated message is longer.
    vstr_init_print(&vstr, 64, &print);
    // One code has wording of its own; the others are reported as a getaddrinfo failure together
    // with their number.
    if (err == SOCKETPOOL_EAI_NONAME) {
        ql_cprintf(&print, QL_MSG(name_or_service_not_known));
    } else {
        ql_cprintf(&print, QL_MSG(q_failure_d), (qstr)QL_QSTR_getaddrinfo, err);
    }
    ql_obj_t args[2] = {ql_obj_new_int(err), ql_obj_new_str_from_vstr(&vstr)};
    nlr_raise(ql_obj_new_exception_args(&socketpool_gaierror_type, 2, args));
}

static ql_obj_t socketpool_socketpool_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                               const ql_obj_t *args) {
    // Exactly one positional argument and no keywords are accepted, so args[0] is present when it
    // is read below.
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    socketpool_socketpool_obj_t *self = ql_obj_malloc_with_finaliser<socketpool_socketpool_obj_t>(type);
    common_hal_socketpool_socketpool_construct(self, args[0]);
    return QL_OBJ_FROM_PTR(self);
}

// socket(family=AF_INET, type=SOCK_STREAM, proto=IPPROTO_IP)
static ql_obj_t socketpool_socketpool_socket(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_family, ARG_type, ARG_proto };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_family, QL_ARG_INT, {.u_int = SOCKETPOOL_AF_INET}},
        {QL_QSTR_type, QL_ARG_INT, {.u_int = SOCKETPOOL_SOCK_STREAM}},
        {QL_QSTR_proto, QL_ARG_INT, {.u_int = SOCKETPOOL_IPPROTO_IP}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // self is pos_args[0] and has no row in allowed_args, so parsing starts one argument later.
    // The function object demands at least one argument, which keeps n_args - 1 from wrapping
    // below zero.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    socketpool_socketpool_obj_t *self = bk_checked<socketpool_socketpool_obj_t>(pos_args[0]);
    // The three numbers are passed on as given; no combination is refused at this level.
    return QL_OBJ_FROM_PTR(
        common_hal_socketpool_socket(self, args[ARG_family].u_int, args[ARG_type].u_int, args[ARG_proto].u_int));
}
static QL_DEFINE_CONST_FUN_OBJ_KW(socketpool_socketpool_socket_obj, 1, socketpool_socketpool_socket);

// Takes the full-width integer so that the range is judged before narrowing: 65536 would become 0
// as a uint16_t, but here it raises.
uint16_t socketpool_validate_port(ql_int_t port) {
    // The check below bounds only the upper end, so negative values must be caught first; -1 would
    // otherwise pass it and narrow to 65535.
    if (port < 0) {
        ql_raise_ValueError(QL_MSG(port_must_be_non_negative));
    }
    return (uint16_t)ql_arg_validate_int_max(port, 65535, QL_QSTR_port);
}

// getaddrinfo(host, port, family=0, type=0, proto=0, flags=0)
static ql_obj_t socketpool_socketpool_getaddrinfo(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_host, ARG_port, ARG_family, ARG_type, ARG_proto, ARG_flags };
    // The optional values default to 0, which by getaddrinfo convention asks for no particular
    // family, type or protocol and sets no flags. socket() fills in concrete defaults instead,
    // since it has to create something definite.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_host, QL_ARG_OBJ | QL_ARG_REQUIRED, {}}, {QL_QSTR_port, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_family, QL_ARG_INT, {.u_int = 0}},         {QL_QSTR_type, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_proto, QL_ARG_INT, {.u_int = 0}},          {QL_QSTR_flags, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    socketpool_socketpool_obj_t *self = bk_checked<socketpool_socketpool_obj_t>(pos_args[0]);
    ql_obj_t host = args[ARG_host].u_obj;
    // Only an exact str passes. Bytes are refused here, although the address parser of the socket
    // methods accepts them, and so is None. The conversion error is raised at this point, so the
    // text lookup below receives a str.
    if (!ql_obj_is_exact_str(host)) {
        bad_implicit_conversion(host);
    }
    uint16_t port = socketpool_validate_port(args[ARG_port].u_int);
    return common_hal_socketpool_getaddrinfo_raise(self, ql_obj_str_get_cstr(host), port,
                                                   args[ARG_family].u_int, args[ARG_type].u_int,
                                                   args[ARG_proto].u_int, args[ARG_flags].u_int);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(socketpool_socketpool_getaddrinfo_obj, 1, socketpool_socketpool_getaddrinfo);

// The numbers come from the same SOCKETPOOL_ constants as the defaults of socket(), so passing
// SocketPool.AF_INET is the same as leaving family out.
static const ql_rom_map_elem_t socketpool_socketpool_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_socket), QL_ROM_PTR(&socketpool_socketpool_socket_obj)},
    {QL_ROM_QSTR(QL_QSTR_getaddrinfo), QL_ROM_PTR(&socketpool_socketpool_getaddrinfo_obj)},
    {QL_ROM_QSTR(QL_QSTR_gaierror), QL_ROM_PTR(&socketpool_gaierror_type)},
    {QL_ROM_QSTR(QL_QSTR_AF_INET), QL_ROM_INT(SOCKETPOOL_AF_INET)},
    {QL_ROM_QSTR(QL_QSTR_AF_INET6), QL_ROM_INT(SOCKETPOOL_AF_INET6)},
    {QL_ROM_QSTR(QL_QSTR_SOCK_STREAM), QL_ROM_INT(SOCKETPOOL_SOCK_STREAM)},
    {QL_ROM_QSTR(QL_QSTR_SOCK_DGRAM), QL_ROM_INT(SOCKETPOOL_SOCK_DGRAM)},
    {QL_ROM_QSTR(QL_QSTR_SOCK_RAW), QL_ROM_INT(SOCKETPOOL_SOCK_RAW)},
    {QL_ROM_QSTR(QL_QSTR_SOL_SOCKET), QL_ROM_INT(SOCKETPOOL_SOL_SOCKET)},
    {QL_ROM_QSTR(QL_QSTR_SO_REUSEADDR), QL_ROM_INT(SOCKETPOOL_SO_REUSEADDR)},
    {QL_ROM_QSTR(QL_QSTR_TCP_NODELAY), QL_ROM_INT(SOCKETPOOL_TCP_NODELAY)},
    {QL_ROM_QSTR(QL_QSTR_IPPROTO_IP), QL_ROM_INT(SOCKETPOOL_IPPROTO_IP)},
    {QL_ROM_QSTR(QL_QSTR_IPPROTO_ICMP), QL_ROM_INT(SOCKETPOOL_IPPROTO_ICMP)},
    {QL_ROM_QSTR(QL_QSTR_IPPROTO_TCP), QL_ROM_INT(SOCKETPOOL_IPPROTO_TCP)},
    {QL_ROM_QSTR(QL_QSTR_IPPROTO_UDP), QL_ROM_INT(SOCKETPOOL_IPPROTO_UDP)},
    {QL_ROM_QSTR(QL_QSTR_IPPROTO_IPV6), QL_ROM_INT(SOCKETPOOL_IPPROTO_IPV6)},
    {QL_ROM_QSTR(QL_QSTR_IPPROTO_RAW), QL_ROM_INT(SOCKETPOOL_IPPROTO_RAW)},
    {QL_ROM_QSTR(QL_QSTR_IP_MULTICAST_TTL), QL_ROM_INT(SOCKETPOOL_IP_MULTICAST_TTL)},
    {QL_ROM_QSTR(QL_QSTR_EAI_NONAME), QL_ROM_INT(SOCKETPOOL_EAI_NONAME)},
};
static QL_DEFINE_CONST_DICT(socketpool_socketpool_locals_dict, socketpool_socketpool_locals_dict_table);

// This table holds functions, a type and integers but no getters, so the type needs no accessor
// flag, unlike Socket.
QL_DEFINE_CONST_OBJ_TYPE(socketpool_socketpool_type, QL_QSTR_SocketPool, QL_TYPE_FLAG_NONE, make_new,
                         socketpool_socketpool_make_new, locals_dict, &socketpool_socketpool_locals_dict);
