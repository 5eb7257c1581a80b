// Texts of error numbers.  (The errno module with its table of names and the
// descriptions of the common numbers come with the gc, errno and help
// modules; until then no number has a text.)
#include "py/moderrno.h"

const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t buf_len) {
    (void)errno_val;
    (void)buf;
    (void)buf_len;
    return nullptr;
}
