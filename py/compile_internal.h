// What the compiler's files share: the compiler state, the node dispatcher,
// the error path, labels, the name operations and the handlers each file
// gives the dispatch table.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/compile.h"
#include "py/emitbc.h"
#include "py/scope.h"
#include "py/translate.h"

// Argument values of the emitter's operations.
enum { BUILD_TUPLE = 0, BUILD_LIST = 1, BUILD_MAP = 2, BUILD_SET = 3, BUILD_SLICE = 4 };
enum { ACCESS_LOAD = 0, ACCESS_STORE = 1, ACCESS_DELETE = 2 };
enum { BLOCK_WITH = 0, BLOCK_EXCEPT = 1, BLOCK_FINALLY = 2 };
enum { YIELD_VALUE = 0, YIELD_FROM = 1 };
enum { IMPORT_NAME = 0, IMPORT_FROM = 1, IMPORT_STAR = 2 };
enum { ID_OP_NAME = 0, ID_OP_GLOBAL = 1 };     // kinds of the global operations
enum { ID_OP_FAST = 0, ID_OP_DEREF = 1 };      // kinds of the local operations
enum { STAR_FLAG_SINGLE = 1, STAR_FLAG_DOUBLE = 2 };

// Deepest value stack a scope may need: with at most as many locals, a
// frame's word count fits its 16-bit field.
#define COMPILE_MAX_STACK_DEPTH (0x7fff)

// No loop encloses the code being compiled.
#define LOOP_LABEL_NONE (0xffff)
// Added to the break label of a generic for loop: leaving it drops the
// iterator's four stack words.
#define LOOP_LABEL_FOR_FLAG (0x8000)

// One compilation's state, on the caller's stack.
struct compiler_t {
    uint8_t is_repl;
    uint8_t pass;      // pass_kind_t
    uint8_t have_star; // a star was seen in the parameter list being processed
    ql_obj_t compile_error;     // the first SyntaxError, or null
    size_t compile_error_line;  // its line, 0 until known
    ql_uint_t next_label;
    uint16_t num_dict_params;    // keyword-only defaults of the list being processed
    uint16_t num_default_params; // positional defaults of it
    uint16_t break_label;
    uint16_t continue_label;
    ql_uint_t cur_except_level;  // exception blocks active here
    ql_uint_t break_continue_except_level; // cur_except_level at the innermost loop
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    ql_emit_common_t emit_common;
    scope_t *scope_tail; // last scope of the list, where the next one joins
};

typedef void (*compile_function_t)(compiler_t *comp, ql_parse_node_struct_t *pns);
typedef void (*apply_list_fun_t)(compiler_t *comp, ql_parse_node_t pn);

// --- driver (compile.cpp) ---------------------------------------------------------

void compile_node(compiler_t *comp, ql_parse_node_t pn);
void compile_generic_all_nodes(compiler_t *comp, ql_parse_node_struct_t *pns);
// Records a SyntaxError unless one is already recorded, located at pn.
void compile_syntax_error(compiler_t *comp, ql_parse_node_t pn, ql_rom_error_text_t msg);
void compile_error_set_line(compiler_t *comp, ql_parse_node_t pn);
inline bool compile_has_error(const compiler_t *comp) { return comp->compile_error != QL_OBJ_NULL; }
void apply_to_single_or_list(compiler_t *comp, ql_parse_node_t pn, ql_uint_t pn_list_kind, apply_list_fun_t f);
ql_uint_t comp_next_label(compiler_t *comp);
// A new scope after the current one's, at the tail of the list.
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ql_parse_node_t pn, uint16_t emit_options);
// Checks the machine stack before descending into nested nodes.
void compile_check_depth(void);

// Names: in pass 1 record them in the current scope, later emit the
// operation their identifier kind selects.
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
void compile_declare_global_or_nonlocal(compiler_t *comp, ql_parse_node_t pn, id_info_t *id_info, bool is_global);
void compile_global_nonlocal_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_scope_func_param(compiler_t *comp, ql_parse_node_t pn);
void compile_scope_lambda_param(compiler_t *comp, ql_parse_node_t pn);

