// RTOS errors as OSError: the port's calls answer negative host error
// numbers; each is named on the RTOS console, then raised.
#include "common-hal/zephyr_kernel/zephyr_kernel.h"

#include <cerrno>

#include "platform/kernel.h"
#include "py/runtime.h"

namespace {
struct error_name_t {
    int err;
    const char *name;
};
const error_name_t error_names[] = {
    {-EIO, "EIO"},
    {-EINVAL, "EINVAL"},
    {-ENOSYS, "ENOSYS"},
    {-EDESTADDRREQ, "EDESTADDRREQ"},
    {-EMSGSIZE, "EMSGSIZE"},
    {-EPROTONOSUPPORT, "EPROTONOSUPPORT"},
    {-ENOTSUP, "ENOTSUP"},
    {-EADDRINUSE, "EADDRINUSE"},
    {-EADDRNOTAVAIL, "EADDRNOTAVAIL"},
    {-ENETRESET, "ENETRESET"},
    {-EISCONN, "EISCONN"},
    {-ENOTCONN, "ENOTCONN"},
    {-EALREADY, "EALREADY"},
};
} // namespace

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    const char *name = nullptr;
    for (const error_name_t &row : error_names) {
        if (row.err == err) {
            name = row.name;
            break;
        }
    }
    if (name != nullptr) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    ql_raise_OSError(-err);
}
