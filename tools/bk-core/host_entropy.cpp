// The entropy source on the core runner: the host's.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "py/obj.h"

bool common_hal_os_urandom(uint8_t *buf, ql_uint_t length) {
    ql_uint_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(buf + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += (ql_uint_t)n;
    }
    return true;
}
