// Code for the simple statements (expression statements, assignments, del,
// return, raise, yield, import, assert) and for assignment targets.
#include <cassert>
#include <cstring>

#include "py/compile_internal.h"
#include "py/gc.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// --- assignment targets ------------------------------------------------------------

static void c_assign_tuple(compiler_t *comp, size_t num_tail, ql_parse_node_t *nodes);

// A target ending in a subscript or an attribute.  In the augmented modes
// the base and index are evaluated once: the load leaves them on the stack
// under the value, the store rotates them back over it.
static void c_assign_atom_expr(compiler_t *comp, ql_parse_node_struct_t *pns, assign_kind_t kind) {
    emit_t *emit = comp->emit;
    ql_parse_node_t pn_last = pns->nodes[1];
    // For a.b[i] = v the trailers node holds .b and [i]: a and .b are compiled as loads, and
    // pn_last keeps [i] for the store itself. With one trailer, as in a.b = v, nodes[1] is that
    // trailer.
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_atom_expr_trailers)) {
        ql_parse_node_struct_t *pns_trailers = pn_struct(pns->nodes[1]);
        size_t n = pns_num_nodes(pns_trailers);
        pn_last = pns_trailers->nodes[n - 1];
        if (kind != ASSIGN_AUG_STORE) {
            compile_node(comp, pns->nodes[0]);
            for (size_t i = 0; i + 1 < n; i++) {
                compile_node(comp, pns_trailers->nodes[i]);
            }
        }
    } else if (kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
    }
    assert(QL_PARSE_NODE_IS_STRUCT(pn_last));
    ql_parse_node_struct_t *pns_last = pn_struct(pn_last);
    switch (pns_kind(pns_last)) {
        case RULE_trailer_bracket:
            if (kind == ASSIGN_AUG_STORE) {
                // The stack holds base, index, result with the result on top. The rotation gives
                // result, base, index, the layout a plain store has after pushing its value, base
                // and index in that order.
                ql_emit_bc_rot_three(emit);
            } else {
                compile_node(comp, pns_last->nodes[0]);
                if (kind == ASSIGN_AUG_LOAD) {
                    // Base, index becomes base, index, base, index, and the load consumes the
                    // upper pair, leaving base, index, item for the operator and the later store.
                    ql_emit_bc_dup_top_two(emit);
                    ql_emit_bc_subscr(emit, ACCESS_LOAD);
                    return;
                }
            }
            ql_emit_bc_subscr(emit, ACCESS_STORE);
            return;
        case RULE_trailer_period: {
            assert(QL_PARSE_NODE_IS_ID(pns_last->nodes[0]));
            qstr attr = pn_id(pns_last->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                ql_emit_bc_dup_top(emit);
                ql_emit_bc_attr(emit, attr, ACCESS_LOAD);
                return;
            }
            if (kind == ASSIGN_AUG_STORE) {
                // Turns base, result into result, base, the order the attribute store takes.
                ql_emit_bc_rot_two(emit);
            }
            ql_emit_bc_attr(emit, attr, ACCESS_STORE);
            return;
        }
        default:
            compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_cant_assign));
            return;
    }
}

// The elements of a parenthesised or bracketed target list; a generator
// expression is no target.
static void c_assign_testlist_comp(compiler_t *comp, ql_parse_node_t pn) {
    ql_parse_node_struct_t *pns = pn_struct(pn);
    // A generator expression and the pair (a, b) both have two nodes here; the kind of the second
    // tells them apart.
    if (pns_num_nodes(pns) == 2 && QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for)) {
        compile_syntax_error(comp, pn, QL_MSG(compile_cant_assign));
        return;
    }
    c_assign_tuple(comp, pns_num_nodes(pns), pns->nodes);
}

