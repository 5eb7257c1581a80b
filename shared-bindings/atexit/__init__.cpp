// The atexit module: registering and unregistering exit callbacks.
#include "shared-bindings/atexit/__init__.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// register(func, *args, **kwargs) -> func, so that it serves as a decorator.
static ql_obj_t atexit_register(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // Raises before anything is registered, so a bad argument fails at the register call rather
    // than when the callbacks run.
    if (!ql_obj_is_callable(pos_args[0])) {
        ql_raise_TypeError_varg(QL_MSG(object_not_callable), ql_obj_get_type_str(pos_args[0]));
    }
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    // n_args counts the function too: register(f, 1, 2, k=3) arrives with n_args 3 and passes on 2
    // positional values, starting at pos_args + 1, and 1 keyword pair.
    shared_module_atexit_register(pos_args[0], n_args - 1, n_kw, pos_args + 1, kw_args);
    return pos_args[0];
}
static QL_DEFINE_CONST_FUN_OBJ_KW(atexit_register_obj, 1, atexit_register);

// Unlike register, this makes no callable check of its own; it hands the object straight on and
// returns None.
static ql_obj_t atexit_unregister(ql_obj_t func) {
    shared_module_atexit_unregister(func);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(atexit_unregister_obj, atexit_unregister);

static const ql_rom_map_elem_t ql_module_atexit_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_atexit)},
    {QL_ROM_QSTR(QL_QSTR_register), QL_ROM_PTR(&atexit_register_obj)},
    {QL_ROM_QSTR(QL_QSTR_unregister), QL_ROM_PTR(&atexit_unregister_obj)},
};
BK_DEFINE_MODULE(atexit, ql_module_atexit_globals_table);
QL_REGISTER_MODULE(QL_QSTR_atexit, ql_module_atexit);
