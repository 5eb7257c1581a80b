// Code for the compound statements: if, while, for (with the counted form
// of for over range), try/except/else/finally, with, async for and async
// with, and break and continue with the exception blocks they leave.
#include <cassert>

#include "py/compile_internal.h"

// --- exception blocks ---------------------------------------------------------------

// A scope's deepest nesting of exception blocks is kept in 16 bits: a
// deeper one is refused (the level is still counted, so that every
// decrease finds its increase).
void compile_increase_except_level(compiler_t *comp, ql_uint_t label, int kind) {
    // Each call needs a later compile_decrease_except_level, on error paths too: break and
    // continue take their unwind depth from this counter, so one missed decrease would skew every
    // jump compiled after it.
    ql_emit_bc_setup_block(comp->emit, label, kind);
    comp->cur_except_level += 1;
    if (comp->cur_except_level > UINT16_MAX) {
        compile_syntax_error(comp, QL_PARSE_NODE_NULL, QL_MSG(compile_too_deeply_nested));
    } else if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        // The cast loses nothing, because the branch above has already taken every level over
        // 65535. Only a new maximum is stored: levels 1, 2, 1, 2 in a fresh scope leave
        // exc_stack_size at 2.
        comp->scope_cur->exc_stack_size = (uint16_t)comp->cur_except_level;
    }
}

// Closes the innermost block for all three block kinds: the counter drops and the end-finally
// operation is emitted at this point. Code compiled afterwards counts as outside the block, so the
// place of this call decides what a break or continue has to unwind.
void compile_decrease_except_level(compiler_t *comp) {
    assert(comp->cur_except_level > 0);
    comp->cur_except_level -= 1;
    ql_emit_bc_end_finally(comp->emit);
}

// --- loops ------------------------------------------------------------------------------

// The loop fields of the enclosing loop, put back when a loop ends.
struct loop_block_t {
    // May carry LOOP_LABEL_FOR_FLAG in its top bit, so it is not always a plain label number.
    uint16_t break_label;
    uint16_t continue_label;
    // The exception level at which the enclosing loop began, restored together with the labels it
    // belongs to.
    ql_uint_t break_continue_except_level;
};

// Makes a new loop the target of break and continue and returns the outer loop's fields, which the
// caller must hand to loop_block_end. With LOOP_LABEL_FOR_FLAG as break_flag, label 5 is stored as
// 0x8005; with 0 it stays 5.
static loop_block_t loop_block_start(compiler_t *comp, uint16_t break_flag) {
    loop_block_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    ql_uint_t l_break = comp_next_label(comp);
    ql_uint_t l_continue = comp_next_label(comp);
    comp->break_label = (uint16_t)(l_break | break_flag);
    comp->continue_label = (uint16_t)l_continue;
    // Blocks opened from here on lie inside the loop. Blocks already open surround it, and a break
    // must leave those active.
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

// The loops call this after the body and before the else clause, so that a break or continue
// written in the else clause acts on the outer loop, or is refused if there is none.
static void loop_block_end(compiler_t *comp, const loop_block_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.break_continue_except_level;
}

// Handler blocks an unwind jump may leave: bits 0 to 6 of its count byte.
static constexpr ql_uint_t kMaxUnwindDepth = 0x7f;

// Serves both statements; they differ only in the label chosen. The jump is emitted as an unwind
// jump even when no exception block has to be left.
void compile_break_cont_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    uint16_t label = pns_kind(pns) == RULE_break_stmt ? comp->break_label : comp->continue_label;
    if (label == LOOP_LABEL_NONE) {
        compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_break_continue_outside_loop));
        return;
    }
    // Holds as long as blocks opened in a loop body are closed before the body ends; otherwise the
    // unsigned subtraction below would wrap.
    assert(comp->cur_except_level >= comp->break_continue_except_level);
    // For a loop started at level 1 with a break inside two nested try blocks, the current level
    // is 3 and the depth is 2: those two blocks are left, while the one around the loop stays.
    ql_uint_t depth = comp->cur_except_level - comp->break_continue_except_level;
    if (depth > kMaxUnwindDepth) {
        compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_too_deeply_nested));
        return;
    }
    // The label is passed with its flag bit still set for a generic for loop, which is how the
    // emitter learns that the iterator's words must go too.
    ql_emit_bc_unwind_jump(comp->emit, label, depth);
}