// Emits the code for one target. ASSIGN_STORE consumes the value on top of the stack.
// ASSIGN_AUG_LOAD pushes the target's present value, and ASSIGN_AUG_STORE must follow with the
// same node, because it relies on the words that load left behind.
void c_assign(compiler_t *comp, ql_parse_node_t pn, assign_kind_t kind) {
    assert(!QL_PARSE_NODE_IS_NULL(pn));
    if (QL_PARSE_NODE_IS_LEAF(pn)) {
        if (QL_PARSE_NODE_IS_ID(pn)) {
            // A name leaves no base or index on the stack, so its augmented store is the same as a
            // plain one.
            if (kind == ASSIGN_AUG_LOAD) {
                compile_load_id(comp, pn_id(pn));
            } else {
                compile_store_id(comp, pn_id(pn));
            }
        } else {
            compile_syntax_error(comp, pn, QL_MSG(compile_cant_assign));
        }
        return;
    }
    // A nested target such as ((a, b), c) comes back here through c_assign_tuple, so each level
    // costs C stack; the check stands before the descent.
    compile_check_depth();
    ql_parse_node_struct_t *pns = pn_struct(pn);
    switch (pns_kind(pns)) {
        case RULE_atom_expr_normal:
            c_assign_atom_expr(comp, pns, kind);
            return;
        case RULE_testlist_star_expr:
        case RULE_exprlist:
            if (kind != ASSIGN_STORE) {
                break;
            }
            c_assign_tuple(comp, pns_num_nodes(pns), pns->nodes);
            return;
        case RULE_atom_paren:
            if (kind != ASSIGN_STORE || !QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                break; // () or an augmented tuple
            }
            c_assign_testlist_comp(comp, pns->nodes[0]);
            return;
        case RULE_atom_bracket:
            if (kind != ASSIGN_STORE) {
                break;
            }
            if (QL_PARSE_NODE_IS_NULL(pns->nodes[0])) {
                c_assign_tuple(comp, 0, nullptr); // [] = seq: seq must be empty
            } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                c_assign_testlist_comp(comp, pns->nodes[0]);
            } else {
                // [a] = seq: a single element has no list node around it, so the bracket's own
                // child array serves as a list of one.
                c_assign_tuple(comp, 1, pns->nodes);
            }
            return;
        default:
            break;
    }
    compile_syntax_error(comp, pn, QL_MSG(compile_cant_assign));
}