// Exception blocks (compile_flow.cpp).
void compile_increase_except_level(compiler_t *comp, ql_uint_t label, int kind);
void compile_decrease_except_level(compiler_t *comp);

// --- simple statements and targets (compile_stmt.cpp) ------------------------------

typedef enum { ASSIGN_STORE = 0, ASSIGN_AUG_LOAD = 1, ASSIGN_AUG_STORE = 2 } assign_kind_t;
void c_assign(compiler_t *comp, ql_parse_node_t pn, assign_kind_t kind);
void compile_expr_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_del_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_return_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_yield_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_raise_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_assert_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);

// --- expressions (compile_expr.cpp) -----------------------------------------------------

void c_if_cond(compiler_t *comp, ql_parse_node_t pn, bool jump_if, ql_uint_t label);
void compile_comprehension(compiler_t *comp, ql_parse_node_struct_t *pns, scope_kind_t kind);
void compile_scope_comp_iter(compiler_t *comp, ql_parse_node_struct_t *pns_comp_for, ql_parse_node_t pn_inner_expr,
                             int for_depth);
void compile_trailer_paren_helper(compiler_t *comp, ql_parse_node_t pn_arglist, bool is_method_call,
                                  int n_positional_extra);
void compile_atom_brace_helper(compiler_t *comp, ql_parse_node_struct_t *pns, bool create_map);
void compile_namedexpr_helper(compiler_t *comp, ql_parse_node_t pn_name, ql_parse_node_t pn_expr);
void compile_yield_from(compiler_t *comp);
void compile_await_object_method(compiler_t *comp, qstr method);
void compile_generic_tuple(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_namedexpr(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_test_if_expr(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_or_and_test(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_not_test_2(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_comparison(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_star_expr(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_binary_op(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_term(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_factor_2(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_power(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_atom_expr_await(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_atom_expr_normal(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_atom_paren(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_atom_bracket(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_atom_brace(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_trailer_paren(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_trailer_bracket(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_trailer_period(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_subscript(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_dictorsetmaker_item(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_yield_expr(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_const_object(compiler_t *comp, ql_parse_node_struct_t *pns);

// --- compound statements (compile_flow.cpp) ---------------------------------------------

void compile_break_cont_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_if_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_while_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_for_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_try_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_with_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_async_stmt(compiler_t *comp, ql_parse_node_struct_t *pns);

// --- definitions (compile_def.cpp) ------------------------------------------------------

void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults);
scope_t *compile_funcdef_helper(compiler_t *comp, ql_parse_node_struct_t *pns, uint16_t emit_options);
void compile_decorated(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_funcdef(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, ql_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, ql_parse_node_struct_t *pns);

// --- small helpers -------------------------------------------------------------------------

inline ql_parse_node_struct_t *pn_struct(ql_parse_node_t pn) { return QL_PARSE_NODE_STRUCT(pn); }
// A node record as a node, for the calls that take a node (an error's line).
inline ql_parse_node_t pns_as_pn(ql_parse_node_struct_t *pns) {
    return (ql_parse_node_t)reinterpret_cast<uintptr_t>(pns);
}
inline ql_uint_t pns_kind(const ql_parse_node_struct_t *pns) { return QL_PARSE_NODE_STRUCT_KIND(pns); }
inline size_t pns_num_nodes(const ql_parse_node_struct_t *pns) { return QL_PARSE_NODE_STRUCT_NUM_NODES(pns); }
inline qstr pn_id(ql_parse_node_t pn) { return (qstr)QL_PARSE_NODE_LEAF_ARG(pn); }
// The scope stored in a definition's spare node.
inline scope_t *pn_scope(ql_parse_node_t pn) {
    return reinterpret_cast<scope_t *>(static_cast<uintptr_t>(pn));
}
inline ql_parse_node_t scope_as_pn(scope_t *scope) {
    return (ql_parse_node_t)reinterpret_cast<uintptr_t>(scope);
}
