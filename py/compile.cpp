// The compiler's driver: the passes over every scope, the node dispatcher,
// the error path, labels, and the scope pass's recording of names,
// parameters and global/nonlocal declarations.
#include "py/compile.h"

#include <cassert>
#include <cstring>

#include "py/compile_internal.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// --- errors ------------------------------------------------------------------------

void compile_error_set_line(compiler_t *comp, ql_parse_node_t pn) {
    // The first line recorded stays: once the field is non-zero, later calls leave it alone. A
    // leaf or null node changes nothing here, so a caller further up the tree can still supply the
    // line of an enclosing struct node.
    if (comp->compile_error_line == 0 && QL_PARSE_NODE_IS_STRUCT(pn)) {
        comp->compile_error_line = pn_struct(pn)->source_line;
    }
}

// Keeps the first error and returns to the caller instead of raising. The caller therefore goes on
// emitting and must leave the value stack count balanced. The drivers test compile_has_error
// between steps, and ql_compile_to_raw_code raises the stored exception at its very end.
void compile_syntax_error(compiler_t *comp, ql_parse_node_t pn, ql_rom_error_text_t msg) {
    if (comp->compile_error == QL_OBJ_NULL) {
        comp->compile_error = ql_obj_new_exception_msg(&ql_type_SyntaxError, msg);
        compile_error_set_line(comp, pn);
    }
}

// --- small services --------------------------------------------------------------------

void compile_check_depth(void) {
    // The tree can nest as deeply as the heap allows (the parser does not
    // recurse); the compiler walks it recursively, so it checks its stack.
    ql_cstack_check();
}

// Numbers start again from 0 each time compile_scope begins a pass. When they run out, the result
// is 0, an ordinary label number, so the caller can carry on until the recorded error stops the
// compile. The emitter is told the highest count seen in the scope pass, so a later pass must not
// ask for more labels than that pass did.
ql_uint_t comp_next_label(compiler_t *comp) {
    // Label numbers share 16 bits with the break flag of for loops.
    if (comp->next_label >= LOOP_LABEL_FOR_FLAG) {
        compile_syntax_error(comp, QL_PARSE_NODE_NULL, QL_MSG(compile_function_too_large));
        return 0;
    }
    return comp->next_label++;
}

// Handles the three shapes a list can take in the tree: null calls f not at all, a node of the
// list kind calls it once per child in order, and anything else is a single item. The loop does
// not stop when f records an error.
void apply_to_single_or_list(compiler_t *comp, ql_parse_node_t pn, ql_uint_t pn_list_kind, apply_list_fun_t f) {
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, pn_list_kind)) {
        ql_parse_node_struct_t *pns = pn_struct(pn);
        size_t n = pns_num_nodes(pns);
        for (size_t i = 0; i < n; i++) {
            f(comp, pns->nodes[i]);
        }
    } else if (!QL_PARSE_NODE_IS_NULL(pn)) {
        f(comp, pn);
    }
}

scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ql_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    // For the module scope scope_cur is still null, so it gets no parent. Other scopes get the
    // scope being compiled at the moment they are found.
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        // Appending at the tail matters: the scope pass walks this list while it grows, so a new
        // scope is reached after the one that contains it.
        comp->scope_tail->next = scope;
    }
    comp->scope_tail = scope;
    return scope;
}

// --- names -------------------------------------------------------------------------------

enum id_op_t { ID_LOAD, ID_STORE, ID_DELETE };

