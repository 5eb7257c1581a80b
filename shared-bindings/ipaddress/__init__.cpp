// The ipaddress module: IPv4 addresses.
#include "shared-bindings/ipaddress/__init__.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/ipaddress/IPv4Address.h"
#include "shared-bindings/util/kit.h"

// ip_address(obj): an integer or a dotted-decimal str.
static ql_obj_t ipaddress_ip_address(ql_obj_t ip_in) {
    ql_int_t value;
    // A float is turned away even when its value is whole. For an int the lowest byte is the first
    // octet: 0x0101A8C0 holds C0 A8 01 01 and gives 192.168.1.1.
    if (!ql_obj_is_float(ip_in) && ql_obj_get_int_maybe(ip_in, &value)) {
        return common_hal_ipaddress_new_ipv4address((uint32_t)value);
    }
    if (ql_obj_is_exact_str(ip_in)) {
        size_t len;
        const char *text = ql_obj_str_get_data(ip_in, &len);
        uint32_t ip;
        if (!ipaddress_parse_ipv4address(text, len, &ip)) {
            ql_raise_ValueError(QL_MSG(not_a_valid_ip_string));
        }
        return common_hal_ipaddress_new_ipv4address(ip);
    }
    // Everything else ends here, four-byte buffers included; those are accepted by the IPv4Address
    // constructor but not by this function.
    ql_raise_ValueError(QL_MSG(only_int_or_string_supported_for_ip));
}
static QL_DEFINE_CONST_FUN_OBJ_1(ipaddress_ip_address_obj, ipaddress_ip_address);

static const ql_rom_map_elem_t ipaddress_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_ipaddress)},
    {QL_ROM_QSTR(QL_QSTR_ip_address), QL_ROM_PTR(&ipaddress_ip_address_obj)},
    {QL_ROM_QSTR(QL_QSTR_IPv4Address), QL_ROM_PTR(&ipaddress_ipv4address_type)},
};
BK_DEFINE_MODULE(ipaddress, ipaddress_globals_table);
QL_REGISTER_MODULE(QL_QSTR_ipaddress, ql_module_ipaddress);
