// Code for expressions: displays, comprehensions, names and attributes,
// calls, subscripts, operators, conditions, assignment expressions, yield
// and await.  Every expression leaves exactly one value on the stack.
#include <cassert>

#include "py/compile_internal.h"
#include "py/runtime.h"

// Both a two-item list and a comprehension have two children, so the kind of the second child
// decides: [a, b] gives false, [a for a in b] gives true. A bare name, token or null node is not a
// struct and gives false before its children are read.
static bool pn_is_comprehension(ql_parse_node_t pn) {
    if (!QL_PARSE_NODE_IS_STRUCT(pn)) {
        return false;
    }
    ql_parse_node_struct_t *pns = pn_struct(pn);
    return pns_num_nodes(pns) == 2 && QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for);
}

// --- constants and tuples ---------------------------------------------------------------

void compile_const_object(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // The only child of a constant node is an object handle.
    ql_emit_bc_load_const_obj(comp->emit, (ql_obj_t)pns->nodes[0]);
}

// Pushes the children left to right, then emits one build that takes all of them. The count comes
// from the node itself, so it must be a node whose children are all elements.
static void compile_elements(compiler_t *comp, ql_parse_node_struct_t *pns, int build_kind) {
    size_t n = pns_num_nodes(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    ql_emit_bc_build(comp->emit, n, build_kind);
}

void compile_generic_tuple(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_elements(comp, pns, BUILD_TUPLE);
}

// Starred call arguments are handled by compile_trailer_paren_helper and never compiled through
// here, so a starred node that does reach this method is reported as an error.
void compile_star_expr(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_starred_as_value));
}

// --- displays -------------------------------------------------------------------------------

void compile_atom_paren(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t pn = pns->nodes[0];
    // () has no child and becomes a build of zero items.
    if (QL_PARSE_NODE_IS_NULL(pn)) {
        ql_emit_bc_build(comp->emit, 0, BUILD_TUPLE);
    } else if (pn_is_comprehension(pn)) {
        compile_comprehension(comp, pn_struct(pn), SCOPE_GEN_EXPR);
    } else {
        assert(QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp));
        compile_elements(comp, pn_struct(pn), BUILD_TUPLE);
    }
}

void compile_atom_bracket(compiler_t *comp, ql_parse_node_struct_t *pns) {
    ql_parse_node_t pn = pns->nodes[0];
    if (QL_PARSE_NODE_IS_NULL(pn)) {
        ql_emit_bc_build(comp->emit, 0, BUILD_LIST);
    } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
        if (pn_is_comprehension(pn)) {
            compile_comprehension(comp, pn_struct(pn), SCOPE_LIST_COMP);
        } else {
            compile_elements(comp, pn_struct(pn), BUILD_LIST);
        }
    } else {
        // A lone element is not wrapped in a testlist_comp, so it is compiled whole: [(1, 2)]
        // becomes a list of one tuple, not of two numbers.
        compile_node(comp, pn);
        ql_emit_bc_build(comp->emit, 1, BUILD_LIST);
    }
}

// With create_map false, the caller must already have a map on the stack, and the items are stored
// into that one. The set and comprehension branches ignore the flag and push an object of their
// own, so a caller passing false must first rule them out with pn_is_dict_display.
void compile_atom_brace_helper(compiler_t *comp, ql_parse_node_struct_t *pns, bool create_map) {
    emit_t *emit = comp->emit;
    ql_parse_node_t pn = pns->nodes[0];
    if (QL_PARSE_NODE_IS_NULL(pn)) {
        if (create_map) {
            ql_emit_bc_build(emit, 0, BUILD_MAP);
        }
        return;
    }
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker_item)) {
        // The map is built before its items are compiled, so the count is only the number of
        // entries to expect, not a number of values to take off the stack.
        if (create_map) {
            ql_emit_bc_build(emit, 1, BUILD_MAP);
        }
        compile_node(comp, pn);
        ql_emit_bc_store_map(emit);
        return;
    }
    // Neither an item nor a maker node: this is the one-element set {x}.
    if (!QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker)) {
        compile_node(comp, pn);
        ql_emit_bc_build(emit, 1, BUILD_SET);
        return;
    }
    ql_parse_node_struct_t *pns_maker = pn_struct(pn);
    // The first element fixes the kind of display, and the loop below holds the remaining ones to
    // it.
    bool is_dict = QL_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[0], RULE_dictorsetmaker_item);
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[1], RULE_comp_for)) {
        compile_comprehension(comp, pns_maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    assert(QL_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[1], RULE_dictorsetmaker_list));
    ql_parse_node_t *rest;
    size_t n_rest = ql_parse_node_extract_list(&pn_struct(pns_maker->nodes[1])->nodes[0], RULE_dictorsetmaker_list2,
                                               &rest);
    // A dict is created first and filled item by item, so {a: 1, b: 2, c: 3} has n_rest 2, a build
    // of 3 and three map stores. A set keeps its elements on the stack until the single build at
    // the end.
    if (is_dict) {
        if (create_map) {
            ql_emit_bc_build(emit, 1 + n_rest, BUILD_MAP);
        }
        compile_node(comp, pns_maker->nodes[0]);
        ql_emit_bc_store_map(emit);
    } else {
        compile_node(comp, pns_maker->nodes[0]);
    }
    for (size_t i = 0; i < n_rest; i++) {
        compile_node(comp, rest[i]);
        // Mixed displays are caught here: {1: 2, 3} fails because 3 is not an item, and {1, 2: 3}
        // fails because 2: 3 is one.
        bool is_item = QL_PARSE_NODE_IS_STRUCT_KIND(rest[i], RULE_dictorsetmaker_item);
        if (is_dict) {
            if (!is_item) {
                compile_syntax_error(comp, rest[i], QL_MSG(compile_dict_expects_key_value));
                return;
            }
            ql_emit_bc_store_map(emit);
        } else if (is_item) {
            compile_syntax_error(comp, rest[i], QL_MSG(compile_set_expects_value));
            return;
        }
    }
    // The first element was compiled apart from the rest, hence the extra one in the count.
    if (!is_dict) {
        ql_emit_bc_build(emit, 1 + n_rest, BUILD_SET);
    }
}