// Emits the load, store or delete of a name by its identifier kind.
static void compile_id_op(compiler_t *comp, id_op_t op, qstr qst) {
    // Reached in the passes after the scope pass, which must already have entered the name here
    // and settled its kind. A handler that touches a name in a later pass but not in the scope
    // pass would trip the assertion.
    id_info_t *id = scope_find(comp->scope_cur, qst);
    assert(id != nullptr && id->kind != ID_INFO_KIND_UNDECIDED);
    emit_t *emit = comp->emit;
    id_info_kind_t id_kind = (id_info_kind_t)id->kind;
    if (comp->scope_cur->kind == SCOPE_CLASS && qst == QL_QSTR___class__ && id_kind == ID_INFO_KIND_LOCAL) {
        // The class scope's own __class__ entry gets no slot unless a method
        // captures it; the body's code reaches the name like any other.
        id_kind = ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    switch (id_kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
        case ID_INFO_KIND_GLOBAL_EXPLICIT: {
            int kind = id_kind == ID_INFO_KIND_GLOBAL_EXPLICIT ? ID_OP_GLOBAL : ID_OP_NAME;
            switch (op) {
                case ID_LOAD: ql_emit_bc_load_global(emit, qst, kind); break;
                case ID_STORE: ql_emit_bc_store_global(emit, qst, kind); break;
                case ID_DELETE: ql_emit_bc_delete_global(emit, qst, kind); break;
            }
            break;
        }
        default: {
            // Names that are shared between scopes live in cells and are read through them. In
            // "def f(): x = 1; return lambda: x", x is a cell in f and free in the lambda, so both
            // use ID_OP_DEREF, while an uncaptured local uses its slot directly.
            int kind = id_kind == ID_INFO_KIND_LOCAL ? ID_OP_FAST : ID_OP_DEREF;
            switch (op) {
                case ID_LOAD: ql_emit_bc_load_local(emit, qst, id->local_num, kind); break;
                case ID_STORE: ql_emit_bc_store_local(emit, qst, id->local_num, kind); break;
                case ID_DELETE: ql_emit_bc_delete_local(emit, qst, id->local_num, kind); break;
            }
            break;
        }
    }
}

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QL_PASS_SCOPE) {
        // The kind given applies to a name new to the scope; an existing entry keeps its own.
        // Names still implicitly global after this scope's pass are then looked up in the
        // enclosing scopes by ql_compile_to_raw_code.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        compile_id_op(comp, ID_LOAD, qst);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QL_PASS_SCOPE) {
        ql_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, ID_STORE, qst);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == QL_PASS_SCOPE) {
        // A delete is recorded exactly as a store is, so "del x" affects the scope of x in the
        // same way as an assignment to it.
        ql_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        compile_id_op(comp, ID_DELETE, qst);
    }
}

// Records one parameter of a def or lambda: its count, the star flags of the
// scope, and its entry as a local.
static void compile_scope_func_lambda_param(compiler_t *comp, ql_parse_node_t pn, ql_uint_t pn_name,
                                            ql_uint_t pn_star, ql_uint_t pn_dbl_star) {
    scope_t *scope = comp->scope_cur;
    // A double-star parameter must come last, so once its flag is set whatever parameter follows
    // is refused.
    if (scope->scope_flags & QL_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, QL_MSG(compile_bad_parameter_order));
        return;
    }
    qstr param_name = QL_QSTRnull;
    uint8_t param_flags = ID_FLAG_IS_PARAM;
    // Set for ordinary parameters, which are counted; star parameters are recorded as scope flags
    // instead. For "def f(a, b=1, *args, c, **kw)", a and b make num_pos_args 2, the star then
    // sends c to num_kwonly_args, making it 1, and args and kw set the two flags.
    bool counted = false;
    if (QL_PARSE_NODE_IS_ID(pn)) {
        param_name = pn_id(pn);
        counted = true;
    } else {
        assert(QL_PARSE_NODE_IS_STRUCT(pn));
        ql_parse_node_struct_t *pns = pn_struct(pn);
        ql_uint_t kind = pns_kind(pns);
        if (kind == pn_name) {
            param_name = pn_id(pns->nodes[0]);
            counted = true;
        } else if (kind == pn_star) {
            // Bare and named stars share this flag, so "def f(*, *args)" is refused as well as two
            // named ones.
            if (comp->have_star) {
                compile_syntax_error(comp, pn, QL_MSG(compile_bad_parameter_order));
                return;
            }
            comp->have_star = true;
            ql_parse_node_t pn_arg = pns->nodes[0];
            if (QL_PARSE_NODE_IS_NULL(pn_arg)) {
                return; // a bare star only ends the positional parameters
            }
            if (QL_PARSE_NODE_IS_ID(pn_arg)) {
                param_name = pn_id(pn_arg);
            } else {
                // An annotated *name: its tfpdef node holds the name first.
                param_name = pn_id(pn_struct(pn_arg)->nodes[0]);
            }
            scope->scope_flags |= QL_SCOPE_FLAG_VARARGS;
            param_flags |= ID_FLAG_IS_STAR_PARAM;
        } else {
            assert(kind == pn_dbl_star);
            param_name = pn_id(pns->nodes[0]);
            scope->scope_flags |= QL_SCOPE_FLAG_VARKEYWORDS;
            param_flags |= ID_FLAG_IS_DBL_STAR_PARAM;
        }
    }
    if (counted) {
        if (comp->have_star) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    }
    // A new entry comes back undecided and is made local at once, so for "def f(a, a)" the second
    // lookup finds a local and reports the duplicate. This works because parameters are recorded
    // before the body has added names of its own.
    id_info_t *id = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_UNDECIDED);
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, QL_MSG(compile_duplicate_parameter));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = param_flags;
}