void compile_while_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_parse_node_t pn_cond = pns->nodes[0];
    loop_block_t saved = loop_block_start(comp, 0);
    ql_uint_t l_break = comp->break_label;
    ql_uint_t l_continue = comp->continue_label;
    // A condition known to be false emits neither test nor body. The labels are taken all the
    // same, and control falls straight into the else clause.
    if (!ql_parse_node_is_const_false(pn_cond)) {
        ql_uint_t l_top = comp_next_label(comp);
        if (!ql_parse_node_is_const_true(pn_cond)) {
            // The test sits at the bottom of the loop, so the first pass has to jump down to it.
            // With a constant true condition this jump is left out and the body is entered
            // directly.
            ql_emit_bc_jump(emit, l_continue);
        }
        ql_emit_bc_label_assign(emit, l_top);
        compile_node(comp, pns->nodes[1]);
        // A continue lands on the test, not on the top of the body, so the condition is evaluated
        // again before the next pass.
        ql_emit_bc_label_assign(emit, l_continue);
        c_if_cond(comp, pn_cond, true, l_top);
    }
    // Must come before the else clause is compiled, since that clause no longer belongs to this
    // loop.
    loop_block_end(comp, saved);
    compile_node(comp, pns->nodes[2]);
    // Placed after the else clause: a false condition falls through into that clause, while a
    // break jumps over it.
    ql_emit_bc_label_assign(emit, l_break);
}

// The arguments of «for x in range(...)» when the counted loop applies:
// start, end and step nodes (step a non-zero small integer).
struct range_args_t {
    ql_parse_node_t start;
    ql_parse_node_t end;
    ql_parse_node_t step;
};

// Starred, double-starred and RULE_argument nodes do not stand for one positional value, so they
// cannot serve as a start or end.
static bool pn_is_plain_arg(ql_parse_node_t pn) {
    return !QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_star) &&
           !QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_arglist_dbl_star) && !QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_argument);
}

