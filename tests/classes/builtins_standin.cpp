// A weak stand-in for the builtins module, so that the class, import and
// eval programs run on the core runner before the builtins module joins the
// core.  Its two public symbols are weak: once the real module is linked
// its definitions win and this table is not used.
#include <cstring>

#include "py/builtin.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

// __build_class__(body, name, *bases): runs the body in a fresh locals dict,
// then calls the metaclass (type, or the type of the first base).
static ql_obj_t standin_build_class(size_t n_args, const ql_obj_t *args) {
    // The class body stores its names through the thread's current locals, so the fresh dict has
    // to be in place before the call, and the caller's dict comes back before the metaclass runs.
    ql_obj_dict_t *old_locals = QL_STATE_THREAD(dict_locals);
    ql_obj_t class_locals = ql_obj_new_dict(0);
    QL_STATE_THREAD(dict_locals) = ql_obj_to_ptr<ql_obj_dict_t>(class_locals);
    // The body returns either None or a cell. A cell comes back when a method uses super() and
    // needs to reach the finished class.
    ql_obj_t cell = ql_call_function_0(args[0]);
    QL_STATE_THREAD(dict_locals) = old_locals;
    // args[0] is the body and args[1] the name, so a count above 2 means there is at least one
    // base.
    ql_obj_t meta = n_args > 2 ? QL_OBJ_FROM_PTR(ql_obj_get_type(args[2])) : QL_OBJ_FROM_PTR(&ql_type_type);
    // The metaclass gets name, bases and dict, as in type(name, bases, dict). For class A(B, C)
    // n_args is 4, so the tuple takes 2 items starting at args + 2; without bases it is empty.
    ql_obj_t meta_args[3] = {args[1], ql_obj_new_tuple(n_args - 2, args + 2), class_locals};
    ql_obj_t new_class = ql_call_function_n_kw(meta, 3, 0, meta_args);
    // The cell can be filled only now, because the class did not exist while the body ran. The
    // methods already hold this cell, so they see the class once it is stored.
    if (cell != ql_const_none) {
        ql_obj_to_ptr<ql_obj_cell_t>(cell)->obj = new_class;
    }
    return new_class;
}

// print(*objects, sep=' ', end='\n')
static ql_obj_t standin_print(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    // Both lookups only search and add nothing to kwargs. A null result means the keyword was not
    // given, and the default text is used below.
    ql_map_elem_t *sep = ql_map_lookup(kwargs, QL_OBJ_NEW_QSTR(QL_QSTR_sep), QL_MAP_LOOKUP);
    ql_map_elem_t *end = ql_map_lookup(kwargs, QL_OBJ_NEW_QSTR(QL_QSTR_end), QL_MAP_LOOKUP);
    for (size_t i = 0; i < n_args; i++) {
        // The separator goes in front of each object except the first, so none trails the last
        // one. With no objects only the end text is written.
        if (i > 0) {
            ql_obj_print_helper(&ql_sys_stdout_print, sep ? sep->value : QL_OBJ_NEW_QSTR(QL_QSTR__space_), PRINT_STR);
        }
        ql_obj_print_helper(&ql_sys_stdout_print, args[i], PRINT_STR);
    }
    ql_obj_print_helper(&ql_sys_stdout_print, end ? end->value : QL_OBJ_NEW_QSTR(QL_QSTR__0x0a_), PRINT_STR);
    return ql_const_none;
}

static ql_obj_t standin_repr(ql_obj_t o) {
    vstr_t vstr;
    ql_print_t print;
    // The printer writes into vstr, which gathers the text in memory for the string object instead
    // of sending it to stdout.
    vstr_init_print(&vstr, 16, &print);
    ql_obj_print_helper(&print, o, PRINT_REPR);
    return ql_obj_new_str_from_utf8_vstr(&vstr);
}

static ql_obj_t standin_hash(ql_obj_t o) {
    return ql_unary_op(QL_UNARY_OP_HASH, o);
}

static ql_obj_t standin_iter(ql_obj_t o) {
    return ql_getiter(o, nullptr);
}

static ql_obj_t standin_callable(ql_obj_t o) {
    return ql_obj_new_bool(ql_obj_is_callable(o));
}

static ql_obj_t standin_getattr(size_t n_args, const ql_obj_t *args) {
    ql_obj_t dest[2];
    qstr attr = ql_obj_str_get_qstr(args[1]);
    // With a default given, the protected lookup reports a missing attribute as a null dest[0],
    // and the third argument is returned instead.
    if (n_args == 2) {
        ql_load_method(args[0], attr, dest);
    } else {
        ql_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == QL_OBJ_NULL) {
            return args[2];
        }
    }
    // The lookup leaves either a plain value with a null second slot, or a function and its self.
    // The pair has to be joined into one bound method before it can be returned as a single
    // object.
    return dest[1] == QL_OBJ_NULL ? dest[0] : ql_obj_new_bound_meth(dest[0], dest[1]);
}

static ql_obj_t standin_hasattr(ql_obj_t obj, ql_obj_t name) {
    ql_obj_t dest[2];
    ql_load_method_protected(obj, ql_obj_str_get_qstr(name), dest, false);
    return ql_obj_new_bool(dest[0] != QL_OBJ_NULL);
}

static ql_obj_t standin_setattr(ql_obj_t obj, ql_obj_t name, ql_obj_t value) {
    ql_store_attr(obj, ql_obj_str_get_qstr(name), value);
    return ql_const_none;
}

static ql_obj_t standin_globals(void) {
    // The running dict itself is wrapped, not a copy, so a program that writes to the result
    // changes its own globals.
    return QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals).get());
}