void compile_atom_brace(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_atom_brace_helper(comp, pns, true);
}

// Leaves two values on the stack rather than one, so it must be followed by a store that takes
// both.
void compile_dictorsetmaker_item(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // Value first, then key: the order the map store takes them.
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

// --- comprehensions ---------------------------------------------------------------------

void compile_comprehension(compiler_t *comp, ql_parse_node_struct_t *pns, scope_kind_t kind) {
    // A comprehension runs as a function of one argument. The closure is pushed first, then the
    // outermost iterable, then the call takes both. Only that iterable is compiled here; the
    // remaining clauses belong to the new scope.
    assert(pns_num_nodes(pns) == 2 && QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for));
    ql_parse_node_struct_t *pns_comp_for = pn_struct(pns->nodes[1]);
    // Only the scope pass creates the scope. It is kept in the fourth slot of the comp_for node,
    // where later passes find the same one, so the scope pass has to run before any other.
    if (comp->pass == QL_PASS_SCOPE) {
        scope_t *scope = scope_new_and_link(comp, kind, pns_as_pn(pns), comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = scope_as_pn(scope);
    }
    scope_t *this_scope = pn_scope(pns_comp_for->nodes[3]);
    // Pushes the callable for the new scope, with no default arguments. It has to come before the
    // iterable, because the call expects its function below its argument.
    close_over_variables_etc(comp, this_scope, 0, 0);
    // The outermost iterable is evaluated here, in the enclosing scope.
    compile_node(comp, pns_comp_for->nodes[1]);
    // A generator expression takes the iterator at once, so a value that cannot be iterated fails
    // where the expression is evaluated, not at the first item. The other kinds pass the iterable
    // on unchanged.
    if (kind == SCOPE_GEN_EXPR) {
        ql_emit_bc_get_iter(comp->emit, false);
    }
    ql_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// Emits one for loop and everything nested in it, calling itself for each inner for clause. The
// iterator of this loop must already be on the stack on entry. The for_depth argument counts the
// loops around this one and is needed to find the collection below their iterators.
void compile_scope_comp_iter(compiler_t *comp, ql_parse_node_struct_t *pns_comp_for, ql_parse_node_t pn_inner_expr,
                             int for_depth) {
    compile_check_depth();
    emit_t *emit = comp->emit;
    // l_top fetches the next item and is also where a failed if clause goes. l_end is reached when
    // the iterator runs out.
    ql_uint_t l_top = comp_next_label(comp);
    ql_uint_t l_end = comp_next_label(comp);
    ql_emit_bc_label_assign(emit, l_top);
    ql_emit_bc_for_iter(emit, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);

    ql_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // Walks the chain of clauses after the for. Each if adds a test and moves on. The end of the
    // chain emits the item, and a nested for hands the rest of the chain to the recursive call, so
    // both of those leave the loop.
    for (;;) {
        if (QL_PARSE_NODE_IS_NULL(pn_iter)) {
            compile_node(comp, pn_inner_expr);
            // A generator yields the item and drops the value sent back in, keeping the stack
            // level between rounds. The other kinds store into their collection: a for_depth of 0
            // gives offset 5, and 1 gives 9, as every further loop puts four more words in
            // between.
            if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
                ql_emit_bc_yield(emit, YIELD_VALUE);
                ql_emit_bc_pop_top(emit);
            } else {
                // Below the item: four iterator words per loop, then the
                // collection.
                ql_emit_bc_store_comp(emit, (scope_kind_t)comp->scope_cur->kind, 4 * for_depth + 5);
            }
            break;
        }
        ql_parse_node_struct_t *pns_iter = pn_struct(pn_iter);
        if (pns_kind(pns_iter) == RULE_comp_if) {
            // A false condition jumps back to l_top, skipping this item. Several ifs in a row
            // therefore act as if joined by and.
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        assert(pns_kind(pns_iter) == RULE_comp_for);
        compile_node(comp, pns_iter->nodes[1]);
        // The inner iterator is kept in stack slots, which is what the four words per loop in the
        // store offset account for. Changing the flag here would break that offset.
        ql_emit_bc_get_iter(emit, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }

    // Reached after an item was emitted and also when a nested loop has run out, so an inner
    // loop's end moves this loop on to its next item.
    ql_emit_bc_jump(emit, l_top);
    ql_emit_bc_label_assign(emit, l_end);
    ql_emit_bc_for_iter_end(emit);
}

// --- names, attributes, calls ---------------------------------------------------------------

void compile_trailer_period(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // The object is already on the stack, left by the atom or the previous trailer, and the load
    // replaces it with the attribute.
    ql_emit_bc_attr(comp->emit, pn_id(pns->nodes[0]), ACCESS_LOAD);
}

void compile_trailer_bracket(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ql_emit_bc_subscr(comp->emit, ACCESS_LOAD);
}

void compile_trailer_paren(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

// Star bitmaps travel as a small integer: bits 0 to 29.
static constexpr size_t kMaxStarArgIndex = 30;
// Positional and keyword counts each travel in one byte of the call operand.
static constexpr size_t kMaxCallArgs = 0xff;

// Positional and starred arguments must come before keyword and
// double-starred ones: the message for one that does not, or null.
static ql_rom_error_text_t argument_order_error(ql_uint_t star_flags, bool seen_keyword,
                                                ql_rom_error_text_t after_dbl_star, ql_rom_error_text_t after_keyword) {
    // The double star is tested first, so after f(a=1, **k, b) the message is the one about the
    // double star although a keyword was seen too.
    if (star_flags & STAR_FLAG_DOUBLE) {
        return after_dbl_star;
    }
    return seen_keyword ? after_keyword : nullptr;
}

// Pushes the arguments in written order and emits the call. The callee, or the pair from a method
// load, must already be on the stack, followed by n_positional_extra arguments the caller pushed
// itself. Any syntax error returns before the call is emitted.
void compile_trailer_paren_helper(compiler_t *comp, ql_parse_node_t pn_arglist, bool is_method_call,
                                  int n_positional_extra) {
    emit_t *emit = comp->emit;
    ql_parse_node_t *args;
    size_t n_args = ql_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    bool seen_keyword = false;
    ql_uint_t star_flags = 0;
    ql_uint_t star_bitmap = 0;

    for (size_t i = 0; i < n_args; i++) {
        ql_parse_node_t pn_arg = args[i];
        if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_arglist_star)) {
            // The bitmap marks positional entries as the call sees them,
            // counting the extra leading arguments (a class's body and name).
            size_t entry = i + n_positional_extra;
            // Once this check passes, nothing before the star was a keyword or a double star. The
            // loop index therefore equals the position among the positional arguments, which the
            // bitmap relies on.
            ql_rom_error_text_t misplaced = argument_order_error(
                star_flags, seen_keyword, QL_MSG(compile_star_after_dbl_star), QL_MSG(compile_star_after_keyword));
            if (misplaced != nullptr) {
                compile_syntax_error(comp, pn_arg, misplaced);
                return;
            }
            // The limit is exclusive: entry 29 still fits in the bitmap, entry 30 is refused.
            if (entry >= kMaxStarArgIndex) {
                compile_syntax_error(comp, pn_arg, QL_MSG(compile_too_many_args));
                return;
            }
            // For f(x, *a, y, *b) entries 1 and 3 are set, giving 2 + 8 = 10. With two extra
            // leading arguments the same list sets entries 3 and 5, giving 8 + 32 = 40.
            star_bitmap |= (ql_uint_t)1 << entry;
            compile_node(comp, pn_struct(pn_arg)->nodes[0]);
            star_flags |= STAR_FLAG_SINGLE;
            n_positional += 1;
        } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_arglist_dbl_star)) {
            // Counts as one keyword pair, with null in the place of the name, so the call can walk
            // names and values in steps of two. It does not set seen_keyword, and keywords may
            // still follow it.
            star_flags |= STAR_FLAG_DOUBLE;
            ql_emit_bc_load_null(emit); // stands where a keyword's name would be
            compile_node(comp, pn_struct(pn_arg)->nodes[0]);
            n_keyword += 1;
        } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_argument)) {
            ql_parse_node_struct_t *pns_arg = pn_struct(pn_arg);
            ql_parse_node_t pn_second = pns_arg->nodes[1];
            // f(x := 1) passes the value as a positional argument and binds x as well; x is not a
            // keyword name here.
            if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_second, RULE_argument_3)) {
                compile_namedexpr_helper(comp, pns_arg->nodes[0], pn_struct(pn_second)->nodes[0]);
                n_positional += 1;
            } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_second, RULE_comp_for)) {
                // f(x for x in a) needs no unpacking, because the argument node has the same two
                // children as a comprehension node: the item and the comp_for.
                compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
                n_positional += 1;
            } else {
                // Only a plain name can stand before the equals sign, so f(a.b=1) is an error.
                if (!QL_PARSE_NODE_IS_ID(pns_arg->nodes[0])) {
                    compile_syntax_error(comp, pn_arg, QL_MSG(compile_keyword_not_identifier));
                    return;
                }
                // The name goes below its value, matching the null and mapping pushed for a double
                // star.
                ql_emit_bc_load_const_str(emit, pn_id(pns_arg->nodes[0]));
                compile_node(comp, pn_second);
                n_keyword += 1;
                seen_keyword = true;
            }
        } else {
            // Only a double star or a keyword blocks a plain argument. One after a single star is
            // fine, as in f(*a, b).
            ql_rom_error_text_t misplaced =
                argument_order_error(star_flags, seen_keyword, QL_MSG(compile_positional_after_dbl_star),
                                     QL_MSG(compile_positional_after_keyword));
            if (misplaced != nullptr) {
                compile_syntax_error(comp, pn_arg, misplaced);
                return;
            }
            compile_node(comp, pn_arg);
            n_positional += 1;
        }
    }
    // A starred argument counts as one here however many values it yields at run time. A total of
    // 255 of either sort passes and 256 is refused, as it would spill out of its byte.
    if (n_positional > kMaxCallArgs || n_keyword > kMaxCallArgs) {
        compile_syntax_error(comp, pn_arglist, QL_MSG(compile_too_many_args));
        return;
    }
    // The bitmap is pushed last, above all the arguments, and only when the flags tell the call to
    // expect it. With f(**k) alone it is pushed as 0.
    if (star_flags != 0) {
        ql_emit_bc_load_const_small_int(emit, (ql_int_t)star_bitmap);
    }
    if (is_method_call) {
        ql_emit_bc_call_method(emit, n_positional, n_keyword, star_flags);
    } else {
        ql_emit_bc_call_function(emit, n_positional, n_keyword, star_flags);
    }
}