// Decides whether the counted loop applies. On false the caller must ignore out, which may be
// partly filled, and compile the generic loop.
static bool for_range_args(ql_parse_node_struct_t *pns, range_args_t *out) {
    // Only a plain name as target qualifies; tuple, attribute and subscript targets go to the
    // generic loop.
    if (!QL_PARSE_NODE_IS_ID(pns->nodes[0]) || !QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_atom_expr_normal)) {
        return false;
    }
    ql_parse_node_struct_t *pns_call = pn_struct(pns->nodes[1]);
    if (!QL_PARSE_NODE_IS_ID(pns_call->nodes[0]) || pn_id(pns_call->nodes[0]) != QL_QSTR_range ||
        !QL_PARSE_NODE_IS_STRUCT_KIND(pns_call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    ql_parse_node_t *args;
    size_t n = ql_parse_node_extract_list(&pn_struct(pns_call->nodes[1])->nodes[0], RULE_arglist, &args);
    // With no arguments or more than three, the call is left to the generic loop, which compiles
    // it as written.
    if (n < 1 || n > 3) {
        return false;
    }
    out->start = ql_parse_node_new_small_int(0);
    out->step = ql_parse_node_new_small_int(1);
    // A single argument is the end: range(5) gives start 0, end 5, step 1. With two or three, the
    // first is the start and the second the end.
    if (n == 1) {
        out->end = args[0];
    } else {
        out->start = args[0];
        out->end = args[1];
        if (n == 3) {
            out->step = args[2];
            // The sign of the step picks the comparison at compile time, so it has to be a known
            // constant. A computed step, or a step of zero, goes to the generic loop.
            if (!QL_PARSE_NODE_IS_SMALL_INT(out->step) || QL_PARSE_NODE_LEAF_SMALL_INT(out->step) == 0) {
                return false;
            }
        }
    }
    // The step needs no such check: it is either the default 1 or has just been found to be a
    // small integer.
    return pn_is_plain_arg(out->start) && pn_is_plain_arg(out->end);
}

// A loop that keeps its counter (and a computed end) on the stack instead
// of making a range and an iterator.
static void compile_for_stmt_optimised_range(compiler_t *comp, ql_parse_node_struct_t *pns, const range_args_t &r) {
    emit_t *emit = comp->emit;
    // No for flag here: a break keeps the loop values on the stack, and the code at the break
    // label pops them.
    loop_block_t saved = loop_block_start(comp, 0);
    ql_uint_t l_break = comp->break_label;
    ql_uint_t l_continue = comp->continue_label;
    ql_uint_t l_top = comp_next_label(comp);
    ql_uint_t l_entry = comp_next_label(comp);
    // A small integer end is loaded afresh for each test. Any other end is evaluated once and kept
    // under the counter, so its expression is not run again on each pass.
    bool end_on_stack = !QL_PARSE_NODE_IS_SMALL_INT(r.end);

    if (end_on_stack) {
        compile_node(comp, r.end);
    }
    compile_node(comp, r.start);
    // Tests before the first pass, so range(0) runs no body and the target name is left
    // unassigned.
    ql_emit_bc_jump(emit, l_entry);
    ql_emit_bc_label_assign(emit, l_top);

    // The target gets a copy while the counter stays on the stack. Assigning to the loop variable
    // in the body therefore does not change the number of passes.
    ql_emit_bc_dup_top(emit);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);

    // A continue lands on the addition; landing on the test instead would repeat the same value
    // for ever.
    ql_emit_bc_label_assign(emit, l_continue);
    compile_node(comp, r.step);
    ql_emit_bc_binary_op(emit, QL_BINARY_OP_INPLACE_ADD);

    ql_emit_bc_label_assign(emit, l_entry);
    if (end_on_stack) {
        // From (end, counter) this makes (end, counter, end, counter), and the swap gives (end,
        // counter, counter, end). The comparison then uses up the top two and leaves the originals
        // for the next pass.
        ql_emit_bc_dup_top_two(emit);
        ql_emit_bc_rot_two(emit);
    } else {
        ql_emit_bc_dup_top(emit);
        compile_node(comp, r.end);
    }
    // A negative step goes on while the counter is above the end: range(10, 0, -3) yields 10, 7, 4
    // and 1, then stops because -2 is not more than 0. With a positive step, range(0, 5, 2) stops
    // at 6.
    bool counts_down = QL_PARSE_NODE_LEAF_SMALL_INT(r.step) < 0;
    ql_emit_bc_binary_op(emit, counts_down ? QL_BINARY_OP_MORE : QL_BINARY_OP_LESS);
    ql_emit_bc_pop_jump_if(emit, true, l_top);

    loop_block_end(comp, saved);

    ql_uint_t l_else_end = 0;
    bool has_else = !QL_PARSE_NODE_IS_NULL(pns->nodes[3]);
    if (has_else) {
        // The loop values are dropped before the else clause, so that it runs at the stack depth
        // the statement started with. The jump after it then skips the pops meant for a break.
        ql_emit_bc_pop_top(emit);
        if (end_on_stack) {
            ql_emit_bc_pop_top(emit);
        }
        compile_node(comp, pns->nodes[3]);
        l_else_end = comp_next_label(comp);
        ql_emit_bc_jump(emit, l_else_end);
        // At the break label the loop values are still on the stack.
        ql_emit_bc_adjust_stack_size(emit, end_on_stack ? 2 : 1);
    }
    // Without an else clause the normal end of the loop falls through to here as well, so the same
    // pops serve both ways out.
    ql_emit_bc_label_assign(emit, l_break);
    ql_emit_bc_pop_top(emit);
    if (end_on_stack) {
        ql_emit_bc_pop_top(emit);
    }
    if (has_else) {
        ql_emit_bc_label_assign(emit, l_else_end);
    }
}

