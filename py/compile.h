// The compiler: a parse tree to the raw code of a module and its module
// context (interned-string and constant tables).
#pragma once
#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"

// Compiles the tree and returns the function of the module body.  The tree
// is cleared in every case.  Raises SyntaxError (with one traceback entry of
// source_file, the line and the scope's name) for faults in the source,
// MemoryError when the heap runs out.  With is_repl, expression statements
// at module level print their value through __repl_print__.
ql_obj_t ql_compile(ql_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// The work of ql_compile: fills the pair's context (a new module context
// whose globals are the current globals) and top-level raw code.
void ql_compile_to_raw_code(ql_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                            ql_compiled_module_t *compiled_module);
