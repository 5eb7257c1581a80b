// Scopes and their identifiers: creation, lookup, closing over enclosing
// variables and numbering of the local slots.
#include "py/scope.h"

#include <cassert>

#include "py/emitglue.h"
#include "py/misc.h"

// Simple names of the scope kinds, one interned-string number per kind; the
// class and function entries are unused (those scopes are named by their
// definition).
static const uint8_t scope_simple_name_table[] = {
    [SCOPE_MODULE] = QL_QSTR__lt_module_gt_,
    [SCOPE_CLASS] = 0,
    [SCOPE_LAMBDA] = QL_QSTR__lt_lambda_gt_,
    [SCOPE_LIST_COMP] = QL_QSTR__lt_listcomp_gt_,
    [SCOPE_DICT_COMP] = QL_QSTR__lt_dictcomp_gt_,
    [SCOPE_SET_COMP] = QL_QSTR__lt_setcomp_gt_,
    [SCOPE_GEN_EXPR] = QL_QSTR__lt_genexpr_gt_,
    [SCOPE_FUNCTION] = 0,
};

static constexpr uint16_t kIdInfoInitial = 4;
static constexpr uint16_t kIdInfoGrowBy = 6;

scope_t *scope_new(scope_kind_t kind, ql_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = m_new<scope_t>(1);
    *scope = scope_t{};
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        assert(QL_PARSE_NODE_IS_STRUCT(pn));
        ql_parse_node_t name = QL_PARSE_NODE_STRUCT(pn)->nodes[0];
        assert(QL_PARSE_NODE_IS_ID(name));
        scope->simple_name = (uint16_t)QL_PARSE_NODE_LEAF_ARG(name);
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = ql_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = kIdInfoInitial;
    scope->id_info = m_new<id_info_t>(kIdInfoInitial);
    return scope;
}

void scope_free(scope_t *scope) {
    ql_key_index_clear(&scope->id_index);
    m_del(scope->id_info.get());
    m_del(scope);
}

// Up to this many names a search in order is as quick as the index and
// costs no memory; past it every name goes into the scope's index.
static constexpr uint16_t kIdsSearchedInOrder = 16;

// The index answers only while it holds every entry (the names are
// distinct, so its count tells); otherwise the search in order does.
static bool scope_has_index(const scope_t *scope) {
    return scope->id_info_len > kIdsSearchedInOrder && ql_key_index_is_on(&scope->id_index) &&
           scope->id_index.used == scope->id_info_len;
}

// Keeps the index in step with the array after entry i was added or moved:
// the first entry past the searched ones puts every entry in.
static void scope_index_entry(scope_t *scope, size_t i) {
    if (scope->id_info_len <= kIdsSearchedInOrder) {
        return;
    }
    size_t first = scope->id_info_len == kIdsSearchedInOrder + 1 && i + 1 == scope->id_info_len ? 0 : i;
    for (size_t j = first; j <= i; j++) {
        ql_key_index_put(&scope->id_index, (uint32_t)scope->id_info[j].qst, (uint32_t)j);
    }
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    if (scope_has_index(scope)) {
        uint32_t i;
        return ql_key_index_get(&scope->id_index, (uint32_t)qst, &i) ? &scope->id_info[i] : nullptr;
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        // The counts are 16 bits: a scope with more names than that is
        // refused as memory it cannot have.  (The compiler refuses far
        // fewer names per scope once the scope pass has counted them.)
        if (scope->id_info_alloc > UINT16_MAX - kIdInfoGrowBy) {
            m_malloc_fail((size_t)(scope->id_info_alloc + kIdInfoGrowBy) * sizeof(id_info_t));
        }
        scope->id_info = m_renew(scope->id_info.get(), scope->id_info_alloc + kIdInfoGrowBy);
        scope->id_info_alloc += kIdInfoGrowBy;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    scope_index_entry(scope, scope->id_info_len - 1);
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Marks the name as passed down from the scope that binds it: free in every
// scope between, a cell where it is bound.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    assert(scope->parent);
    for (scope_t *s = scope->parent; s->parent; s = s->parent) {
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_UNDECIDED);
        if (id->kind == ID_INFO_KIND_UNDECIDED) {
            id->kind = ID_INFO_KIND_FREE;
        } else {
            if (id->kind == ID_INFO_KIND_LOCAL) {
                id->kind = ID_INFO_KIND_CELL;
            } else {
                assert(id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
            }
            return;
        }
    }
    // The walk always ends at the binding scope, which lies below the module.
    assert(!"closed-over name has no binding scope");
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (!scope->parent) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent; s = s->parent) {
        id_info_t *outer = scope_find(s, id->qst);
        if (outer == nullptr) {
            continue;
        }
        if (outer->kind == ID_INFO_KIND_LOCAL || outer->kind == ID_INFO_KIND_CELL || outer->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope, id->qst);
        }
        return;
    }
}

// Moves the *name parameter after every plain parameter, so that its slot
// follows the positional and keyword-only ones: it trades places with the
// last plain parameter (keyword-only parameters are bound by name, so their
// order does not matter).
static void scope_put_star_param_last(scope_t *scope) {
    id_info_t *last_plain = nullptr;
    for (size_t i = scope->id_info_len; i-- > 0;) {
        id_info_t *id = &scope->id_info[i];
        if (id->flags == ID_FLAG_IS_PARAM) {
            if (last_plain == nullptr) {
                last_plain = id;
            }
        } else if (id->flags & ID_FLAG_IS_STAR_PARAM) {
            if (last_plain != nullptr) {
                id_info_t tmp = *id;
                *id = *last_plain;
                *last_plain = tmp;
                scope_index_entry(scope, (size_t)(id - scope->id_info.get()));
                scope_index_entry(scope, (size_t)(last_plain - scope->id_info.get()));
            }
            return;
        }
    }
}

void scope_compute_things(scope_t *scope) {
    if (scope->scope_flags & QL_SCOPE_FLAG_VARARGS) {
        scope_put_star_param_last(scope);
    }

    bool function_like = scope_is_function_like(scope->kind);
    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == QL_QSTR___class__) {
            continue;
        }
        if (function_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    if (!scope->parent) {
        return;
    }
    // Free variables take the first slots, in the order the creating scope
    // pushes their cells.  A scope without any skips the walk over its
    // parent's names (a module of thousands of names and functions).
    bool has_free = false;
    for (size_t i = 0; i < scope->id_info_len && !has_free; i++) {
        has_free = scope->id_info[i].kind == ID_INFO_KIND_FREE;
    }
    if (!has_free) {
        return;
    }
    uint16_t num_free = 0;
    scope_t *parent = scope->parent;
    for (size_t i = 0; i < parent->id_info_len; i++) {
        id_info_t *outer = &parent->id_info[i];
        if (outer->kind != ID_INFO_KIND_CELL && outer->kind != ID_INFO_KIND_FREE) {
            continue;
        }
        // A scope's names are distinct: at most one entry matches.
        id_info_t *id = scope_find(scope, outer->qst);
        if (id != nullptr && id->kind == ID_INFO_KIND_FREE) {
            assert(!(id->flags & ID_FLAG_IS_PARAM));
            id->local_num = num_free++;
        }
    }
    if (num_free > 0) {
        for (size_t i = 0; i < scope->id_info_len; i++) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
                id->local_num += num_free;
            }
        }
        scope->num_pos_args += num_free;
        scope->num_locals += num_free;
    }
}