// Tries the counted form first. Otherwise the iterable is evaluated once, its iterator stays on
// the stack, and each pass fetches the next item from it.
void compile_for_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    range_args_t range_args;
    if (for_range_args(pns, &range_args)) {
        compile_for_stmt_optimised_range(comp, pns, range_args);
        return;
    }
    emit_t *emit = comp->emit;
    loop_block_t saved = loop_block_start(comp, LOOP_LABEL_FOR_FLAG);
    // The flag is no part of the label number and has to come off before the label is assigned:
    // 0x8005 becomes 5.
    ql_uint_t l_break = comp->break_label & ~LOOP_LABEL_FOR_FLAG;
    ql_uint_t l_continue = comp->continue_label;
    ql_uint_t l_pop = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    ql_emit_bc_get_iter(emit, true);
    // A continue goes straight to fetching the next item. The iterator must still be on the stack
    // there, which is why only the break label carries the flag.
    ql_emit_bc_label_assign(emit, l_continue);
    // Jumps to l_pop when the iterator is exhausted, which leads into the else clause.
    ql_emit_bc_for_iter(emit, l_pop);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    ql_emit_bc_jump(emit, l_continue);
    ql_emit_bc_label_assign(emit, l_pop);
    ql_emit_bc_for_iter_end(emit);

    loop_block_end(comp, saved);
    compile_node(comp, pns->nodes[3]);
    // Lies beyond the iterator's end code and the else clause, because a break has already dropped
    // the iterator while unwinding.
    ql_emit_bc_label_assign(emit, l_break);
}

// --- if -------------------------------------------------------------------------------------

void compile_if_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_uint_t l_end = comp_next_label(comp);
    ql_parse_node_t pn_cond = pns->nodes[0];
    ql_parse_node_t *elifs;
    size_t n_elif = ql_parse_node_extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &elifs);

    // A condition known to be false emits nothing for its branch, and the elif and else parts
    // follow as if they came first.
    if (!ql_parse_node_is_const_false(pn_cond)) {
        ql_uint_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pn_cond, false, l_fail);
        compile_node(comp, pns->nodes[1]);
        if (ql_parse_node_is_const_true(pn_cond)) {
            // The label is assigned even on this early return, so that it does not stay without a
            // position.
            ql_emit_bc_label_assign(emit, l_end);
            return; // nothing after it can run
        }
        // The jump is needed only when some elif or else code could follow; otherwise the branch
        // falls through to the end.
        if (n_elif > 0 || !QL_PARSE_NODE_IS_NULL(pns->nodes[3])) {
            ql_emit_bc_jump(emit, l_end);
        }
        ql_emit_bc_label_assign(emit, l_fail);
    }

    for (size_t i = 0; i < n_elif; i++) {
        assert(QL_PARSE_NODE_IS_STRUCT_KIND(elifs[i], RULE_if_stmt_elif));
        ql_parse_node_struct_t *pns_elif = pn_struct(elifs[i]);
        ql_parse_node_t pn_elif_cond = pns_elif->nodes[0];
        if (ql_parse_node_is_const_false(pn_elif_cond)) {
            continue;
        }
        ql_uint_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pn_elif_cond, false, l_fail);
        compile_node(comp, pns_elif->nodes[1]);
        if (ql_parse_node_is_const_true(pn_elif_cond)) {
            // Earlier branches may already have jumped to l_end, so it needs its position before
            // the remaining elif and else parts are dropped.
            ql_emit_bc_label_assign(emit, l_end);
            return;
        }
        ql_emit_bc_jump(emit, l_end);
        ql_emit_bc_label_assign(emit, l_fail);
    }

    compile_node(comp, pns->nodes[3]);
    ql_emit_bc_label_assign(emit, l_end);
}

// --- try ------------------------------------------------------------------------------------

