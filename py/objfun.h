// Function objects: built-in functions over native code (a fixed count of 0
// to 3 arguments, or a variable count with optional keywords), bytecode
// functions, closures, bound methods and cells.  Every binding defines its
// methods as constant built-in function objects with the macros below.
#pragma once
#include "py/argcheck.h"
#include "py/obj.h"

struct ql_module_context_t;
struct ql_raw_code_t;

// Native functions that take keywords receive them as a fixed map over the
// caller's name/value pairs.
typedef ql_obj_t (*ql_fun_kw_t)(size_t n, const ql_obj_t *args, ql_map_t *kw_args);

// --- built-in functions ------------------------------------------------------------

// fun is a ql_fun_0_t .. ql_fun_3_t by the object's type.
struct ql_obj_fun_builtin_fixed_t {
    ql_obj_base_t base;
    ql_code_ref<const void *> fun;
};

// fun is a ql_fun_kw_t when bit 0 of sig (keywords allowed) is set, else a
// ql_fun_var_t.  sig packs the call shape (QL_OBJ_FUN_MAKE_SIG).
struct ql_obj_fun_builtin_var_t {
    ql_obj_base_t base;
    uint32_t sig;
    ql_code_ref<const void *> fun;
};

extern const ql_obj_type_t ql_type_fun_builtin_0;
extern const ql_obj_type_t ql_type_fun_builtin_1;
extern const ql_obj_type_t ql_type_fun_builtin_2;
extern const ql_obj_type_t ql_type_fun_builtin_3;
extern const ql_obj_type_t ql_type_fun_builtin_var;

// The largest positional count a signature holds (16 bits); the smallest
// minimum must fit 15 bits.
#define QL_OBJ_FUN_ARGS_MAX (0xffff)

// A packed signature whose counts are checked when the firmware is built: a
// count that does not fit its field is a compile error, never a silently
// different call shape.
void ql_fun_sig_count_out_of_range(void);
consteval uint32_t ql_fun_sig(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    if (n_args_min > 0x7fff || n_args_max > QL_OBJ_FUN_ARGS_MAX || n_args_min > n_args_max) {
        ql_fun_sig_count_out_of_range();
    }
    return n_args_min << 17 | n_args_max << 1 | (takes_kw ? 1 : 0);
}

#define QL_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_0}, (const void *)(ql_fun_0_t)(fun_name)}
#define QL_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_1}, (const void *)(ql_fun_1_t)(fun_name)}
#define QL_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_2}, (const void *)(ql_fun_2_t)(fun_name)}
#define QL_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ql_obj_fun_builtin_fixed_t obj_name = {{&ql_type_fun_builtin_3}, (const void *)(ql_fun_3_t)(fun_name)}
#define QL_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const ql_obj_fun_builtin_var_t obj_name = {{&ql_type_fun_builtin_var}, \
        ql_fun_sig(n_args_min, QL_OBJ_FUN_ARGS_MAX, false), (const void *)(ql_fun_var_t)(fun_name)}
#define QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const ql_obj_fun_builtin_var_t obj_name = {{&ql_type_fun_builtin_var}, \
        ql_fun_sig(n_args_min, n_args_max, false), (const void *)(ql_fun_var_t)(fun_name)}
#define QL_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const ql_obj_fun_builtin_var_t obj_name = {{&ql_type_fun_builtin_var}, \
        ql_fun_sig(n_args_min, QL_OBJ_FUN_ARGS_MAX, true), (const void *)(ql_fun_kw_t)(fun_name)}

#define QL_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const ql_obj_fun_builtin_fixed_t obj_name
#define QL_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const ql_obj_fun_builtin_fixed_t obj_name
#define QL_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const ql_obj_fun_builtin_fixed_t obj_name
#define QL_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const ql_obj_fun_builtin_fixed_t obj_name
#define QL_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const ql_obj_fun_builtin_var_t obj_name
#define QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name) extern const ql_obj_fun_builtin_var_t obj_name
#define QL_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const ql_obj_fun_builtin_var_t obj_name

// A method that answers its argument: the __enter__ of every class that is
// its own context manager.
QL_DECLARE_CONST_FUN_OBJ_1(ql_identity_obj);

// --- bytecode functions ------------------------------------------------------------

// A function made from compiled code.  extra_args holds the default values of
// the trailing positional parameters, then, when the function has
// keyword-only defaults, one word holding their dict.
struct ql_obj_fun_bc_t {
    ql_obj_base_t base;
    ql_ptr<const ql_module_context_t> context;
    ql_ptr<const ql_ptr<const ql_raw_code_t>> child_table;
    ql_ptr<const uint8_t> bytecode;
    ql_obj_t extra_args[];
};

extern const ql_obj_type_t ql_type_fun_bc;

// def_args is null or two words: a tuple of positional defaults or null, and
// a dict of keyword-only defaults or null.
ql_obj_t ql_obj_new_fun_bc(const ql_obj_t *def_args, const uint8_t *code, const ql_module_context_t *context,
                           const ql_ptr<const ql_raw_code_t> *child_table);
// The call slot of bytecode functions; the interpreter calls it directly.
ql_obj_t ql_obj_fun_bc_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
// The name of the function, from its prelude.
qstr ql_obj_fun_bc_get_name(ql_obj_t fun);
// The attr slot of bytecode functions: __name__ and __globals__ (loads only).
void ql_obj_fun_bc_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest);

// --- closures --------------------------------------------------------------------

// A function with the cells it closed over; the cells arrive as the wrapped
// function's first positional arguments.
struct ql_obj_closure_t {
    ql_obj_base_t base;
    ql_obj_t fun;
    ql_uint_t n_closed;
    ql_obj_t closed[];
};

extern const ql_obj_type_t ql_type_closure;

ql_obj_t ql_obj_new_closure(ql_obj_t fun, size_t n_closed, const ql_obj_t *closed);
void ql_obj_closure_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest);

// --- bound methods ---------------------------------------------------------------

struct ql_obj_bound_meth_t {
    ql_obj_base_t base;
    ql_obj_t meth;
    ql_obj_t self;
};

extern const ql_obj_type_t ql_type_bound_meth;

ql_obj_t ql_obj_new_bound_meth(ql_obj_t meth, ql_obj_t self);
// Calls meth with self in front of the arguments; the array is built on the
// frame stack.
ql_obj_t ql_call_method_self_n_kw(ql_obj_t meth, ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args);

// --- cells -----------------------------------------------------------------------

// A variable shared between a function and the functions nested in it; obj
// is null while the variable is unbound.  The interpreter reads and writes
// obj directly.
struct ql_obj_cell_t {
    ql_obj_base_t base;
    ql_obj_t obj;
};

extern const ql_obj_type_t ql_type_cell;

ql_obj_t ql_obj_new_cell(ql_obj_t obj);
