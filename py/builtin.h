// Built-in functions that other parts of the core call or hand out: next,
// the import machinery, compile, eval and exec, the builtins module and help.
#pragma once
#include "py/obj.h"
#include "py/objfun.h"
#include "py/port.h"

// next(iterator): the value of __next__ on native iterators.
QL_DECLARE_CONST_FUN_OBJ_1(ql_builtin_next_obj);

// --- the import machinery ---------------------------------------------------------

// The default __import__: name, globals, locals, fromlist, level (1 to 5 of
// them); answers the module.
ql_obj_t ql_builtin___import___default(size_t n_args, const ql_obj_t *args);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin___import___obj);

// --- compile, eval and exec ---------------------------------------------------------

// A code object: a compiled module-level function not yet run.
struct ql_obj_code_t {
    ql_obj_base_t base;
    ql_obj_t module_fun;
};
extern const ql_obj_type_t ql_type_code;
// Calls fun with no arguments with globals and locals as the current dicts;
// the previous ones are back afterwards, also when an exception passes.
struct ql_obj_dict_t;
ql_obj_t ql_call_function_0_in_dicts(ql_obj_t fun, ql_obj_dict_t *globals, ql_obj_dict_t *locals);
// compile(source, filename, mode, ...) with three more ignored arguments;
// eval and exec (source or code, globals, locals).
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_compile_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_eval_obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_exec_obj);

// --- the builtins module ------------------------------------------------------------

struct ql_obj_module_t;
struct vstr_t;
extern const ql_obj_module_t ql_module_builtins;
QL_DECLARE_CONST_FUN_OBJ_VAR(ql_builtin___build_class___obj);
QL_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_help_obj);
// pow(a, b); a third argument raises NotImplementedError.
ql_obj_t ql_builtin_pow(size_t n_args, const ql_obj_t *args);

// Copies the entries of candidates whose value is not null (objects that
// the program links) to table, in order; answers how many.
size_t ql_rom_map_fill_linked(const ql_rom_map_elem_t *candidates, size_t n, ql_rom_map_elem_t *table);

// help([obj]), and the keys of every filled slot of map appended to list.
void ql_help_add_from_map(ql_obj_t list, const ql_map_t *map);