static void compile_try_except(compiler_t *comp, ql_parse_node_t pn_body, size_t n_except, ql_parse_node_t *excepts,
                               ql_parse_node_t pn_else) {
    emit_t *emit = comp->emit;
    // The handler block stays counted in cur_except_level while the clauses are compiled, so a
    // break inside an except clause unwinds it too.
    ql_uint_t l_handler = comp_next_label(comp);
    ql_uint_t l_success = comp_next_label(comp);
    compile_increase_except_level(comp, l_handler, BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    // The body ended without an exception: its block is popped and control goes to the else
    // clause. An exception raised in the else clause is thus not caught by these handlers.
    ql_emit_bc_pop_except_jump(emit, l_success);

    ql_emit_bc_label_assign(emit, l_handler);
    ql_emit_bc_start_except_handler(emit); // the exception is on the stack
    ql_uint_t l_end = comp_next_label(comp);

    for (size_t i = 0; i < n_except; i++) {
        assert(QL_PARSE_NODE_IS_STRUCT_KIND(excepts[i], RULE_try_stmt_except));
        ql_parse_node_struct_t *pns_except = pn_struct(excepts[i]);
        ql_uint_t l_next = comp_next_label(comp);
        ql_parse_node_t pn_exc = pns_except->nodes[0];
        qstr name = QL_QSTRnull;
        if (QL_PARSE_NODE_IS_NULL(pn_exc)) {
            // A bare except matches everything, so clauses after it could never be reached; it is
            // accepted only in last place.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, excepts[i], QL_MSG(compile_default_except_not_last));
                // The level raised for the body must come down on this early exit as well, or the
                // enclosing code would be compiled one level too deep.
                compile_decrease_except_level(comp);
                return;
            }
        } else {
            if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_exc, RULE_try_stmt_as_name)) {
                ql_parse_node_struct_t *pns_as = pn_struct(pn_exc);
                pn_exc = pns_as->nodes[0];
                name = pn_id(pns_as->nodes[1]);
            }
            // The match uses up a copy. On a mismatch the exception itself is still on the stack
            // for the next clause, or for the re-raise at the end.
            ql_emit_bc_dup_top(emit);
            compile_node(comp, pn_exc);
            ql_emit_bc_binary_op(emit, QL_BINARY_OP_EXCEPTION_MATCH);
            ql_emit_bc_pop_jump_if(emit, false, l_next);
        }

        ql_uint_t l_unbind = 0;
        if (name != QL_QSTRnull) {
            // Storing takes the exception off the stack, as the pop in the other branch does, so
            // the clause body starts at the same depth either way.
            compile_store_id(comp, name);
            l_unbind = comp_next_label(comp);
            compile_increase_except_level(comp, l_unbind, BLOCK_FINALLY);
        } else {
            ql_emit_bc_pop_top(emit);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (name != QL_QSTRnull) {
            // However the handler is left, the name is unbound after it.
            ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
            ql_emit_bc_label_assign(emit, l_unbind);
            ql_emit_bc_adjust_stack_size(emit, 1);
            // Assigning None first makes sure the name is bound, so the delete works even if the
            // clause body has already deleted it.
            ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            ql_emit_bc_adjust_stack_size(emit, -1);
            compile_decrease_except_level(comp);
        }
        // A handled exception skips the remaining clauses and also the else clause, which lies
        // before l_end.
        ql_emit_bc_pop_except_jump(emit, l_end);
        ql_emit_bc_label_assign(emit, l_next);
        ql_emit_bc_adjust_stack_size(emit, 1); // the exception again
    }

    compile_decrease_except_level(comp); // no clause matched: re-raise
    ql_emit_bc_end_except_handler(emit);
    ql_emit_bc_label_assign(emit, l_success);
    // Compiled after the level has dropped, so a break in the else clause does not count the
    // handler block.
    compile_node(comp, pn_else);
    ql_emit_bc_label_assign(emit, l_end);
}