static ql_obj_t standin_locals(void) {
    return QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_locals).get());
}

static QL_DEFINE_CONST_FUN_OBJ_KW(standin_print_obj, 0, standin_print);
static QL_DEFINE_CONST_FUN_OBJ_1(standin_repr_obj, standin_repr);
static QL_DEFINE_CONST_FUN_OBJ_1(standin_len_obj, ql_obj_len);
static QL_DEFINE_CONST_FUN_OBJ_1(standin_id_obj, ql_obj_id);
static QL_DEFINE_CONST_FUN_OBJ_1(standin_hash_obj, standin_hash);
static QL_DEFINE_CONST_FUN_OBJ_1(standin_iter_obj, standin_iter);
static QL_DEFINE_CONST_FUN_OBJ_1(standin_callable_obj, standin_callable);
// The bounds of 2 and 3 let standin_getattr read any count other than 2 as "a default was given".
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(standin_getattr_obj, 2, 3, standin_getattr);
static QL_DEFINE_CONST_FUN_OBJ_2(standin_hasattr_obj, standin_hasattr);
static QL_DEFINE_CONST_FUN_OBJ_3(standin_setattr_obj, standin_setattr);
static QL_DEFINE_CONST_FUN_OBJ_0(standin_globals_obj, standin_globals);
static QL_DEFINE_CONST_FUN_OBJ_0(standin_locals_obj, standin_locals);

// A const object at namespace scope has internal linkage in C++, so this earlier extern
// declaration is also what makes the symbol visible to the linker.
extern const ql_obj_fun_builtin_var_t ql_builtin___build_class___obj __attribute__((weak));
// The minimum of two arguments keeps n_args - 2 in standin_build_class from wrapping below zero.
const ql_obj_fun_builtin_var_t ql_builtin___build_class___obj = {
    {&ql_type_fun_builtin_var}, ql_fun_sig(2, QL_OBJ_FUN_ARGS_MAX, false),
    (const void *)(ql_fun_var_t)standin_build_class};

// The name is pasted into both key and value: TYPE_ENTRY(int) pairs QL_QSTR_int with ql_type_int.
// FUN_ENTRY takes the object separately because function objects have differing prefixes.
#define TYPE_ENTRY(name) {QL_ROM_QSTR(QL_QSTR_##name), QL_ROM_PTR(&ql_type_##name)}
#define FUN_ENTRY(name, obj) {QL_ROM_QSTR(QL_QSTR_##name), QL_ROM_PTR(&obj)}

static const ql_rom_map_elem_t standin_builtins_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_builtins)},
    FUN_ENTRY(__build_class__, ql_builtin___build_class___obj),
    FUN_ENTRY(__import__, ql_builtin___import___obj),
    TYPE_ENTRY(bool), TYPE_ENTRY(bytes), TYPE_ENTRY(bytearray), TYPE_ENTRY(dict), TYPE_ENTRY(float),
    TYPE_ENTRY(int), TYPE_ENTRY(list), TYPE_ENTRY(memoryview), TYPE_ENTRY(object), TYPE_ENTRY(property),
    TYPE_ENTRY(range), TYPE_ENTRY(set), TYPE_ENTRY(str), TYPE_ENTRY(super), TYPE_ENTRY(tuple), TYPE_ENTRY(type),
    TYPE_ENTRY(classmethod), TYPE_ENTRY(staticmethod),
    {QL_ROM_QSTR(QL_QSTR_NotImplemented), QL_ROM_PTR(&ql_const_notimplemented_obj)},
    FUN_ENTRY(callable, standin_callable_obj), FUN_ENTRY(compile, ql_builtin_compile_obj),
    FUN_ENTRY(eval, ql_builtin_eval_obj),
    FUN_ENTRY(exec, ql_builtin_exec_obj), FUN_ENTRY(getattr, standin_getattr_obj),
    FUN_ENTRY(globals, standin_globals_obj), FUN_ENTRY(hasattr, standin_hasattr_obj),
    FUN_ENTRY(hash, standin_hash_obj), FUN_ENTRY(id, standin_id_obj), FUN_ENTRY(isinstance, ql_builtin_isinstance_obj),
    FUN_ENTRY(issubclass, ql_builtin_issubclass_obj), FUN_ENTRY(iter, standin_iter_obj),
    FUN_ENTRY(len, standin_len_obj), FUN_ENTRY(locals, standin_locals_obj), FUN_ENTRY(next, ql_builtin_next_obj),
    FUN_ENTRY(print, standin_print_obj), FUN_ENTRY(repr, standin_repr_obj),
    FUN_ENTRY(setattr, standin_setattr_obj),
    TYPE_ENTRY(BaseException), TYPE_ENTRY(Exception), TYPE_ENTRY(AttributeError), TYPE_ENTRY(ImportError),
    TYPE_ENTRY(IndexError), TYPE_ENTRY(KeyError), TYPE_ENTRY(NameError), TYPE_ENTRY(NotImplementedError),
    TYPE_ENTRY(OSError), TYPE_ENTRY(RuntimeError), TYPE_ENTRY(StopIteration), TYPE_ENTRY(SyntaxError),
    TYPE_ENTRY(TypeError), TYPE_ENTRY(ValueError), TYPE_ENTRY(ZeroDivisionError),
};

// As above, this declaration has to come before the definition to give the dict external linkage
// and make it weak.
extern const ql_obj_dict_t ql_module_builtins_globals __attribute__((weak));
QL_DEFINE_CONST_DICT(ql_module_builtins_globals, standin_builtins_table);