// Unpacks the value into the targets, one of which may be starred.
static void c_assign_tuple(compiler_t *comp, size_t num_tail, ql_parse_node_t *nodes) {
    // SIZE_MAX stands for no star. The list is scanned before anything is emitted, because the
    // star's position decides between the two unpack opcodes.
    size_t star_index = SIZE_MAX;
    for (size_t i = 0; i < num_tail; i++) {
        if (QL_PARSE_NODE_IS_STRUCT_KIND(nodes[i], RULE_star_expr)) {
            if (star_index != SIZE_MAX) {
                compile_syntax_error(comp, nodes[i], QL_MSG(compile_multiple_starred));
                return;
            }
            star_index = i;
        }
    }
    // The unpack puts num_tail words on the stack at once. An empty list comes with a null nodes
    // pointer, but 0 never exceeds the limit, so nodes[0] is not read for it.
    if (num_tail > COMPILE_MAX_STACK_DEPTH) {
        compile_syntax_error(comp, nodes[0], QL_MSG(compile_too_many_targets));
        return;
    }
    if (star_index == SIZE_MAX) {
        ql_emit_bc_unpack_sequence(comp->emit, num_tail);
    } else {
        // Both counts travel in one byte each.
        size_t num_after = num_tail - star_index - 1;
        // For a, *b, c, d the star index is 1 and num_after is 4 - 1 - 1 = 2. ql_emit_bc_unpack_ex
        // packs them as 1 | 2 << 8, so a left count of 256 would run into the right one.
        if (star_index > 0xff || num_after > 0xff) {
            compile_syntax_error(comp, nodes[star_index], QL_MSG(compile_too_many_targets));
            return;
        }
        ql_emit_bc_unpack_ex(comp->emit, star_index, num_after);
    }
    // Each store pops one word, so the first item has to lie on top for the targets to be filled
    // from left to right.
    for (size_t i = 0; i < num_tail; i++) {
        // The starred target is unwrapped here, since c_assign has no case for a star_expr and
        // would refuse it.
        if (i == star_index) {
            c_assign(comp, pn_struct(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// --- expression statements and assignments ------------------------------------------

static bool pn_is_const_statement(ql_parse_node_t pn) {
    // A literal on its own, such as a docstring, has no effect, and compile_expr_stmt emits
    // nothing for it. A name is excluded although it is a leaf, because loading an unbound name
    // raises.
    return (QL_PARSE_NODE_IS_LEAF(pn) && !QL_PARSE_NODE_IS_ID(pn)) || QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object);
}

// Two targets from two values without building a tuple: a, b = b, a.
static bool compile_swap_maybe(compiler_t *comp, ql_parse_node_t pn_target, ql_parse_node_t pn_value) {
    // False is returned only before any code is emitted, so compile_assign can still take the
    // general path.
    if (!QL_PARSE_NODE_IS_STRUCT_KIND(pn_value, RULE_testlist_star_expr) ||
        !QL_PARSE_NODE_IS_STRUCT_KIND(pn_target, RULE_testlist_star_expr)) {
        return false;
    }
    ql_parse_node_struct_t *pns_value = pn_struct(pn_value);
    ql_parse_node_struct_t *pns_target = pn_struct(pn_target);
    if (pns_num_nodes(pns_value) != 2 || pns_num_nodes(pns_target) != 2 ||
        QL_PARSE_NODE_IS_STRUCT_KIND(pns_target->nodes[0], RULE_star_expr) ||
        QL_PARSE_NODE_IS_STRUCT_KIND(pns_target->nodes[1], RULE_star_expr)) {
        return false;
    }
    compile_node(comp, pns_value->nodes[0]);
    compile_node(comp, pns_value->nodes[1]);
    // With a = 1 and b = 2, a, b = b, a pushes 2 and then 1; the swap puts 2 on top, so a takes 2
    // and b takes 1. Both values are on the stack before the first store, which therefore cannot
    // disturb the second.
    ql_emit_bc_rot_two(comp->emit);
    c_assign(comp, pns_target->nodes[0], ASSIGN_STORE);
    c_assign(comp, pns_target->nodes[1], ASSIGN_STORE);
    return true;
}

static void compile_assign(compiler_t *comp, ql_parse_node_t pn_target, ql_parse_node_t pn_value) {
    if (!compile_swap_maybe(comp, pn_target, pn_value)) {
        compile_node(comp, pn_value);
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
}

// Node 0 is the expression or the first target, and the kind of node 1 selects the statement: null
// for a bare expression, then annotation, augmented assignment or chain, and otherwise the value
// of a single assignment. The stack must end at the depth it started from.
void compile_expr_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_parse_node_t pn_target = pns->nodes[0];
    ql_parse_node_t pn_rest = pns->nodes[1];

    if (QL_PARSE_NODE_IS_NULL(pn_rest)) {
        // At module level the REPL hands the value to __repl_print__, literals included, since the
        // constant test stands in the other branch. The function is loaded first because a call
        // finds its callable beneath the arguments.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, QL_QSTR___repl_print__);
            compile_node(comp, pn_target);
            ql_emit_bc_call_function(emit, 1, 0, 0);
            ql_emit_bc_pop_top(emit);
        } else if (!pn_is_const_statement(pn_target)) {
            compile_node(comp, pn_target);
            ql_emit_bc_pop_top(emit);
        }
        return;
    }

    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_annassign)) {
        // The annotation (node 0) is never evaluated.
        ql_parse_node_struct_t *pns_ann = pn_struct(pn_rest);
        if (QL_PARSE_NODE_IS_NULL(pns_ann->nodes[1])) {
            // x: int without a value stores nothing, yet inside a function it registers x as a
            // local. For other targets and scopes nothing is registered.
            if (comp->scope_cur->kind == SCOPE_FUNCTION && QL_PARSE_NODE_IS_ID(pn_target)) {
                scope_find_or_add_id(comp->scope_cur, pn_id(pn_target), ID_INFO_KIND_LOCAL);
            }
            return;
        }
        compile_assign(comp, pn_target, pns_ann->nodes[1]);
        return;
    }

    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_expr_stmt_augassign)) {
        ql_parse_node_struct_t *pns_aug = pn_struct(pn_rest);
        assert(QL_PARSE_NODE_IS_TOKEN(pns_aug->nodes[0]));
        // Shifts the token into the operators' numbering: the |= token gives
        // QL_BINARY_OP_INPLACE_OR, and the token k places later gives the operator k places later.
        // Tokens and in-place operators must therefore be listed in the same order.
        ql_binary_op_t op = (ql_binary_op_t)(QL_PARSE_NODE_LEAF_ARG(pns_aug->nodes[0]) -
                                             ((int)QL_TOKEN_DEL_PIPE_EQUAL - (int)QL_BINARY_OP_INPLACE_OR));
        // For a[i] += v the stack goes from a, i, old to a, i, old, v and then a, i, new, which
        // the store half uses up.
        c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_aug->nodes[1]);
        ql_emit_bc_binary_op(emit, op);
        c_assign(comp, pn_target, ASSIGN_AUG_STORE);
        return;
    }

    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_expr_stmt_assign_list)) {
        // t1 = t2 = ... = value: the list holds t2 ... tn, then the value.
        ql_parse_node_struct_t *pns_list = pn_struct(pn_rest);
        size_t n = pns_num_nodes(pns_list);
        compile_node(comp, pns_list->nodes[n - 1]);
        // This copy feeds pn_target, and the word beneath it is consumed by the loop's last store,
        // so the list must hold at least one target besides the value.
        ql_emit_bc_dup_top(emit);
        c_assign(comp, pn_target, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; i++) {
            // The last target takes the original word instead of a copy. a = b = c = 5 gives the
            // list b, c, 5 with n = 3: i = 0 copies for b, and i = 1 lets c consume the value.
            if (i + 2 < n) {
                ql_emit_bc_dup_top(emit);
            }
            c_assign(comp, pns_list->nodes[i], ASSIGN_STORE);
        }
        return;
    }

    compile_assign(comp, pn_target, pn_rest);
}