// With except clauses, the whole try/except/else is nested inside the finally block. The finally
// code therefore also runs when a handler or the else clause raises or is left by a jump.
static void compile_try_finally(compiler_t *comp, ql_parse_node_t pn_body, size_t n_except, ql_parse_node_t *excepts,
                                ql_parse_node_t pn_else, ql_parse_node_t pn_finally) {
    emit_t *emit = comp->emit;
    ql_uint_t l_finally = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally, BLOCK_FINALLY);
    if (n_except == 0) {
        assert(QL_PARSE_NODE_IS_NULL(pn_else));
        ql_emit_bc_adjust_stack_size(emit, 3); // room for what an unwind jump leaves
        compile_node(comp, pn_body);
        ql_emit_bc_adjust_stack_size(emit, -3);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    // On the normal way in, None takes the place that an exception would have on the stack, so the
    // end-finally operation has nothing to raise again.
    ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_label_assign(emit, l_finally);
    // Keeps one more slot counted while the finally body is compiled; the opposite adjustment
    // after it restores the depth.
    ql_emit_bc_adjust_stack_size(emit, 1);
    compile_node(comp, pn_finally);
    ql_emit_bc_adjust_stack_size(emit, -1);
    compile_decrease_except_level(comp);
}

// The parse tree has three shapes: a lone finally, except clauses with an else or finally part,
// and except clauses alone. In the second shape either part may be null.
void compile_try_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t pn_body = pns->nodes[0];
    ql_parse_node_t pn_rest = pns->nodes[1];
    ql_parse_node_t *excepts;
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, nullptr, QL_PARSE_NODE_NULL, pn_struct(pn_rest)->nodes[0]);
    } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_try_stmt_except_and_more)) {
        ql_parse_node_struct_t *pns_more = pn_struct(pn_rest);
        size_t n = ql_parse_node_extract_list(&pns_more->nodes[0], RULE_try_stmt_except_list, &excepts);
        ql_parse_node_t pn_finally = pns_more->nodes[2];
        if (QL_PARSE_NODE_IS_NULL(pn_finally)) {
            compile_try_except(comp, pn_body, n, excepts, pns_more->nodes[1]);
        } else {
            assert(QL_PARSE_NODE_IS_STRUCT_KIND(pn_finally, RULE_try_stmt_finally));
            compile_try_finally(comp, pn_body, n, excepts, pns_more->nodes[1], pn_struct(pn_finally)->nodes[0]);
        }
    } else {
        // The address of the node is passed because a single clause may stand there without a list
        // around it.
        size_t n = ql_parse_node_extract_list(&pns->nodes[1], RULE_try_stmt_except_list, &excepts);
        compile_try_except(comp, pn_body, n, excepts, QL_PARSE_NODE_NULL);
    }
}

// --- with -------------------------------------------------------------------------------------

// One nesting level per item: «with a, b:» is «with a:» around «with b:».
static void compile_with_stmt_helper(compiler_t *comp, size_t n, ql_parse_node_t *items, ql_parse_node_t pn_body) {
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    // The helper calls itself once per item, so a long item list uses machine stack just as deeply
    // nested statements do.
    compile_check_depth();
    emit_t *emit = comp->emit;
    ql_uint_t l_end = comp_next_label(comp);
    if (QL_PARSE_NODE_IS_STRUCT_KIND(items[0], RULE_with_item)) {
        ql_parse_node_struct_t *pns_item = pn_struct(items[0]);
        compile_node(comp, pns_item->nodes[0]);
        compile_increase_except_level(comp, l_end, BLOCK_WITH);
        // The store happens inside the block, so an exception raised while assigning the target
        // still reaches the cleanup of this item.
        c_assign(comp, pns_item->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, items[0]);
        compile_increase_except_level(comp, l_end, BLOCK_WITH);
        ql_emit_bc_pop_top(emit); // the value __enter__ returned
    }
    // Later items are nested inside this one, so they are cleaned up first: for a, b the exit
    // order is b, then a.
    compile_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    ql_emit_bc_with_cleanup(emit, l_end);
    compile_decrease_except_level(comp);
}

void compile_with_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t *items;
    size_t n = ql_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    assert(n > 0);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// --- async for, async with -----------------------------------------------------------------------