void compile_scope_func_param(compiler_t *comp, ql_parse_node_t pn) {
    compile_scope_func_lambda_param(comp, pn, RULE_typedargslist_name, RULE_typedargslist_star,
                                    RULE_typedargslist_dbl_star);
}

void compile_scope_lambda_param(compiler_t *comp, ql_parse_node_t pn) {
    compile_scope_func_lambda_param(comp, pn, RULE_varargslist_name, RULE_varargslist_star,
                                    RULE_varargslist_dbl_star);
}

void compile_declare_global_or_nonlocal(compiler_t *comp, ql_parse_node_t pn, id_info_t *id_info, bool is_global) {
    if (is_global) {
        // Undecided means the declaration is the first mention of the name in this scope. An
        // explicit global is let through too, so repeating "global x" is harmless, while a
        // parameter or a name already read or assigned is refused.
        if (id_info->kind != ID_INFO_KIND_UNDECIDED && id_info->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
            compile_syntax_error(comp, pn, QL_MSG(compile_global_after_use));
            return;
        }
        id_info->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        // The entry found by scope_find_global, if there is one, becomes explicit too, so code
        // compiled later for that scope also reaches the name with ID_OP_GLOBAL.
        id_info_t *module_id = scope_find_global(comp->scope_cur, id_info->qst);
        if (module_id != nullptr) {
            module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        return;
    }
    // The name is already bound to an enclosing scope, so a repeated nonlocal has nothing left to
    // do.
    if (id_info->kind == ID_INFO_KIND_FREE) {
        return;
    }
    if (id_info->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, QL_MSG(compile_nonlocal_after_use));
        return;
    }
    // The implicit global kind serves as a probe. scope_check_to_close_over changes it when an
    // enclosing scope binds the name; if it is unchanged afterwards, no binding was found. The
    // enclosing scopes have started their scope pass earlier and, by the list order, finished it,
    // so their names are complete by now.
    id_info->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    scope_check_to_close_over(comp->scope_cur, id_info);
    if (id_info->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        compile_syntax_error(comp, pn, QL_MSG(compile_no_binding_for_nonlocal));
    }
}

void compile_global_nonlocal_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // Declarations act on the identifier table alone and emit no code, so the later passes have
    // nothing to do here.
    if (comp->pass != QL_PASS_SCOPE) {
        return;
    }
    bool is_global = pns_kind(pns) == RULE_global_stmt;
    ql_parse_node_t pn = pns_as_pn(pns);
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pn, QL_MSG(compile_nonlocal_at_module_level));
        return;
    }
    ql_parse_node_t *names;
    size_t n = ql_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &names);
    for (size_t i = 0; i < n; i++) {
        // Undecided is used just for names the scope has not seen. An earlier use keeps its kind,
        // which is how the declaration check can tell that the name came too late.
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, pn_id(names[i]), ID_INFO_KIND_UNDECIDED);
        compile_declare_global_or_nonlocal(comp, pn, id, is_global);
    }
}

// --- the dispatcher ------------------------------------------------------------------

void compile_generic_all_nodes(compiler_t *comp, ql_parse_node_struct_t *pns) {
    size_t n = pns_num_nodes(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        // Stops at the first failing child and, on the way out, offers that child's line. This
        // gives a position to errors reported without a struct node, such as running out of
        // labels, and the innermost list gets to record its line first.
        if (compile_has_error(comp)) {
            compile_error_set_line(comp, pns->nodes[i]);
            return;
        }
    }
}