// A brace display that OrderedDict may be filled from in place: a dict
// display, never a set or a comprehension (which would leave their own
// object on the stack).
static bool pn_is_dict_display(ql_parse_node_t pn) {
    if (!QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_brace)) {
        return false;
    }
    ql_parse_node_t pn_inner = pn_struct(pn)->nodes[0];
    // {} is a dict display, so OrderedDict({}) also takes the direct route.
    if (QL_PARSE_NODE_IS_NULL(pn_inner) || QL_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker_item)) {
        return true;
    }
    if (!QL_PARSE_NODE_IS_STRUCT_KIND(pn_inner, RULE_dictorsetmaker)) {
        return false;
    }
    // The first test excludes sets and the second excludes dict comprehensions. A mixed display
    // such as {1: 2, 3} passes both and is reported by compile_atom_brace_helper.
    ql_parse_node_struct_t *pns_maker = pn_struct(pn_inner);
    return QL_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[0], RULE_dictorsetmaker_item) &&
           QL_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[1], RULE_dictorsetmaker_list);
}

// super() with no arguments in a method: super(__class__, first parameter).
// Answers the number of trailers consumed, or 0 after an error.
static size_t compile_super_call(compiler_t *comp, ql_parse_node_t pn, ql_parse_node_t *trailers, size_t n_trailers) {
    // The value of the name super is already on the stack, so after the two loads below it the
    // order is super, __class__, first parameter.
    emit_t *emit = comp->emit;
    compile_load_id(comp, QL_QSTR___class__);
    scope_t *scope = comp->scope_cur;
    qstr self_name = QL_QSTRnull;
    // The first entry flagged as a parameter is taken, so the result depends on the order of
    // id_info. The name need not be self.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].flags & ID_FLAG_IS_PARAM) {
            self_name = scope->id_info[i].qst;
            break;
        }
    }
    if (self_name == QL_QSTRnull) {
        compile_syntax_error(comp, pn, QL_MSG(compile_super_cant_find_self));
        return 0;
    }
    compile_load_id(comp, self_name);
    // super().name(args) is joined into one method load and call, with no separate super object
    // made first. trailers[0] is the empty call, so the name and its arguments are at 1 and 2.
    if (n_trailers >= 3 && QL_PARSE_NODE_IS_STRUCT_KIND(trailers[1], RULE_trailer_period) &&
        QL_PARSE_NODE_IS_STRUCT_KIND(trailers[2], RULE_trailer_paren)) {
        ql_emit_bc_load_method(emit, pn_id(pn_struct(trailers[1])->nodes[0]), true);
        compile_trailer_paren_helper(comp, pn_struct(trailers[2])->nodes[0], true, 0);
        return 3;
    }
    // Anything else, such as super() alone or super().x, makes the real call and consumes only the
    // parentheses. The caller then goes on with .x as an ordinary trailer.
    ql_emit_bc_call_function(emit, 2, 0, 0);
    return 1;
}

