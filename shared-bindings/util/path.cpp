// Path existence over the os stat service.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/port.h"
#include "py/qlstate.h"
#include "shared-bindings/util/util.h"

bool path_exists(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(path);
        nlr_pop();
        return true;
    }
    // An interrupt or a reload that lands during the stat is the user's or
    // the supervisor's, not an answer about the path.
    ql_obj_t exc = nlr.ret_val;
    if (ql_obj_is_exception_instance(exc) &&
        (ql_obj_exception_match(exc, &ql_type_KeyboardInterrupt) || ql_obj_exception_match(exc, &ql_type_ReloadException))) {
        nlr_jump(exc);
    }
    return false;
}
