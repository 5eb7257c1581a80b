// The errno module: the error numbers Python code sees (the Linux values),
// the table from numbers back to their names, and the texts of error numbers
// that OSError prints.
#pragma once
#include <cstddef>
#include "py/obj.h"

struct ql_obj_module_t;

// The names the errno module lists, in its table order, with their values.
#define QL_ERRNO_NAMES(X) \
    X(EPERM, 1) X(ENOENT, 2) X(EIO, 5) X(EBADF, 9) X(EAGAIN, 11) X(ENOMEM, 12) X(EACCES, 13) X(EBUSY, 16) \
    X(EEXIST, 17) X(ENODEV, 19) X(EISDIR, 21) X(EINVAL, 22) X(ENOSPC, 28) X(EROFS, 30) X(EOPNOTSUPP, 95) \
    X(EADDRINUSE, 98) X(ECONNABORTED, 103) X(ECONNRESET, 104) X(ENOBUFS, 105) X(ENOTCONN, 107) \
    X(ETIMEDOUT, 110) X(ECONNREFUSED, 111) X(EHOSTUNREACH, 113) X(EALREADY, 114) X(EINPROGRESS, 115)

#define QL_ERRNO_ENUM_ENTRY(name, value) QL_##name = value,
enum : int {
    QL_ERRNO_NAMES(QL_ERRNO_ENUM_ENTRY)
    // Numbers the core uses that the module does not list.
    QL_EFBIG = 27,
};
#undef QL_ERRNO_ENUM_ENTRY

extern const ql_obj_module_t ql_module_errno;

// The name of an error number (a small int) as an interned string, or the
// null interned string when the module lists no such number.
qstr ql_errno_to_str(ql_obj_t errno_val);

// Text for an error number (a small int): a description of a common number
// when buf (buf_len bytes) holds it, else the number's symbolic name; null
// when there is none or errno_val is no small int.
const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t buf_len);