// Compiles the atom, lets the two special forms consume the leading trailers, then applies the
// remaining ones from left to right. Each trailer works on the value the previous one left on the
// stack.
void compile_atom_expr_normal(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_parse_node_t pn_atom = pns->nodes[0];
    // Compiled before the special forms are tested, because both of them use the value of the name
    // as their callee.
    compile_node(comp, pn_atom);

    ql_parse_node_t *trailers;
    size_t n = ql_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    size_t i = 0;
    bool first_is_call = n >= 1 && QL_PARSE_NODE_IS_STRUCT_KIND(trailers[0], RULE_trailer_paren);
    // The match is on the written name and an empty argument list, directly in a function scope.
    // super(A, self), or super() inside a lambda or comprehension, is compiled as an ordinary
    // call.
    if (first_is_call && comp->scope_cur->kind == SCOPE_FUNCTION &&
        QL_PARSE_NODE_IS_ID(pn_atom) && pn_id(pn_atom) == QL_QSTR_super &&
        QL_PARSE_NODE_IS_NULL(pn_struct(trailers[0])->nodes[0])) {
        i = compile_super_call(comp, pns_as_pn(pns), trailers, n);
        // Success consumes at least one trailer, so 0 can stand for an error that has already been
        // reported.
        if (i == 0) {
            return;
        }
    } else if (first_is_call && QL_PARSE_NODE_IS_ID(pn_atom) && pn_id(pn_atom) == QL_QSTR_OrderedDict &&
               pn_is_dict_display(pn_struct(trailers[0])->nodes[0])) {
        // The items go straight into a new ordered dict, in written order.
        ql_emit_bc_call_function(emit, 0, 0, 0);
        // The new ordered dict sits where the map of a display would be, so the helper is told not
        // to build one and stores into it directly.
        compile_atom_brace_helper(comp, pn_struct(pn_struct(trailers[0])->nodes[0]), false);
        i = 1;
    }

    while (i < n) {
        // A name followed by a call is emitted as a method load and method call, without an
        // attribute load in between. In a.b.c(1).d, .b goes alone, .c(1) as a pair and .d alone.
        if (i + 1 < n && QL_PARSE_NODE_IS_STRUCT_KIND(trailers[i], RULE_trailer_period) &&
            QL_PARSE_NODE_IS_STRUCT_KIND(trailers[i + 1], RULE_trailer_paren)) {
            ql_emit_bc_load_method(emit, pn_id(pn_struct(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, pn_struct(trailers[i + 1])->nodes[0], true, 0);
            i += 2;
        } else {
            compile_node(comp, trailers[i]);
            i += 1;
        }
    }
}

// --- subscripts -------------------------------------------------------------------------------

// Ends a slice whose start and stop are on the stack: with a step, a
// slice of three, else of two.
static void compile_slice_step(compiler_t *comp, ql_parse_node_t pn_step) {
    // A step can also be null when the second colon is written without one, as in a[x:y:], which
    // then gives a slice of two.
    if (QL_PARSE_NODE_IS_NULL(pn_step)) {
        ql_emit_bc_build(comp->emit, 2, BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        ql_emit_bc_build(comp->emit, 3, BUILD_SLICE);
    }
}

// Pushes start, stop and, if given, step in that order, with None for a missing bound, then builds
// the slice. a[:] pushes None twice and builds 2; a[1:5:2] pushes 1, 5, 2 and builds 3.
void compile_subscript(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_parse_node_t pn_rest;
    if (pns_kind(pns) == RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        assert(QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_subscript_3));
        pn_rest = pn_struct(pns->nodes[1])->nodes[0];
    } else {
        // No start was written, so None takes its place and the first child is already what
        // follows the colon.
        ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
        pn_rest = pns->nodes[0];
    }

    if (QL_PARSE_NODE_IS_NULL(pn_rest)) {
        ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE); // a[x:]
        compile_slice_step(comp, QL_PARSE_NODE_NULL);
    } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_subscript_3c)) {
        ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE); // a[x::s]
        compile_slice_step(comp, pn_struct(pn_rest)->nodes[0]);
    } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_rest, RULE_subscript_3d)) {
        ql_parse_node_struct_t *pns_3d = pn_struct(pn_rest); // a[x:y:s]
        compile_node(comp, pns_3d->nodes[0]);
        assert(QL_PARSE_NODE_IS_STRUCT_KIND(pns_3d->nodes[1], RULE_sliceop));
        compile_slice_step(comp, pn_struct(pns_3d->nodes[1])->nodes[0]);
    } else {
        compile_node(comp, pn_rest); // a[x:y]
        compile_slice_step(comp, QL_PARSE_NODE_NULL);
    }
}