// --- del ------------------------------------------------------------------------------

static void c_del_stmt(compiler_t *comp, ql_parse_node_t pn) {
    emit_t *emit = comp->emit;
    if (QL_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, pn_id(pn));
        return;
    }
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_expr_normal)) {
        ql_parse_node_struct_t *pns = pn_struct(pn);
        compile_node(comp, pns->nodes[0]);
        ql_parse_node_t pn_last = pns->nodes[1];
        // For del a.b[i] the code loads a and .b and keeps [i] as the part to delete.
        if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_last, RULE_atom_expr_trailers)) {
            ql_parse_node_struct_t *pns_trailers = pn_struct(pn_last);
            size_t n = pns_num_nodes(pns_trailers);
            for (size_t i = 0; i + 1 < n; i++) {
                compile_node(comp, pns_trailers->nodes[i]);
            }
            pn_last = pns_trailers->nodes[n - 1];
        }
        assert(QL_PARSE_NODE_IS_STRUCT(pn_last));
        ql_parse_node_struct_t *pns_last = pn_struct(pn_last);
        if (pns_kind(pns_last) == RULE_trailer_bracket) {
            compile_node(comp, pns_last->nodes[0]);
            ql_emit_bc_subscr(emit, ACCESS_DELETE);
        } else if (pns_kind(pns_last) == RULE_trailer_period) {
            assert(QL_PARSE_NODE_IS_ID(pns_last->nodes[0]));
            ql_emit_bc_attr(emit, pn_id(pns_last->nodes[0]), ACCESS_DELETE);
        } else {
            compile_syntax_error(comp, pn, QL_MSG(compile_cant_delete));
        }
        return;
    }
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        ql_parse_node_t pn_inner = pn_struct(pn)->nodes[0];
        if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_testlist_comp)) {
            ql_parse_node_struct_t *pns = pn_struct(pn_inner);
            size_t n = pns_num_nodes(pns);
            if (n == 2 && QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for)) {
                compile_syntax_error(comp, pn, QL_MSG(compile_cant_delete));
                return;
            }
            // del ((a, b), c) calls c_del_stmt again for each level of parentheses, so the depth
            // is checked before going down.
            compile_check_depth();
            for (size_t i = 0; i < n; i++) {
                c_del_stmt(comp, pns->nodes[i]);
            }
            return;
        }
    }
    compile_syntax_error(comp, pn, QL_MSG(compile_cant_delete));
}

// del a, b arrives as an exprlist and del a as the bare node; in both cases c_del_stmt sees one
// target at a time.
void compile_del_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], RULE_exprlist, c_del_stmt);
}

// --- return, yield, raise ---------------------------------------------------------------

void compile_return_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_return_outside_function));
        return;
    }
    // RETURN_VALUE takes a word from the stack, so a bare return has to push None.
    if (QL_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    ql_emit_bc_return_value(comp->emit);
}