// One handler per rule that reaches the compiler as a node (rules 0 to 58);
// the other rules are taken apart by the handlers of the rules containing
// them.
static const compile_function_t compile_function[] = {
    [RULE_file_input] = compile_generic_all_nodes,
    [RULE_file_input_2] = compile_generic_all_nodes,
    [RULE_decorated] = compile_decorated,
    [RULE_funcdef] = compile_funcdef,
    [RULE_simple_stmt_2] = compile_generic_all_nodes,
    [RULE_expr_stmt] = compile_expr_stmt,
    [RULE_testlist_star_expr] = compile_generic_tuple,
    [RULE_del_stmt] = compile_del_stmt,
    [RULE_pass_stmt] = compile_generic_all_nodes,
    [RULE_break_stmt] = compile_break_cont_stmt,
    [RULE_continue_stmt] = compile_break_cont_stmt,
    [RULE_return_stmt] = compile_return_stmt,
    [RULE_yield_stmt] = compile_yield_stmt,
    [RULE_raise_stmt] = compile_raise_stmt,
    [RULE_import_name] = compile_import_name,
    [RULE_import_from] = compile_import_from,
    [RULE_global_stmt] = compile_global_nonlocal_stmt,
    [RULE_nonlocal_stmt] = compile_global_nonlocal_stmt,
    [RULE_assert_stmt] = compile_assert_stmt,
    [RULE_async_stmt] = compile_async_stmt,
    [RULE_if_stmt] = compile_if_stmt,
    [RULE_while_stmt] = compile_while_stmt,
    [RULE_for_stmt] = compile_for_stmt,
    [RULE_try_stmt] = compile_try_stmt,
    [RULE_with_stmt] = compile_with_stmt,
    [RULE_suite_block_stmts] = compile_generic_all_nodes,
    [RULE_namedexpr_test] = compile_namedexpr,
    [RULE_test_if_expr] = compile_test_if_expr,
    [RULE_lambdef] = compile_lambdef,
    [RULE_lambdef_nocond] = compile_lambdef,
    [RULE_or_test] = compile_or_and_test,
    [RULE_and_test] = compile_or_and_test,
    [RULE_not_test_2] = compile_not_test_2,
    [RULE_comparison] = compile_comparison,
    [RULE_star_expr] = compile_star_expr,
    [RULE_expr] = compile_binary_op,
    [RULE_xor_expr] = compile_binary_op,
    [RULE_and_expr] = compile_binary_op,
    [RULE_shift_expr] = compile_term,
    [RULE_arith_expr] = compile_term,
    [RULE_term] = compile_term,
    [RULE_factor_2] = compile_factor_2,
    [RULE_power] = compile_power,
    [RULE_atom_expr_await] = compile_atom_expr_await,
    [RULE_atom_expr_normal] = compile_atom_expr_normal,
    [RULE_atom_paren] = compile_atom_paren,
    [RULE_atom_bracket] = compile_atom_bracket,
    [RULE_atom_brace] = compile_atom_brace,
    [RULE_trailer_paren] = compile_trailer_paren,
    [RULE_trailer_bracket] = compile_trailer_bracket,
    [RULE_trailer_period] = compile_trailer_period,
    [RULE_subscriptlist] = compile_generic_tuple,
    [RULE_subscript_2] = compile_subscript,
    [RULE_subscript_3] = compile_subscript,
    [RULE_testlist] = compile_generic_tuple,
    [RULE_dictorsetmaker_item] = compile_dictorsetmaker_item,
    [RULE_classdef] = compile_classdef,
    [RULE_yield_expr] = compile_yield_expr,
    [RULE_const_object] = compile_const_object,
};
// The table is indexed directly by rule number, so its size must follow the numbering. The check
// covers the highest index; a rule left out in the middle would be a null entry that it does not
// notice.
static_assert(sizeof(compile_function) / sizeof(compile_function[0]) == RULE_const_object + 1);