// --- operators ----------------------------------------------------------------------------------

void compile_binary_op(compiler_t *comp, ql_parse_node_struct_t *pns) {
    // expr, xor_expr and and_expr map onto OR, XOR and AND in rule order.
    ql_binary_op_t op = (ql_binary_op_t)(pns_kind(pns) - ((int)RULE_expr - (int)QL_BINARY_OP_OR));
    size_t n = pns_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Each operator is emitted as soon as its right operand is there, so a | b | c is computed as
    // (a | b) | c.
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        ql_emit_bc_binary_op(comp->emit, op);
    }
}

void compile_term(compiler_t *comp, ql_parse_node_struct_t *pns) {
    size_t n = pns_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Operands sit at even indexes and operator tokens at odd ones: a * b / c has five children
    // and i takes 1 and 3.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        ql_uint_t tok = QL_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        // The operator is found by a fixed offset from its token, so these tokens and the binary
        // operators must be listed in the same order in both enums. Reordering one of them
        // silently selects wrong operators.
        ql_emit_bc_binary_op(comp->emit, (ql_binary_op_t)(tok - ((int)QL_TOKEN_OP_DBL_LESS - (int)QL_BINARY_OP_LSHIFT)));
    }
}

void compile_power(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    ql_emit_bc_binary_op(comp->emit, QL_BINARY_OP_POWER);
}

