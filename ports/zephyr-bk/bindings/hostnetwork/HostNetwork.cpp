// hostnetwork.HostNetwork(): takes no arguments.
#include "bindings/hostnetwork/HostNetwork.h"

#include "py/argcheck.h"
#include "py/runtime.h"

// Makes the object that programs get from the class: the type's make_new slot points at the
// constructor here, which rejects any argument before it allocates, then hands the new object to
// its common-hal construct function.
static ql_obj_t hostnetwork_hostnetwork_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                 const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 0, false));
    hostnetwork_hostnetwork_obj_t *self = ql_obj_malloc<hostnetwork_hostnetwork_obj_t>(type);
    common_hal_hostnetwork_hostnetwork_construct(self);
    return QL_OBJ_FROM_PTR(self);
}

QL_DEFINE_CONST_OBJ_TYPE(hostnetwork_hostnetwork_type, QL_QSTR_HostNetwork, QL_TYPE_FLAG_NONE, make_new,
                         hostnetwork_hostnetwork_make_new);