// Compiles one node in whatever pass is current. Null stands for an absent optional part and emits
// nothing, leaves become a single load, and struct nodes go to their rule's handler, which calls
// back here for its children.
void compile_node(compiler_t *comp, ql_parse_node_t pn) {
    if (QL_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    // A source's size sets how long a compile takes (every pass visits every
    // node): Ctrl-C and the board's end come in between nodes.  What the
    // compile has allocated is left to the collector.
    ql_loop_turn();
    if (comp->pass != QL_PASS_SCOPE && comp->emit->stack_size > COMPILE_MAX_STACK_DEPTH) {
        // A display of very many items: refused in the stack-size pass,
        // before the depth outgrows the frame's fields (compiling goes on to
        // the end of this pass so that the stack count stays balanced).
        compile_syntax_error(comp, pn, QL_MSG(compile_function_too_large));
    }
    // Small integers are taken out first because the switch on leaf kinds has no case for them and
    // its default expects a token.
    if (QL_PARSE_NODE_IS_SMALL_INT(pn)) {
        ql_emit_bc_load_const_small_int(comp->emit, QL_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (QL_PARSE_NODE_IS_LEAF(pn)) {
        ql_uint_t arg = QL_PARSE_NODE_LEAF_ARG(pn);
        switch (QL_PARSE_NODE_LEAF_KIND(pn)) {
            case QL_PARSE_NODE_ID:
                compile_load_id(comp, arg);
                break;
            case QL_PARSE_NODE_STRING:
                ql_emit_bc_load_const_str(comp->emit, arg);
                break;
            default:
                assert(QL_PARSE_NODE_IS_TOKEN(pn));
                // A newline token is what blank input leaves at the root. It pushes nothing, and
                // compile_scope_body then supplies None as the module's result.
                if (arg != QL_TOKEN_NEWLINE) {
                    ql_emit_bc_load_const_tok(comp->emit, arg);
                }
                break;
        }
        return;
    }
    // Leaves have returned by now; the recursion goes through struct nodes, so this is where the
    // stack has to be checked.
    compile_check_depth();
    ql_parse_node_struct_t *pns = pn_struct(pn);
    // Set before the handler runs, so that code it emits is attributed to this node until a nested
    // node sets another line.
    ql_emit_bc_set_source_line(comp->emit, pns->source_line);
    assert(pns_kind(pns) <= RULE_const_object);
    compile_function[pns_kind(pns)](comp, pns);
}

// --- one scope, one pass ------------------------------------------------------------

// An expression as the whole tree: eval input whose closing newline was not
// there to make an eval_input node (input ending in a line continuation).
// Trees of module and REPL input have a statement at the root, or a newline
// token for blank input.
static bool pn_is_bare_expression(ql_parse_node_t pn) {
    if (QL_PARSE_NODE_IS_NULL(pn)) {
        return false;
    }
    if (QL_PARSE_NODE_IS_LEAF(pn)) {
        return !QL_PARSE_NODE_IS_TOKEN_KIND(pn, QL_TOKEN_NEWLINE);
    }
    ql_uint_t kind = pns_kind(pn_struct(pn));
    // Depends on the order of the rule numbers: the expression rules lie in this range, with
    // classdef the one statement among them. Moving a rule across either end changes whether input
    // yields its value or None.
    return (kind >= RULE_namedexpr_test && kind <= RULE_const_object && kind != RULE_classdef);
}

// Every branch must leave one value on the stack, because compile_scope emits the return straight
// after this. Statements leave nothing behind, so bodies made of statements load None, while an
// eval expression or a plain lambda leaves its own value.
static void compile_scope_body(compiler_t *comp, scope_t *scope) {
    emit_t *emit = comp->emit;
    if (scope->kind == SCOPE_MODULE) {
        if (QL_PARSE_NODE_IS_STRUCT_KIND(scope->pn, RULE_eval_input)) {
            compile_node(comp, pn_struct(scope->pn)->nodes[0]);
        } else if (pn_is_bare_expression(scope->pn)) {
            compile_node(comp, scope->pn);
        } else {
            compile_node(comp, scope->pn);
            ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
        }
        return;
    }
    ql_parse_node_struct_t *pns = pn_struct(scope->pn);
    switch (scope->kind) {
        case SCOPE_FUNCTION:
            assert(pns_kind(pns) == RULE_funcdef);
            // Parameters are recorded once, ahead of the body, so that the body's uses of them
            // find local entries. have_star belongs to the whole compiler and must be cleared
            // first, or a star left over from another parameter list would make these parameters
            // keyword-only.
            if (comp->pass == QL_PASS_SCOPE) {
                comp->have_star = false;
                apply_to_single_or_list(comp, pns->nodes[1], RULE_typedargslist, compile_scope_func_param);
            }
            // The return annotation (node 2) is never compiled.
            compile_node(comp, pns->nodes[3]);
            ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
            break;

        case SCOPE_LAMBDA:
            assert((pns_kind(pns) == RULE_lambdef || pns_kind(pns) == RULE_lambdef_nocond) &&
                   pns_num_nodes(pns) == 3);
            ql_emit_bc_set_source_line(emit, pns->source_line);
            if (comp->pass == QL_PASS_SCOPE) {
                comp->have_star = false;
                apply_to_single_or_list(comp, pns->nodes[0], RULE_varargslist, compile_scope_lambda_param);
            }
            compile_node(comp, pns->nodes[1]);
            if (scope->scope_flags & QL_SCOPE_FLAG_GENERATOR) {
                // A lambda that yields returns None, not its expression.
                ql_emit_bc_pop_top(emit);
                ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
            }
            break;

        case SCOPE_CLASS: {
            assert(pns_kind(pns) == RULE_classdef);
            if (comp->pass == QL_PASS_SCOPE) {
                // Entered before the body so that a method mentioning __class__ has a binding in
                // this scope to close over.
                scope_find_or_add_id(scope, QL_QSTR___class__, ID_INFO_KIND_LOCAL);
            }
            // Runs ahead of the class body, so the body can read or replace both names. The
            // qualified name stored is the plain class name: a class B nested in A starts with
            // "B".
            compile_load_id(comp, QL_QSTR___name__);
            compile_store_id(comp, QL_QSTR___module__);
            ql_emit_bc_load_const_str(emit, pn_id(pns->nodes[0]));
            compile_store_id(comp, QL_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]);
            id_info_t *id = scope_find(scope, QL_QSTR___class__);
            assert(id != nullptr);
            // Methods get their scope pass after the class does, so the kind found here is final
            // from the stack-size pass on. Both branches push one value, which keeps the depth the
            // same either way. ID_OP_FAST reads the slot itself and so yields the cell, where
            // ID_OP_DEREF would yield its contents.
            if (id->kind == ID_INFO_KIND_LOCAL) {
                ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
            } else {
                // A method uses super(): the body returns the cell itself.
                ql_emit_bc_load_local(emit, QL_QSTR___class__, id->local_num, ID_OP_FAST);
            }
            break;
        }

        default: {
            assert(scope_is_comprehension(scope->kind));
            assert(pns_num_nodes(pns) == 2 && QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for));
            if (comp->pass == QL_PASS_SCOPE) {
                // The comprehension's one argument: the iterable (or, for a
                // generator expression, the iterator) it runs over.
                scope_find_or_add_id(scope, QL_QSTR_, ID_INFO_KIND_LOCAL);
                scope->num_pos_args = 1;
            }
            ql_emit_bc_set_source_line(emit, pns->source_line);
            // The empty container goes on the stack before the iterator, so it lies beneath it and
            // is what remains to be returned when the loop is over. A generator expression has no
            // container and loads None at the end instead.
            switch (scope->kind) {
                case SCOPE_LIST_COMP: ql_emit_bc_build(emit, 0, BUILD_LIST); break;
                case SCOPE_DICT_COMP: ql_emit_bc_build(emit, 0, BUILD_MAP); break;
                case SCOPE_SET_COMP: ql_emit_bc_build(emit, 0, BUILD_SET); break;
                default: break;
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // The argument is already an iterator: hold it in the
                // four-word iterator form.
                ql_emit_bc_load_null(emit);
                compile_load_id(comp, QL_QSTR_);
                ql_emit_bc_load_null(emit);
                ql_emit_bc_load_null(emit);
            } else {
                compile_load_id(comp, QL_QSTR_);
                ql_emit_bc_get_iter(emit, true);
            }
            compile_scope_comp_iter(comp, pn_struct(pns->nodes[1]), pns->nodes[0], 0);
            if (scope->kind == SCOPE_GEN_EXPR) {
                ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
            }
            break;
        }
    }
}

static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    // Sets up the state shared by the handlers for one walk over one scope. Since labels and
    // children are numbered afresh from 0 each time, every pass must meet them in the same order
    // for the numbers to agree between passes.
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->emit_common.pass = pass;
    if (pass == QL_PASS_CODE_SIZE) {
        // The counter still holds the number of children met in the stack-size pass of this same
        // scope. The array must therefore be allocated before the counter is reset below, and no
        // other scope may be compiled between those two passes.
        size_t n = comp->emit_common.ct_cur_child;
        comp->emit_common.children =
            n ? static_cast<ql_ptr<const ql_raw_code_t> *>(m_malloc0(m_checked_size(n, sizeof(ql_ptr<const ql_raw_code_t>))))
              : nullptr;
    }
    comp->emit_common.ct_cur_child = 0;
    ql_emit_bc_start_pass(comp->emit, pass, scope);

    if (pass == QL_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    compile_scope_body(comp, scope);

    ql_emit_bc_return_value(comp->emit);
    bool done = ql_emit_bc_end_pass(comp->emit);
    // Handlers that enter an exception block must leave it again by the end of the scope; after an
    // error they may have stopped halfway.
    assert(comp->cur_except_level == 0 || compile_has_error(comp));
    return done;
}

// --- the whole compilation ---------------------------------------------------------

static constexpr size_t kMaxIdsPerScope = COMPILE_MAX_STACK_DEPTH;

// The module's string table (16-bit numbers, rounded up to whole words)
// followed by its constant table, in one block.
static void compile_build_module_tables(compiler_t *comp, ql_module_context_t *context) {
    ql_obj_list_t *consts = &comp->emit_common.const_obj_list;
    size_t n_qstr = ql_emit_common_num_qstrs(&comp->emit_common);
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4. Three strings take 6
    // bytes, 6 + 3 = 9 becomes 8, and the constants start at offset 8; four strings take 8 bytes,
    // 8 + 3 = 11, which also becomes 8.
    size_t qstr_bytes = m_checked_size(n_qstr, sizeof(qstr_short_t), 3) & ~(size_t)3;
    size_t total = m_checked_size(consts->len, sizeof(ql_obj_t), qstr_bytes);
    uint8_t *block = static_cast<uint8_t *>(m_malloc(total));
    qstr_short_t *qstr_table = reinterpret_cast<qstr_short_t *>(block);
    ql_obj_t *obj_table = reinterpret_cast<ql_obj_t *>(block + qstr_bytes);
    ql_emit_common_write_qstr_table(&comp->emit_common, qstr_table);
    // An empty list may have no storage, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (consts->len > 0) {
        memcpy(obj_table, consts->items.get(), consts->len * sizeof(ql_obj_t));
    }
    context->constants.qstr_table = qstr_table;
    // Points into the block that starts at qstr_table, so the two tables live and die together and
    // this one cannot be freed by itself.
    context->constants.obj_table = obj_table;
}