static void compile_async_for_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_uint_t l_else = comp_next_label(comp);
    ql_uint_t l_handler = comp_next_label(comp);
    ql_uint_t l_got_item = comp_next_label(comp);
    ql_uint_t l_other_exc = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    ql_emit_bc_load_method(emit, QL_QSTR___aiter__, false);
    // The iterator is obtained once and not awaited. It stays on the stack for the whole loop and
    // is popped at the break label, which is why the loop carries no for flag.
    ql_emit_bc_call_method(emit, 0, 0, 0);

    loop_block_t saved = loop_block_start(comp, 0);
    ql_uint_t l_break = comp->break_label;
    ql_uint_t l_continue = comp->continue_label;

    ql_emit_bc_label_assign(emit, l_continue);
    // The block is set up anew on each pass and covers only the fetch and the store to the target.
    // A StopAsyncIteration raised by the loop body is therefore not mistaken for the end of the
    // loop.
    compile_increase_except_level(comp, l_handler, BLOCK_EXCEPT);
    ql_emit_bc_dup_top(emit);
    compile_await_object_method(comp, QL_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    ql_emit_bc_pop_except_jump(emit, l_got_item);

    // StopAsyncIteration ends the loop; any other exception goes on.
    ql_emit_bc_label_assign(emit, l_handler);
    ql_emit_bc_start_except_handler(emit);
    ql_emit_bc_dup_top(emit);
    ql_emit_bc_load_global(emit, QL_QSTR_StopAsyncIteration, ID_OP_GLOBAL);
    ql_emit_bc_binary_op(emit, QL_BINARY_OP_EXCEPTION_MATCH);
    ql_emit_bc_pop_jump_if(emit, false, l_other_exc);
    ql_emit_bc_pop_top(emit);
    ql_emit_bc_pop_except_jump(emit, l_else);

    ql_emit_bc_label_assign(emit, l_other_exc);
    ql_emit_bc_adjust_stack_size(emit, 1);
    // Brings the level back to that of the loop's start before the body is compiled, so a break
    // directly in the body unwinds no blocks.
    compile_decrease_except_level(comp);
    ql_emit_bc_end_except_handler(emit);

    ql_emit_bc_label_assign(emit, l_got_item);
    compile_node(comp, pns->nodes[2]);
    ql_emit_bc_jump(emit, l_continue);

    loop_block_end(comp, saved);
    ql_emit_bc_label_assign(emit, l_else);
    compile_node(comp, pns->nodes[3]);
    // Exhaustion and break both arrive with the iterator still on the stack, so a single pop
    // serves both.
    ql_emit_bc_label_assign(emit, l_break);
    ql_emit_bc_pop_top(emit); // the async iterator
}

