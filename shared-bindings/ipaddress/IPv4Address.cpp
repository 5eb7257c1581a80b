// ipaddress.IPv4Address(address): from an integer (first octet in the least
// significant byte), a dotted-decimal str, or a buffer of four bytes.
#include "shared-bindings/ipaddress/IPv4Address.h"

#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/ipaddress/__init__.h"

// Gives programs an immutable IPv4 address held as a four-byte bytes object. The constructor sorts
// its argument into integer, string or buffer; the first two become a 32-bit value with the first
// octet lowest, while a buffer is copied as it stands. Printing, equality, hashing and the packed
// property then work from those same packed bytes, so the four agree with one another.
static ipaddress_ipv4address_obj_t *native_address(ql_obj_t self_in) {
    return bk_checked<ipaddress_ipv4address_obj_t>(self_in);
}

static ql_obj_t ipaddress_ipv4address_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                               const ql_obj_t *all_args) {
    enum { ARG_address };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_address, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t address = args[ARG_address].u_obj;
    ql_int_t value;
    // Floats are kept out before the conversion is tried, so 1.0 does not become an address. The
    // cast keeps the low 32 bits: 0x0100007F holds the bytes 7F 00 00 01 from the lowest up and
    // prints as 127.0.0.1.
    if (!ql_obj_is_float(address) && ql_obj_get_int_maybe(address, &value)) {
        return common_hal_ipaddress_new_ipv4address((uint32_t)value);
    }
    // Strings are settled before the buffer test: text that does not parse raises here and never
    // goes on to be judged as raw bytes.
    if (ql_obj_is_exact_str(address)) {
        size_t len;
        const char *text = ql_obj_str_get_data(address, &len);
        uint32_t ip;
        if (!ipaddress_parse_ipv4address(text, len, &ip)) {
            ql_raise_ValueError(QL_MSG(not_a_valid_ip_string));
        }
        return common_hal_ipaddress_new_ipv4address(ip);
    }
    ql_buffer_info_t bufinfo;
    if (!ql_get_buffer(address, &bufinfo, QL_BUFFER_READ)) {
        ql_raise_ValueError_varg(QL_MSG(invalid_argument), (qstr)QL_QSTR_address);
    }
    // The length must be exactly four, so a sixteen-byte buffer is refused as well as a short one.
    if (bufinfo.len != 4) {
        ql_raise_ValueError_varg(QL_MSG(address_must_be_n_bytes_long), 4);
    }
    // The object is allocated after the checks, so a refused argument leaves nothing half built.
    ipaddress_ipv4address_obj_t *self = ql_obj_malloc<ipaddress_ipv4address_obj_t>(type);
    common_hal_ipaddress_ipv4address_construct(self, static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t ipaddress_ipv4address_get_packed(ql_obj_t self_in) {
    return common_hal_ipaddress_ipv4address_get_packed(native_address(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(ipaddress_ipv4address_get_packed_obj, ipaddress_ipv4address_get_packed);

// Only the getter slot is filled, the other two hold None, which makes packed read-only.
static const ql_obj_property_t ipaddress_ipv4address_packed_obj = {
    {&ql_type_property},
    {QL_OBJ_FROM_PTR(&ipaddress_ipv4address_get_packed_obj), ql_const_none, ql_const_none}};

static void ipaddress_ipv4address_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    size_t len;
    const uint8_t *octets = reinterpret_cast<const uint8_t *>(
        ql_obj_str_get_data(common_hal_ipaddress_ipv4address_get_packed(native_address(self_in)), &len));
    // The octets are stored first to last, so they print in order without byte swapping. The kind
    // argument is not looked at, so str and repr give the same text.
    ql_printf(print, "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

// Equal only to an address of exactly this type with the same octets.
static ql_obj_t ipaddress_ipv4address_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    if (op != QL_BINARY_OP_EQUAL) {
        return QL_OBJ_NULL;
    }
    if (!ql_obj_is_type(rhs_in, &ipaddress_ipv4address_type)) {
        return ql_const_false;
    }
    return ql_obj_new_bool(ql_obj_equal(common_hal_ipaddress_ipv4address_get_packed(native_address(lhs_in)),
                                        common_hal_ipaddress_ipv4address_get_packed(native_address(rhs_in))));
}

static ql_obj_t ipaddress_ipv4address_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    if (op != QL_UNARY_OP_HASH) {
        return QL_OBJ_NULL;
    }
    // The hash comes from the same bytes that equality compares, so equal addresses hash alike and
    // work as dict keys. A change to one must be made to the other.
    return ql_unary_op(QL_UNARY_OP_HASH, common_hal_ipaddress_ipv4address_get_packed(native_address(self_in)));
}

static const ql_rom_map_elem_t ipaddress_ipv4address_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_packed), QL_ROM_PTR(&ipaddress_ipv4address_packed_obj)},
};
static QL_DEFINE_CONST_DICT(ipaddress_ipv4address_locals_dict, ipaddress_ipv4address_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ipaddress_ipv4address_type, QL_QSTR_Address,
                         QL_TYPE_FLAG_ACCESSOR_MEMBERS | QL_TYPE_FLAG_EQ_ANY_TYPE, make_new,
                         ipaddress_ipv4address_make_new, print, ipaddress_ipv4address_print, unary_op,
                         ipaddress_ipv4address_unary_op, binary_op, ipaddress_ipv4address_binary_op, locals_dict,
                         &ipaddress_ipv4address_locals_dict);
