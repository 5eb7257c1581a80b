// Dotted-decimal parsing and addresses from 32-bit values.
#include "shared-bindings/ipaddress/__init__.h"

#include <cstring>

#include "py/nlr.h"
#include "py/parsenum.h"
#include "shared-bindings/ipaddress/IPv4Address.h"

// One part through the language's integer-literal parser, so that what it
// accepts (surrounding spaces, a sign, underscores) is accepted here too.
static bool parse_octet(const char *str, size_t len, uint32_t *octet) {
    nlr_buf_t nlr;
    // A direct call of nlr_push answers 0, and an exception raised by the parser comes back here
    // with a nonzero value, so text that is no integer becomes a plain false.
    if (nlr_push(&nlr) != 0) {
        return false;
    }
    ql_obj_t value = ql_parse_num_integer(str, len, 10, nullptr);
    // The handler must be taken off before this frame returns, on the rejecting paths below as
    // well.
    nlr_pop();
    // An integer too large for a small int is refused before the macro unpacks it.
    if (!ql_obj_is_small_int(value)) {
        return false;
    }
    ql_int_t v = QL_OBJ_SMALL_INT_VALUE(value);
    if (v < 0 || v > 255) {
        return false;
    }
    *octet = (uint32_t)v;
    return true;
}

bool ipaddress_parse_ipv4address(const char *str, size_t len, uint32_t *ip_out) {
    size_t period[3];
    size_t periods = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '.') {
            // Further periods are counted but not stored, so "1.2.3.4.5" gives 4 and is refused
            // without overrunning the array.
            if (periods < 3) {
                period[periods] = i;
            }
            periods++;
        }
    }
    if (periods != 3) {
        return false;
    }
    if (ip_out != nullptr) {
        *ip_out = 0;
    }
    size_t start = 0;
    for (int part = 0; part < 4; part++) {
        size_t end = part < 3 ? period[part] : len;
        uint32_t octet;
        if (!parse_octet(str + start, end - start, &octet)) {
            return false;
        }
        if (ip_out != nullptr) {
            *ip_out |= octet << (8 * part);
        }
        start = end + 1;
    }
    return true;
}

ql_obj_t common_hal_ipaddress_new_ipv4address(uint32_t value) {
    ipaddress_ipv4address_obj_t *self = ql_obj_malloc<ipaddress_ipv4address_obj_t>(&ipaddress_ipv4address_type);
    uint8_t octets[4];
    // Copies the value in machine byte order, so on a little-endian machine the lowest byte
    // becomes the first octet, matching the parser above.
    memcpy(octets, &value, sizeof(octets));
    common_hal_ipaddress_ipv4address_construct(self, octets, sizeof(octets));
    return QL_OBJ_FROM_PTR(self);
}
