// The work of IPv4 addresses: their octets as a bytes object.
#include "shared-bindings/ipaddress/IPv4Address.h"

#include "py/objstr.h"

void common_hal_ipaddress_ipv4address_construct(ipaddress_ipv4address_obj_t *self, const uint8_t *buf, size_t len) {
    self->ip_bytes = ql_obj_new_bytes(buf, len);
}

ql_obj_t common_hal_ipaddress_ipv4address_get_packed(ipaddress_ipv4address_obj_t *self) {
    return self->ip_bytes;
}