void ql_compile_to_raw_code(ql_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                            ql_compiled_module_t *compiled_module) {
    ql_module_context_t *context = m_new<ql_module_context_t>(1);
    memset(context, 0, sizeof(*context));
    context->module.globals = QL_STATE_THREAD(dict_globals);

    compiler_t comp_state;
    compiler_t *comp = &comp_state;
    // Zero is the starting state the helpers rely on: an empty scope list, no current scope, no
    // error and no error line. The two loop labels are then set by hand because 0 is a valid label
    // number.
    memset(comp, 0, sizeof(*comp));
    comp->is_repl = is_repl;
    comp->break_label = LOOP_LABEL_NONE;
    comp->continue_label = LOOP_LABEL_NONE;

    ql_emit_common_use_qstr(&comp->emit_common, source_file); // always entry 0
    ql_obj_list_init(&comp->emit_common.const_obj_list, 0);

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, QL_EMIT_OPT_NONE);
    comp->emit = emit_bc_new(&comp->emit_common);

    // Pass 1 over every scope; scopes created on the way join the list's
    // tail and get their turn after their parent.
    ql_uint_t max_num_labels = 0;
    // A parent always comes before the scopes inside it, so its own names are complete when an
    // inner scope looks outwards. In "def f(): x = 1; def g(): return x", f has recorded x by the
    // time g's implicit global x is checked.
    for (scope_t *s = module_scope; s != nullptr && !compile_has_error(comp); s = s->next) {
        compile_scope(comp, s, QL_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; i++) {
            id_info_t *id = &s->id_info[i];
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        // One maximum serves all scopes: if three scopes use 4, 10 and 2 labels, the emitter is
        // told 10.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
        // Slot numbers and counts are 16 bits; free variables and a scope's
        // own names together must fit them.
        if (s->id_info_len > kMaxIdsPerScope) {
            compile_syntax_error(comp, s->pn, QL_MSG(compile_function_too_large));
        }
    }
    // Needs the scope pass finished everywhere, since an inner scope can still turn an outer
    // scope's local into a cell until then. It must also come before the stack-size pass, whose
    // loads and stores use the slot numbers.
    for (scope_t *s = module_scope; s != nullptr && !compile_has_error(comp); s = s->next) {
        scope_compute_things(s);
    }
    emit_bc_set_max_num_labels(comp->emit, max_num_labels);
    // Each scope goes through all its remaining passes before the next one starts, because the
    // child counter and child array in emit_common are shared by all scopes.
    for (scope_t *s = module_scope; s != nullptr && !compile_has_error(comp); s = s->next) {
        compile_scope(comp, s, QL_PASS_STACK_SIZE);
        // A frame's word count is 16 bits, and so is the deepest stack (a
        // run of values no expression node checks, such as the names of
        // one import, can pass the depth compile_node refuses).
        if (s->stack_size > COMPILE_MAX_STACK_DEPTH || (size_t)s->num_locals + s->stack_size > UINT16_MAX) {
            compile_syntax_error(comp, s->pn, QL_MSG(compile_function_too_large));
        }
        if (!compile_has_error(comp)) {
            compile_scope(comp, s, QL_PASS_CODE_SIZE);
        }
        if (!compile_has_error(comp)) {
            // Emission is repeated until ql_emit_bc_end_pass reports that it is done. Each round
            // walks the whole scope again with the counters reset by compile_scope.
            while (!compile_scope(comp, s, QL_PASS_EMIT)) {
            }
        }
    }

    if (compile_has_error(comp)) {
        // Last resort for the line: the node of the scope that was being compiled, if no closer
        // node has given one. This has to happen while the scopes and the tree still exist, as
        // must the reading of the scope's name for the traceback.
        compile_error_set_line(comp, comp->scope_cur->pn);
        ql_obj_exception_add_traceback(comp->compile_error, source_file, comp->compile_error_line,
                                       comp->scope_cur->simple_name);
    } else {
        compile_build_module_tables(comp, context);
    }
    // Comes after the tables are built, because they are written from the data in emit_common.
    ql_emit_common_free_maps(&comp->emit_common);
    compiled_module->context = context;
    // Fetched here because the module scope that holds the pointer is freed below.
    compiled_module->rc = module_scope->raw_code;

    emit_bc_free(comp->emit);
    ql_parse_tree_clear(parse_tree);
    for (scope_t *s = module_scope; s != nullptr;) {
        // Read before scope_free, since the link is part of the scope being freed.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }

    // Raised last because nlr_raise does not return: the emitter, tree and scopes are released
    // first on success and failure alike. The caller's structure has been filled in by then, but
    // after an error control does not come back to use it.
    if (compile_has_error(comp)) {
        nlr_raise(comp->compile_error);
    }
}

ql_obj_t ql_compile(ql_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    ql_compiled_module_t cm;
    ql_compile_to_raw_code(parse_tree, source_file, is_repl, &cm);
    // Reached when the compile succeeded, as errors have been raised before this. The module body
    // is wrapped in a function here but not run; that is left to the caller.
    return ql_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
}
