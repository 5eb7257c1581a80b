// Module objects, the built-in module tables and the attribute helper for
// modules with mutable attributes.
#pragma once
#include "py/obj.h"
#include "py/objfun.h"

struct ql_obj_module_t {
    ql_obj_base_t base;
    ql_ptr<ql_obj_dict_t> globals;
};

extern const ql_obj_type_t ql_type_module;
extern const ql_obj_module_t ql_module_sys;
extern const ql_obj_module_t ql_module___main__;

// The built-in module tables (fixed maps, interned name to module): the
// ordinary one, asked before the module path is searched, and the
// extensible one, asked after it.  Each program's build generates them from
// the registrations of the modules it links (tools/makemoduletable.py).
extern ql_map_t ql_builtin_module_map;
extern ql_map_t ql_builtin_extensible_module_map;

// Registers a module object in the built-in module tables; written once,
// after the object's definition.  Which table and where in it come from
// py/builtinmodules.txt.  A program whose table holds the module links its
// object by name, so a module library left out fails the link.
#define QL_REGISTER_MODULE(name, module) \
    static_assert((name) != QL_QSTRnull, "a module needs a name"); \
    extern const ql_obj_module_t module

// The builtins module's globals (the table every name lookup asks last) and
// the built-in __build_class__.
extern const ql_obj_dict_t ql_module_builtins_globals;
extern const ql_obj_fun_builtin_var_t ql_builtin___build_class___obj;

// The module registered under name in the loaded-modules dict, made and
// registered when absent.
ql_obj_t ql_obj_new_module(qstr module_name);
// A built-in module by name, or null; calls its __init__ when it has one.
ql_obj_t ql_module_get_builtin(qstr module_name, bool extensible);
// Attribute helper for mutable module attributes: keys is a zero-terminated
// array of names, values the parallel array of their values.
void ql_module_generic_attr(qstr attr, ql_obj_t *dest, const uint16_t *keys, ql_obj_t *values);
// The attribute hook of sys (mutable path).
void ql_module_sys_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest);