void compile_factor_2(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    ql_unary_op_t op;
    if (QL_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[0], QL_TOKEN_OP_TILDE)) {
        op = QL_UNARY_OP_INVERT;
    } else if (QL_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[0], QL_TOKEN_OP_PLUS)) {
        op = QL_UNARY_OP_POSITIVE;
    } else {
        assert(QL_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[0], QL_TOKEN_OP_MINUS));
        op = QL_UNARY_OP_NEGATIVE;
    }
    ql_emit_bc_unary_op(comp->emit, op);
}

void compile_not_test_2(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    ql_emit_bc_unary_op(comp->emit, QL_UNARY_OP_NOT);
}

// The jump keeps the deciding operand on the stack and falling through drops it, so either way one
// value is left at l_end. The result is that operand itself, not a bool: for 0 or 5 the 0 is
// dropped and 5 remains.
void compile_or_and_test(compiler_t *comp, ql_parse_node_struct_t *pns) {
    bool cond = pns_kind(pns) == RULE_or_test;
    ql_uint_t l_end = comp_next_label(comp);
    size_t n = pns_num_nodes(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        // The last operand needs no test, since its value is the result once the others did not
        // decide.
        if (i + 1 < n) {
            ql_emit_bc_jump_if_or_pop(comp->emit, cond, l_end);
        }
    }
    ql_emit_bc_label_assign(comp->emit, l_end);
}

static ql_binary_op_t comparison_op(ql_parse_node_t pn_op) {
    if (QL_PARSE_NODE_IS_TOKEN(pn_op)) {
        ql_uint_t tok = QL_PARSE_NODE_LEAF_ARG(pn_op);
        // in lies outside the range of comparison tokens that the offset below covers, so it is
        // picked out first.
        if (tok == QL_TOKEN_KW_IN) {
            return QL_BINARY_OP_IN;
        }
        assert(tok >= QL_TOKEN_OP_LESS && tok <= QL_TOKEN_OP_NOT_EQUAL);
        return (ql_binary_op_t)(tok - ((int)QL_TOKEN_OP_LESS - (int)QL_BINARY_OP_LESS));
    }
    ql_parse_node_struct_t *pns = pn_struct(pn_op);
    if (pns_kind(pns) == RULE_comp_op_not_in) {
        return QL_BINARY_OP_NOT_IN;
    }
    assert(pns_kind(pns) == RULE_comp_op_is);
    // The child of an is node is present only when not was written after it.
    return QL_PARSE_NODE_IS_NULL(pns->nodes[0]) ? QL_BINARY_OP_IS : QL_BINARY_OP_IS_NOT;
}

