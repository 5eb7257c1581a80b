// Built-in function objects: the call slots that check a call's shape against
// a function's fixed count or packed signature and hand the arguments to its
// native code.
#include "py/objfun.h"

#include <cassert>

#include "py/runtime.h"

// A call arrives as one array, positional arguments first and then name and value pairs, and is
// passed to a C++ function pointer whose type was erased in the object. The object's type is the
// only record of a fixed function's argument count, so it must agree with the stored pointer.
// Variable functions carry a signature that also selects the pointer type. In each slot the shape
// check comes before the arguments are used.
static ql_obj_t fun_builtin_0_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    assert(ql_obj_is_type(self_in, &ql_type_fun_builtin_0));
    ql_obj_fun_builtin_fixed_t *self = ql_obj_to_ptr<ql_obj_fun_builtin_fixed_t>(self_in);
    ql_arg_check_num_sig(n_args, n_kw, ql_fun_sig(0, 0, false));
    return ((ql_fun_0_t)self->fun.get())();
}

static ql_obj_t fun_builtin_1_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    assert(ql_obj_is_type(self_in, &ql_type_fun_builtin_1));
    ql_obj_fun_builtin_fixed_t *self = ql_obj_to_ptr<ql_obj_fun_builtin_fixed_t>(self_in);
    // args[0] may be read only once the check has passed, since a call without arguments supplies
    // no such element.
    ql_arg_check_num_sig(n_args, n_kw, ql_fun_sig(1, 1, false));
    return ((ql_fun_1_t)self->fun.get())(args[0]);
}

static ql_obj_t fun_builtin_2_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    assert(ql_obj_is_type(self_in, &ql_type_fun_builtin_2));
    ql_obj_fun_builtin_fixed_t *self = ql_obj_to_ptr<ql_obj_fun_builtin_fixed_t>(self_in);
    ql_arg_check_num_sig(n_args, n_kw, ql_fun_sig(2, 2, false));
    return ((ql_fun_2_t)self->fun.get())(args[0], args[1]);
}

static ql_obj_t fun_builtin_3_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    assert(ql_obj_is_type(self_in, &ql_type_fun_builtin_3));
    ql_obj_fun_builtin_fixed_t *self = ql_obj_to_ptr<ql_obj_fun_builtin_fixed_t>(self_in);
    ql_arg_check_num_sig(n_args, n_kw, ql_fun_sig(3, 3, false));
    return ((ql_fun_3_t)self->fun.get())(args[0], args[1], args[2]);
}

// Keywords reach the function as a fixed map over the caller's own name and
// value pairs, without copying.
static ql_obj_t fun_builtin_var_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    assert(ql_obj_is_type(self_in, &ql_type_fun_builtin_var));
    ql_obj_fun_builtin_var_t *self = ql_obj_to_ptr<ql_obj_fun_builtin_var_t>(self_in);
    ql_arg_check_num_sig(n_args, n_kw, self->sig);
    // Bit 0 selects the cast: ql_fun_sig(1, 2, true) is 1 << 17 | 2 << 1 | 1, or 131077, and takes
    // the keyword path.
    if (self->sig & 1) {
        ql_map_t kw_args;
        // For f(1, 2, end=3) args holds 1, 2, end, 3 with n_args 2 and n_kw 1, so the map starts
        // at index 2. The map itself is a local, so the callee must not keep its address after
        // returning.
        ql_map_init_fixed_table(&kw_args, n_kw, reinterpret_cast<const ql_rom_map_elem_t *>(args + n_args));
        return ((ql_fun_kw_t)self->fun.get())(n_args, args, &kw_args);
    }
    return ((ql_fun_var_t)self->fun.get())(n_args, args);
}

// Shared by the five types, which also share one type name.
#define FUN_FLAGS (QL_TYPE_FLAG_BIND_SELF | QL_TYPE_FLAG_NATIVE_FUN)
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_0, QL_QSTR_function, FUN_FLAGS, call, fun_builtin_0_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_1, QL_QSTR_function, FUN_FLAGS, call, fun_builtin_1_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_2, QL_QSTR_function, FUN_FLAGS, call, fun_builtin_2_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_3, QL_QSTR_function, FUN_FLAGS, call, fun_builtin_3_call);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_fun_builtin_var, QL_QSTR_function, FUN_FLAGS, call, fun_builtin_var_call);
