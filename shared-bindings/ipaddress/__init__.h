// The ipaddress module's helpers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Parses dotted decimal: exactly three periods and four integer literals
// from 0 to 255.  `ip_out` (may be null) gets the first octet in its least
// significant byte.
bool ipaddress_parse_ipv4address(const char *str, size_t len, uint32_t *ip_out);
// The address whose octets are the bytes of `value` in memory order.
ql_obj_t common_hal_ipaddress_new_ipv4address(uint32_t value);