void compile_yield_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // The yield is compiled as an expression and leaves a value behind; the statement has no use
    // for it and pops it to keep the stack level.
    compile_node(comp, pns->nodes[0]);
    ql_emit_bc_pop_top(comp->emit);
}

void compile_raise_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t pn_arg = pns->nodes[0];
    // The count passed on is the number of words pushed: 0 for a bare raise, which raises the
    // exception being handled again, 1 for raise X, and 2 with the cause on top.
    if (QL_PARSE_NODE_IS_NULL(pn_arg)) {
        ql_emit_bc_raise_varargs(comp->emit, 0);
    } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_raise_stmt_arg)) {
        // raise X from Y
        ql_parse_node_struct_t *pns_arg = pn_struct(pn_arg);
        compile_node(comp, pns_arg->nodes[0]);
        compile_node(comp, pns_arg->nodes[1]);
        ql_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, pn_arg);
        ql_emit_bc_raise_varargs(comp->emit, 1);
    }
}

// --- import -------------------------------------------------------------------------------

// Emits the import of a module node (a name, a dotted name, an "as" form or
// null for the bare package of a relative import) and answers the name to
// bind.  With "as", the attribute loads that follow make the innermost
// module the bound value.
static qstr do_import_name(compiler_t *comp, ql_parse_node_t pn) {
    emit_t *emit = comp->emit;
    bool is_as = false;
    qstr bind_name = QL_QSTRnull;
    // For import a.b as m the alias becomes the name to bind and pn goes on as the module alone,
    // so the cases below need not know about the alias.
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dotted_as_name)) {
        ql_parse_node_struct_t *pns = pn_struct(pn);
        bind_name = pn_id(pns->nodes[1]);
        is_as = true;
        pn = pns->nodes[0];
    }
    if (QL_PARSE_NODE_IS_NULL(pn)) {
        ql_emit_bc_import(emit, QL_QSTR_, IMPORT_NAME);
        return is_as ? bind_name : QL_QSTR_;
    }
    if (QL_PARSE_NODE_IS_ID(pn)) {
        ql_emit_bc_import(emit, pn_id(pn), IMPORT_NAME);
        return is_as ? bind_name : pn_id(pn);
    }
    assert(QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dotted_name));
    ql_parse_node_struct_t *pns = pn_struct(pn);
    size_t n = pns_num_nodes(pns);
    // Starts from the dots between the parts: a.bc.d needs 2 dots and 1 + 2 + 1 letters, 6 bytes.
    // No terminating zero is counted or written, since the length is passed along.
    size_t len = n - 1;
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(pn_id(pns->nodes[i]));
    }
    char *buf = static_cast<char *>(ql_pystack_alloc(len));
    char *p = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t part_len;
        const uint8_t *part = qstr_data(pn_id(pns->nodes[i]), &part_len);
        memcpy(p, part, part_len);
        p += part_len;
    }
    qstr full_name = qstr_from_strn(buf, len);
    ql_pystack_free(buf);
    ql_emit_bc_import(emit, full_name, IMPORT_NAME);
    // import a.b.c binds a alone. compile_import_from ignores this answer, as the names it binds
    // come from its own list.
    if (!is_as) {
        return pn_id(pns->nodes[0]);
    }
    // For import a.b.c as m the import leaves a on the stack, and loading .b and then .c walks
    // down to the module that m names.
    for (size_t i = 1; i < n; i++) {
        ql_emit_bc_attr(emit, pn_id(pns->nodes[i]), ACCESS_LOAD);
    }
    return bind_name;
}

static void compile_dotted_as_name(compiler_t *comp, ql_parse_node_t pn) {
    ql_emit_bc_load_const_small_int(comp->emit, 0); // absolute import
    // With None in place of a list of names, the import gives back the first package of a dotted
    // name, which the result of do_import_name counts on.
    ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
    compile_store_id(comp, do_import_name(comp, pn));
}

void compile_import_name(compiler_t *comp, ql_parse_node_struct_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], RULE_dotted_as_names, compile_dotted_as_name);
}

