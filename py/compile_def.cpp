// Code where function and class objects are made: def, async def, lambda,
// class, decorators, and the shared step that turns a compiled scope into a
// function or closure at run time.
#include <cassert>

#include "py/compile_internal.h"

// The closed-over count travels in one byte; child indexes in 16 bits.
static constexpr size_t kMaxClosedOver = 0xff;
static constexpr size_t kMaxChildren = 0xffff;

void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    emit_t *emit = comp->emit;
    if (n_kw_defaults > 0) {
        this_scope->scope_flags |= QL_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = (uint16_t)n_pos_defaults;

    // The cells arrive in the new function's first slots, in the order of
    // this scope's identifiers (the order its free variables were numbered in).
    size_t n_closed = 0;
    scope_t *scope = comp->scope_cur;
    if (scope->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < scope->id_info_len; i++) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; j++) {
                id_info_t *id_inner = &this_scope->id_info[j];
                if (id_inner->kind == ID_INFO_KIND_FREE && id_inner->qst == id->qst) {
                    ql_emit_bc_load_local(emit, id->qst, id->local_num, ID_OP_FAST);
                    n_closed += 1;
                }
            }
        }
    }
    if (n_closed > kMaxClosedOver || comp->emit_common.ct_cur_child >= kMaxChildren) {
        compile_syntax_error(comp, this_scope->pn,
                             n_closed > kMaxClosedOver ? QL_MSG(compile_too_many_closed_over)
                                                       : QL_MSG(compile_function_too_large));
        // Keep the stack count balanced; no later pass runs.
        ql_emit_bc_adjust_stack_size(emit, -(ql_int_t)n_closed);
        n_closed = 0;
    }
    if (n_closed > 0) {
        ql_emit_bc_make_closure(emit, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        ql_emit_bc_make_function(emit, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// --- parameters with defaults ---------------------------------------------------------------

static void check_non_default_param(compiler_t *comp, ql_parse_node_t pn) {
    if (!comp->have_star && comp->num_default_params > 0) {
        compile_syntax_error(comp, pn, QL_MSG(compile_non_default_after_default));
    }
}

// Compiles one parameter's default in the enclosing scope: positional
// defaults stay on the stack for a tuple, keyword-only ones go into a dict
// (the tuple of positional defaults is built before the first of them).
static void compile_funcdef_lambdef_param(compiler_t *comp, ql_parse_node_t pn) {
    emit_t *emit = comp->emit;
    if (QL_PARSE_NODE_IS_ID(pn)) {
        check_non_default_param(comp, pn);
        return;
    }
    assert(QL_PARSE_NODE_IS_STRUCT(pn));
    ql_parse_node_struct_t *pns = pn_struct(pn);
    ql_uint_t kind = pns_kind(pns);
    if (kind == RULE_typedargslist_star || kind == RULE_varargslist_star) {
        comp->have_star = true;
        return;
    }
    if (kind == RULE_typedargslist_dbl_star || kind == RULE_varargslist_dbl_star) {
        return;
    }
    assert(kind == RULE_typedargslist_name || kind == RULE_varargslist_name);
    ql_parse_node_t pn_default = kind == RULE_typedargslist_name ? pns->nodes[2] : pns->nodes[1];
    if (QL_PARSE_NODE_IS_NULL(pn_default)) {
        check_non_default_param(comp, pn);
        return;
    }
    if (comp->num_default_params == UINT16_MAX || comp->num_dict_params == UINT16_MAX) {
        compile_syntax_error(comp, pn, QL_MSG(compile_too_many_args));
        return;
    }
    if (!comp->have_star) {
        comp->num_default_params += 1;
        compile_node(comp, pn_default);
        return;
    }
    comp->num_dict_params += 1;
    if (comp->num_dict_params == 1) {
        if (comp->num_default_params == 0) {
            ql_emit_bc_load_null(emit);
        } else {
            ql_emit_bc_build(emit, comp->num_default_params, BUILD_TUPLE);
        }
        ql_emit_bc_build(emit, 0, BUILD_MAP);
    }
    compile_node(comp, pn_default);
    ql_emit_bc_load_const_str(emit, pn_id(pns->nodes[0]));
    ql_emit_bc_store_map(emit);
}

static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, ql_parse_node_t pn_params,
                                    ql_uint_t pn_list_kind) {
    // A lambda in a default value has its own counts.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    apply_to_single_or_list(comp, pn_params, pn_list_kind, compile_funcdef_lambdef_param);
    // Made even after an error: the pass goes on to its end, and what follows
    // counts on the function's place on the value stack (a decorator's call,
    // a display's build).
    if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
        ql_emit_bc_build(comp->emit, comp->num_default_params, BUILD_TUPLE);
        ql_emit_bc_load_null(comp->emit);
    }
    close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

// --- def, lambda, class -------------------------------------------------------------------------

scope_t *compile_funcdef_helper(compiler_t *comp, ql_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == QL_PASS_SCOPE) {
        scope_t *scope = scope_new_and_link(comp, SCOPE_FUNCTION, pns_as_pn(pns), emit_options);
        pns->nodes[4] = scope_as_pn(scope);
    }
    scope_t *scope = pn_scope(pns->nodes[4]);
    compile_funcdef_lambdef(comp, scope, pns->nodes[1], RULE_typedargslist);
    return scope;
}

void compile_funcdef(compiler_t *comp, ql_parse_node_struct_t *pns) {
    scope_t *scope = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, scope->simple_name);
}

