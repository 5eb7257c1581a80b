// The os module's port half: random bytes from the kernel's cryptographically
// secure random source.
#include <cstdint>

#include "platform/random.h"
#include "py/obj.h"

bool common_hal_os_urandom(uint8_t *buf, ql_uint_t length) {
    return sys_csrand_get(buf, length) == 0;
}