// Dots of a relative import: a period counts one level, an ellipsis three.
static ql_int_t import_level_of(ql_parse_node_t pn) {
    if (QL_PARSE_NODE_IS_TOKEN_KIND(pn, QL_TOKEN_DEL_PERIOD)) {
        return 1;
    }
    if (QL_PARSE_NODE_IS_TOKEN_KIND(pn, QL_TOKEN_ELLIPSIS)) {
        return 3;
    }
    ql_parse_node_t *dots;
    // Four dots arrive as an ellipsis and a period, giving 3 + 1 = 4 levels.
    size_t n = ql_parse_node_extract_list(&pn, RULE_one_or_more_period_or_ellipsis, &dots);
    ql_int_t level = 0;
    for (size_t i = 0; i < n; i++) {
        level += QL_PARSE_NODE_IS_TOKEN_KIND(dots[i], QL_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

void compile_import_from(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_parse_node_t pn_source = pns->nodes[0];
    ql_parse_node_t pn_module = pn_source;
    ql_int_t level = 0;
    // from . import x has dots and no module; from ..a import x has both, giving level 2 and
    // module a. Any other source is an absolute import at level 0.
    if (QL_PARSE_NODE_IS_TOKEN(pn_source) ||
        QL_PARSE_NODE_IS_STRUCT_KIND(pn_source, RULE_one_or_more_period_or_ellipsis)) {
        level = import_level_of(pn_source);
        pn_module = QL_PARSE_NODE_NULL;
    } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_source, RULE_import_from_2b)) {
        ql_parse_node_struct_t *pns_2b = pn_struct(pn_source);
        level = import_level_of(pns_2b->nodes[0]);
        pn_module = pns_2b->nodes[1];
        assert(!QL_PARSE_NODE_IS_NULL(pn_module));
    }

    if (QL_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], QL_TOKEN_OP_STAR)) {
        // A function's locals get their slots at compile time, when the names a star import will
        // bring are still unknown.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_import_star_not_module));
            return;
        }
        // IMPORT_NAME expects the level and, above it, the tuple of wanted names, so both are
        // pushed before do_import_name; here the tuple holds the star alone.
        ql_emit_bc_load_const_small_int(emit, level);
        ql_emit_bc_load_const_str(emit, QL_QSTR__star_);
        ql_emit_bc_build(emit, 1, BUILD_TUPLE);
        do_import_name(comp, pn_module);
        ql_emit_bc_import(emit, QL_QSTRnull, IMPORT_STAR);
        return;
    }

    ql_emit_bc_load_const_small_int(emit, level);
    ql_parse_node_t *names;
    size_t n = ql_parse_node_extract_list(&pns->nodes[1], RULE_import_as_names, &names);
    for (size_t i = 0; i < n; i++) {
        assert(QL_PARSE_NODE_IS_STRUCT_KIND(names[i], RULE_import_as_name));
        // The tuple carries the names as the module knows them; an alias matters only to the
        // stores below.
        ql_emit_bc_load_const_str(emit, pn_id(pn_struct(names[i])->nodes[0]));
    }
    ql_emit_bc_build(emit, n, BUILD_TUPLE);
    do_import_name(comp, pn_module);
    for (size_t i = 0; i < n; i++) {
        ql_parse_node_struct_t *pns_name = pn_struct(names[i]);
        qstr name = pn_id(pns_name->nodes[0]);
        // IMPORT_FROM leaves the module beneath the value it pushes, so one word serves each name
        // in turn and is popped after the loop.
        ql_emit_bc_import(emit, name, IMPORT_FROM);
        compile_store_id(comp, QL_PARSE_NODE_IS_NULL(pns_name->nodes[1]) ? name : pn_id(pns_name->nodes[1]));
    }
    ql_emit_bc_pop_top(emit);
}

// --- assert -----------------------------------------------------------------------------

void compile_assert_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // With optimisation on, neither the condition nor the message is evaluated, so their side
    // effects vanish as well.
    if (QL_STATE_VM(ql_optimise_value) != 0) {
        return;
    }
    emit_t *emit = comp->emit;
    ql_uint_t l_end = comp_next_label(comp);
    // A true condition jumps over the raise; a false one falls through to it.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    ql_emit_bc_load_global(emit, QL_QSTR_AssertionError, ID_OP_GLOBAL);
    // Without a message the class itself is raised; with one, the class is called and the
    // resulting instance is raised.
    if (!QL_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        ql_emit_bc_call_function(emit, 1, 0, 0);
    }
    ql_emit_bc_raise_varargs(emit, 1);
    // The raise marked the code after it as unreachable, and assigning the label makes it live
    // again.
    ql_emit_bc_label_assign(emit, l_end);
}