void compile_lambdef(compiler_t *comp, ql_parse_node_struct_t *pns) {
    if (comp->pass == QL_PASS_SCOPE) {
        scope_t *scope = scope_new_and_link(comp, SCOPE_LAMBDA, pns_as_pn(pns), comp->scope_cur->emit_options);
        pns->nodes[2] = scope_as_pn(scope);
    }
    compile_funcdef_lambdef(comp, pn_scope(pns->nodes[2]), pns->nodes[0], RULE_varargslist);
}

static scope_t *compile_classdef_helper(compiler_t *comp, ql_parse_node_struct_t *pns, uint16_t emit_options) {
    if (comp->pass == QL_PASS_SCOPE) {
        scope_t *scope = scope_new_and_link(comp, SCOPE_CLASS, pns_as_pn(pns), emit_options);
        pns->nodes[3] = scope_as_pn(scope);
    }
    scope_t *scope = pn_scope(pns->nodes[3]);
    emit_t *emit = comp->emit;
    // __build_class__(body function, name, bases and keywords as written)
    ql_emit_bc_load_build_class(emit);
    close_over_variables_etc(comp, scope, 0, 0);
    ql_emit_bc_load_const_str(emit, pn_id(pns->nodes[0]));
    ql_parse_node_t pn_bases = pns->nodes[1];
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_bases, RULE_classdef_2)) {
        pn_bases = QL_PARSE_NODE_NULL; // class A(): has no bases
    }
    compile_trailer_paren_helper(comp, pn_bases, false, 2);
    return scope;
}

void compile_classdef(compiler_t *comp, ql_parse_node_struct_t *pns) {
    scope_t *scope = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, scope->simple_name);
}

// --- decorators ---------------------------------------------------------------------------------

// True for the one argument list the native and viper decorators accept:
// (optional=True).
static bool compile_decorator_optional(ql_parse_node_t pn_trailer) {
    if (!QL_PARSE_NODE_IS_STRUCT_KIND(pn_trailer, RULE_trailer_paren)) {
        return false;
    }
    ql_parse_node_t pn_arg = pn_struct(pn_trailer)->nodes[0];
    if (!QL_PARSE_NODE_IS_STRUCT_KIND(pn_arg, RULE_argument)) {
        return false;
    }
    ql_parse_node_struct_t *pns_arg = pn_struct(pn_arg);
    return QL_PARSE_NODE_IS_ID(pns_arg->nodes[0]) && pn_id(pns_arg->nodes[0]) == QL_QSTR_optional &&
           QL_PARSE_NODE_IS_TOKEN_KIND(pns_arg->nodes[1], QL_TOKEN_KW_TRUE);
}

// A decorator of the quillon module: changes how the function is compiled
// and emits nothing.
static void compile_built_in_decorator(compiler_t *comp, size_t n_parts, ql_parse_node_t *parts,
                                       ql_parse_node_struct_t *pns_decorator, uint16_t *emit_options) {
    ql_parse_node_t pn = pns_as_pn(pns_decorator);
    if (n_parts != 2) {
        compile_syntax_error(comp, pn, QL_MSG(compile_invalid_quillon_decorator));
        return;
    }
    qstr attr = pn_id(parts[1]);
    if (attr == QL_QSTR_bytecode) {
        *emit_options = QL_EMIT_OPT_BYTECODE;
    } else if ((attr == QL_QSTR_native || attr == QL_QSTR_viper) &&
               compile_decorator_optional(pns_decorator->nodes[1])) {
        // Native code is optional here: the function stays bytecode.
    } else {
        compile_syntax_error(comp, pn, QL_MSG(compile_invalid_quillon_decorator));
    }
}

void compile_decorated(compiler_t *comp, ql_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    ql_parse_node_t *decorators;
    size_t n = ql_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_built_in = 0;
    for (size_t i = 0; i < n; i++) {
        assert(QL_PARSE_NODE_IS_STRUCT_KIND(decorators[i], RULE_decorator));
        ql_parse_node_struct_t *pns_decorator = pn_struct(decorators[i]);
        ql_parse_node_t *parts;
        size_t n_parts = ql_parse_node_extract_list(&pns_decorator->nodes[0], RULE_dotted_name, &parts);
        if (pn_id(parts[0]) == QL_QSTR_quillon) {
            n_built_in += 1;
            compile_built_in_decorator(comp, n_parts, parts, pns_decorator, &emit_options);
            continue;
        }
        compile_node(comp, parts[0]);
        for (size_t j = 1; j < n_parts; j++) {
            assert(QL_PARSE_NODE_IS_ID(parts[j]));
            ql_emit_bc_attr(emit, pn_id(parts[j]), ACCESS_LOAD);
        }
        if (!QL_PARSE_NODE_IS_NULL(pns_decorator->nodes[1])) {
            compile_node(comp, pns_decorator->nodes[1]); // a decorator factory's call
        }
    }

    ql_parse_node_struct_t *pns_body = pn_struct(pns->nodes[1]);
    scope_t *scope;
    if (pns_kind(pns_body) == RULE_funcdef) {
        scope = compile_funcdef_helper(comp, pns_body, emit_options);
    } else if (pns_kind(pns_body) == RULE_async_funcdef) {
        assert(QL_PARSE_NODE_IS_STRUCT(pns_body->nodes[0]));
        scope = compile_funcdef_helper(comp, pn_struct(pns_body->nodes[0]), emit_options);
        scope->scope_flags |= QL_SCOPE_FLAG_GENERATOR | QL_SCOPE_FLAG_ASYNC;
    } else {
        assert(pns_kind(pns_body) == RULE_classdef);
        scope = compile_classdef_helper(comp, pns_body, emit_options);
    }

    // Applied bottom to top: the last decorator written is called first.
    for (size_t i = n_built_in; i < n; i++) {
        ql_emit_bc_call_function(emit, 1, 0, 0);
    }
    compile_store_id(comp, scope->simple_name);
}
