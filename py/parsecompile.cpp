// Running source text: lexer to parser to compiler to a call of the module
// function, under the given globals and locals.
#include "py/parsecompile.h"

#include "py/compile.h"
#include "py/nlr.h"
#include "py/qlstate.h"
#include "py/runtime.h"

ql_obj_t ql_parse_compile_execute(ql_lexer_t *lex, ql_parse_input_kind_t parse_input_kind, ql_obj_dict_t *globals,
                                  ql_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t ctx;
    ql_globals_locals_enter(&ctx, globals, locals);

    qstr source_name = lex->source_name;
    ql_parse_tree_t parse_tree = ql_parse(lex, parse_input_kind);
    ql_obj_t module_fun = ql_compile(&parse_tree, source_name, parse_input_kind == QL_PARSE_SINGLE_INPUT);
    ql_obj_t ret = module_fun;
    if (globals != nullptr) {
        ret = ql_call_function_0(module_fun);
    }

    nlr_pop_jump_callback(true);
    return ret;
}