void compile_comparison(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    size_t n = pns_num_nodes(pns);
    // A single comparison has three children and a chain at least five, as in a < b < c. Only a
    // chain needs the failure path.
    bool chained = n >= 4;
    ql_uint_t l_fail = chained ? comp_next_label(comp) : 0;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool last = i + 2 >= n;
        if (!last) {
            // Keep the middle operand for the next comparison.
            ql_emit_bc_dup_top(emit);
            ql_emit_bc_rot_three(emit);
        }
        // With a and b pushed, the duplicate and rotation turn a, b into b, a, b. The comparison
        // takes the upper two and leaves b below its result, so b is evaluated only once.
        ql_emit_bc_binary_op(emit, comparison_op(pns->nodes[i]));
        if (!last) {
            // A true result is dropped, leaving b as the left operand of the next comparison. A
            // false one jumps with both b and the result still on the stack.
            ql_emit_bc_jump_if_or_pop(emit, false, l_fail);
        }
    }
    if (chained) {
        ql_uint_t l_end = comp_next_label(comp);
        // When the last comparison is reached only its result is on the stack, so this path must
        // skip the cleanup.
        ql_emit_bc_jump(emit, l_end);
        ql_emit_bc_label_assign(emit, l_fail);
        // The failure path arrives with one value more than the path just emitted, and the tracked
        // depth is corrected for that. Swapping and popping then removes the kept operand: for 5 <
        // 1 < 3 the 1 goes and False stays.
        ql_emit_bc_adjust_stack_size(emit, 1);
        ql_emit_bc_rot_two(emit);
        ql_emit_bc_pop_top(emit);
        ql_emit_bc_label_assign(emit, l_end);
    }
}

void compile_test_if_expr(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    assert(QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_test_if_else));
    ql_parse_node_struct_t *pns_else = pn_struct(pns->nodes[1]);
    ql_uint_t l_fail = comp_next_label(comp);
    ql_uint_t l_end = comp_next_label(comp);
    // The condition is tested first although it is written after the value, so only the chosen
    // side is evaluated.
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    ql_emit_bc_jump(emit, l_end);
    ql_emit_bc_label_assign(emit, l_fail);
    ql_emit_bc_adjust_stack_size(emit, -1); // one of the two values is on the stack
    compile_node(comp, pns_else->nodes[1]);
    ql_emit_bc_label_assign(emit, l_end);
}

// --- conditions --------------------------------------------------------------------------------

void c_if_cond(compiler_t *comp, ql_parse_node_t pn, bool jump_if, ql_uint_t label) {
    // Jumps to label when the truth of the condition equals jump_if and falls through otherwise.
    // No value is left on the stack in either case, unlike with compile_node.
    emit_t *emit = comp->emit;
    // A constant condition emits no test: it becomes a plain jump or nothing at all. The same
    // holds for the true constants below, with the sense reversed.
    if (ql_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            ql_emit_bc_jump(emit, label);
        }
        return;
    }
    if (ql_parse_node_is_const_true(pn)) {
        if (jump_if) {
            ql_emit_bc_jump(emit, label);
        }
        return;
    }
    if (QL_PARSE_NODE_IS_STRUCT(pn)) {
        compile_check_depth();
        ql_parse_node_struct_t *pns = pn_struct(pn);
        ql_uint_t kind = pns_kind(pns);
        size_t n = pns_num_nodes(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // or jumps on the first true operand, and on the first false one.
            bool short_circuit = kind == RULE_or_test;
            // When the deciding outcome is also the one that jumps, every operand can go straight
            // to the label: a or b with jump_if true jumps on a or on b.
            if (jump_if == short_circuit) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // In the other case an early decision must not jump to label. For a and b with
                // jump_if true, a false a goes to l_skip, just past the whole test, and only the
                // last operand may jump to label.
                ql_uint_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], short_circuit, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                ql_emit_bc_label_assign(emit, l_skip);
            }
            return;
        }
        // not only reverses the sense of the jump, so no operator is emitted for it.
        if (kind == RULE_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    ql_emit_bc_pop_jump_if(emit, jump_if, label);
}