// Nests one finally block per item, as the plain with does, but awaits the enter and exit methods
// in emitted code. The manager stays on the stack until its exit call.
static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, ql_parse_node_t *items,
                                           ql_parse_node_t pn_body) {
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    compile_check_depth();
    emit_t *emit = comp->emit;
    ql_uint_t l_finally = comp_next_label(comp);
    ql_uint_t l_no_exc = comp_next_label(comp);
    ql_uint_t l_ret_unwind = comp_next_label(comp);
    ql_uint_t l_end = comp_next_label(comp);

    ql_parse_node_t pn_target = QL_PARSE_NODE_NULL;
    if (QL_PARSE_NODE_IS_STRUCT_KIND(items[0], RULE_with_item)) {
        ql_parse_node_struct_t *pns_item = pn_struct(items[0]);
        compile_node(comp, pns_item->nodes[0]);
        pn_target = pns_item->nodes[1];
    } else {
        compile_node(comp, items[0]);
    }
    // One copy is used up by the __aenter__ call; the other waits for __aexit__.
    ql_emit_bc_dup_top(emit);
    compile_await_object_method(comp, QL_QSTR___aenter__);
    if (QL_PARSE_NODE_IS_NULL(pn_target)) {
        ql_emit_bc_pop_top(emit);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }

    compile_increase_except_level(comp, l_finally, BLOCK_FINALLY);
    ql_emit_bc_adjust_stack_size(emit, 3);
    compile_async_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    ql_emit_bc_adjust_stack_size(emit, -3);

    // Sorts the ways the body can end: a normal end goes to l_no_exc, a return or unwind jump to
    // l_ret_unwind, and an exception falls through to the code below.
    ql_emit_bc_async_with_setup_finally(emit, l_no_exc, l_finally, l_ret_unwind);

    // An exception: await __aexit__(type, value, None); a true result
    // swallows the exception.
    ql_emit_bc_dup_top(emit);
    // From (manager, exc, exc) the two rotations give (exc, exc, manager). The lowest copy remains
    // under the call, to be raised again if it is not swallowed.
    ql_emit_bc_rot_three(emit);
    ql_emit_bc_rot_two(emit);
    ql_emit_bc_load_method(emit, QL_QSTR___aexit__, false);
    // Loading the method leaves (exc, exc, method, self). Two rotations lift the upper exception
    // over that pair, giving (exc, method, self, exc), so it can become an argument.
    ql_emit_bc_rot_three(emit);
    ql_emit_bc_rot_three(emit);
    ql_emit_bc_dup_top(emit);
    ql_emit_bc_attr(emit, QL_QSTR___class__, ACCESS_LOAD);
    ql_emit_bc_rot_two(emit);
    ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_call_method(emit, 3, 0, 0);
    compile_yield_from(comp);
    // A false result goes to l_end with the exception still on the stack, where the end-finally
    // operation raises it again. A true result replaces it with None first.
    ql_emit_bc_pop_jump_if(emit, false, l_end);
    ql_emit_bc_pop_top(emit);
    ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_jump(emit, l_end);

    // A return or an unwind jump passing through.
    ql_emit_bc_adjust_stack_size(emit, 2);
    ql_emit_bc_label_assign(emit, l_ret_unwind);
    // Two rotations turn (manager, x, y) into (x, y, manager). The exit call below then finds the
    // manager on top, and the two unwind values stay beneath it for the end of the block.
    ql_emit_bc_rot_three(emit);
    ql_emit_bc_rot_three(emit);

    // No exception: await __aexit__(None, None, None).
    ql_emit_bc_label_assign(emit, l_no_exc);
    ql_emit_bc_load_method(emit, QL_QSTR___aexit__, false);
    ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_dup_top(emit);
    ql_emit_bc_dup_top(emit);
    ql_emit_bc_call_method(emit, 3, 0, 0);
    compile_yield_from(comp);
    // The result of __aexit__ is dropped here, since there is no exception it could swallow.
    ql_emit_bc_pop_top(emit);
    ql_emit_bc_adjust_stack_size(emit, -1);

    ql_emit_bc_label_assign(emit, l_end);
    compile_decrease_except_level(comp);
}

// Handles async def, async for and async with. For a definition it only compiles the function
// object and marks its scope; the other two need a scope that carries the generator flag.
void compile_async_stmt(compiler_t *comp, ql_parse_node_struct_t *pns) {
    assert(QL_PARSE_NODE_IS_STRUCT(pns->nodes[0]));
    ql_parse_node_struct_t *pns_stmt = pn_struct(pns->nodes[0]);
    ql_uint_t kind = pns_kind(pns_stmt);
    if (kind == RULE_funcdef) {
        scope_t *scope = compile_funcdef_helper(comp, pns_stmt, comp->scope_cur->emit_options);
        compile_store_id(comp, scope->simple_name);
        // Marked before the function's own passes: its body is a coroutine.
        scope->scope_flags |= QL_SCOPE_FLAG_GENERATOR | QL_SCOPE_FLAG_ASYNC;
        return;
    }
    // An async def sets this flag before its body is compiled, so statements inside it pass. At
    // module level the flag is missing, and the statement is refused without emitting code.
    if (!(comp->scope_cur->scope_flags & QL_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, pns->nodes[0], QL_MSG(compile_async_outside_async_function));
        return;
    }
    if (kind == RULE_for_stmt) {
        compile_async_for_stmt(comp, pns_stmt);
    } else {
        assert(kind == RULE_with_stmt);
        ql_parse_node_t *items;
        size_t n = ql_parse_node_extract_list(&pns_stmt->nodes[0], RULE_with_stmt_list, &items);
        assert(n > 0);
        compile_async_with_stmt_helper(comp, n, items, pns_stmt->nodes[1]);
    }
}
