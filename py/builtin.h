// Built-in functions that other parts of the core call or hand out.
//
// (Stand-in: the builtins module and the import machinery come with their
// own issues; this declares what the runtime already refers to.)
#pragma once
#include "py/obj.h"
#include "py/objfun.h"

// next(iterator): the value of __next__ on native iterators.
QL_DECLARE_CONST_FUN_OBJ_1(ql_builtin_next_obj);

// The default __import__: name, globals, locals, fromlist, level (1 to 5 of
// them); answers the module.
ql_obj_t ql_builtin___import___default(size_t n_args, const ql_obj_t *args);
