// ipaddress.IPv4Address (whose class is named Address): an immutable IPv4
// address over its four octets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/util/kit.h"

struct ipaddress_ipv4address_obj_t {
    ql_obj_base_t base;
    ql_obj_t ip_bytes;  // bytes of length 4, first octet first
};

extern const ql_obj_type_t ipaddress_ipv4address_type;
BK_TYPE_OF(ipaddress_ipv4address_obj_t, ipaddress_ipv4address_type);

// Wraps a copy of `len` (4) bytes.
void common_hal_ipaddress_ipv4address_construct(ipaddress_ipv4address_obj_t *self, const uint8_t *buf, size_t len);
ql_obj_t common_hal_ipaddress_ipv4address_get_packed(ipaddress_ipv4address_obj_t *self);

BK_CLASS_WITHOUT_DEINIT(ipaddress_ipv4address_obj_t);
