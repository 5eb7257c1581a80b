// Running source text under a chosen pair of globals and locals dicts.
#pragma once
#include "py/lexer.h"
#include "py/obj.h"
#include "py/parse.h"

// Parses and compiles the lexer's text (taking the lexer over) and runs the
// module function with globals and locals as the current dicts; with null
// globals answers the compiled function unrun.  The previous globals and
// locals are back in place afterwards, also when an exception passes.
ql_obj_t ql_parse_compile_execute(ql_lexer_t *lex, ql_parse_input_kind_t parse_input_kind, ql_obj_dict_t *globals,
                                  ql_obj_dict_t *locals);