// --- assignment expressions, yield, await ------------------------------------------------------

// Binds an assignment expression's target in the scope that encloses a
// comprehension (pass 1).
static void compile_namedexpr_bind_in_parent(compiler_t *comp, ql_parse_node_t pn_name) {
    // A target such as y in [y := x for x in a] must outlive the comprehension. It is therefore
    // entered in the parent and then declared global or nonlocal in the comprehension's own scope.
    qstr name = pn_id(pn_name);
    scope_t *scope = comp->scope_cur;
    scope_t *parent = scope->parent;
    id_info_t *id_parent = ql_emit_common_get_id_for_modification(parent, name);
    // The parent has declared the name global, so the comprehension must use the same global and
    // not a nonlocal.
    if (id_parent->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
        scope_find_or_add_id(scope, name, ID_INFO_KIND_GLOBAL_EXPLICIT);
        return;
    }
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_UNDECIDED);
    // A parent without a parent of its own is the outermost scope, whose names are globals.
    bool is_global = parent->parent == nullptr;
    if (!is_global && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = ID_INFO_KIND_UNDECIDED; // read earlier in the comprehension
    }
    compile_declare_global_or_nonlocal(comp, pn_name, id, is_global);
}

void compile_namedexpr_helper(compiler_t *comp, ql_parse_node_t pn_name, ql_parse_node_t pn_expr) {
    if (!QL_PARSE_NODE_IS_ID(pn_name)) {
        compile_syntax_error(comp, pn_name, QL_MSG(compile_cant_assign));
        compile_node(comp, pn_expr);
        return;
    }
    compile_node(comp, pn_expr);
    // The store takes one copy and the other stays as the value of the expression.
    ql_emit_bc_dup_top(comp->emit);
    // Has to come before the store, so that the name already has its outer binding when the store
    // refers to it.
    if (comp->pass == QL_PASS_SCOPE && scope_is_comprehension(comp->scope_cur->kind)) {
        compile_namedexpr_bind_in_parent(comp, pn_name);
    }
    compile_store_id(comp, pn_id(pn_name));
}

void compile_namedexpr(compiler_t *comp, ql_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// Looks at the current scope only, so a yield or await directly in a comprehension is refused even
// when a function surrounds it.
static bool scope_can_yield(const scope_t *scope) {
    return scope->kind == SCOPE_FUNCTION || scope->kind == SCOPE_LAMBDA;
}

// Expects the iterable on the stack. The None above its iterator is the first value sent in, as a
// fresh generator accepts nothing else.
void compile_yield_from(compiler_t *comp) {
    ql_emit_bc_get_iter(comp->emit, false);
    ql_emit_bc_load_const_tok(comp->emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_yield(comp->emit, YIELD_FROM);
}

void compile_yield_expr(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    if (!scope_can_yield(comp->scope_cur)) {
        compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_yield_outside_function));
        return;
    }
    ql_parse_node_t pn_arg = pns->nodes[0];
    if (QL_PARSE_NODE_IS_NULL(pn_arg)) {
        // A bare yield yields None.
        ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
        ql_emit_bc_yield(emit, YIELD_VALUE);
    } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_yield_arg_from)) {
        if (comp->scope_cur->scope_flags & QL_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, pn_arg, QL_MSG(compile_yield_from_in_async));
            return;
        }
        compile_node(comp, pn_struct(pn_arg)->nodes[0]);
        compile_yield_from(comp);
    } else {
        compile_node(comp, pn_arg);
        ql_emit_bc_yield(emit, YIELD_VALUE);
    }
}

// Calls the named method, without arguments, on the object on the stack and waits for what it
// returns, leaving the final result in the object's place.
void compile_await_object_method(compiler_t *comp, qstr method) {
    ql_emit_bc_load_method(comp->emit, method, false);
    ql_emit_bc_call_method(comp->emit, 0, 0, 0);
    compile_yield_from(comp);
}

void compile_atom_expr_await(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    if (!scope_can_yield(comp->scope_cur)) {
        compile_syntax_error(comp, pns_as_pn(pns), QL_MSG(compile_await_outside_function));
        return;
    }
    compile_atom_expr_normal(comp, pns); // same layout: atom, then trailers or null
    ql_emit_bc_load_method(emit, QL_QSTR___await__, false);
    ql_emit_bc_call_method(emit, 0, 0, 0);
    // What __await__ returns is used as the iterator directly, so there is no get_iter as in
    // compile_yield_from; None is again the first value sent.
    ql_emit_bc_load_const_tok(emit, QL_TOKEN_KW_NONE);
    ql_emit_bc_yield(emit, YIELD_FROM);
}
