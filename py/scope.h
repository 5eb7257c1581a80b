// Scopes of the compiler: one per piece of code that becomes a function
// object (module body, function, lambda, class body, comprehension), with
// the identifiers it names and how each is reached at run time.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/bc.h"
#include "py/keyindex.h"
#include "py/parse.h"
#include "py/ptr.h"
#include "py/qstr.h"

struct ql_raw_code_t;

// The compiler's passes over each scope.  Pass 1 records identifiers; the
// emitter measures the stack in pass 2 and the code in pass 3, and writes
// the bytecode in pass 4 (repeated until the jump sizes settle).
typedef enum {
    QL_PASS_SCOPE = 1,
    QL_PASS_STACK_SIZE = 2,
    QL_PASS_CODE_SIZE = 3,
    QL_PASS_EMIT = 4,
} pass_kind_t;

// Code-generation options a scope records.  All code is bytecode; the
// native values exist only so that the decorators naming them can be told
// apart.
#define QL_EMIT_OPT_NONE (0)
#define QL_EMIT_OPT_BYTECODE (1)
#define QL_EMIT_OPT_NATIVE_PYTHON (2)
#define QL_EMIT_OPT_VIPER (3)
#define QL_EMIT_OPT_ASM (4)

// Scope kinds.  Kinds from SCOPE_LAMBDA on are function-like (they have
// local slots); SCOPE_LIST_COMP to SCOPE_GEN_EXPR are the comprehensions.
typedef enum {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
} scope_kind_t;

inline bool scope_is_function_like(uint32_t kind) { return kind >= SCOPE_LAMBDA; }
inline bool scope_is_comprehension(uint32_t kind) { return kind >= SCOPE_LIST_COMP && kind <= SCOPE_GEN_EXPR; }

// How an identifier is reached; the emitter picks the load, store and
// delete operations from it.
typedef enum {
    ID_INFO_KIND_UNDECIDED = 0,               // transient, within pass 1
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,         // named, not bound here: by name
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2, // bound in a module or class scope: by name
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,         // declared global, or free in a function: global
    ID_INFO_KIND_LOCAL = 4,                   // a fast local slot
    ID_INFO_KIND_CELL = 5,                    // a local slot holding a cell inner scopes capture
    ID_INFO_KIND_FREE = 6,                    // a cell captured from an enclosing scope
} id_info_kind_t;

#define ID_FLAG_IS_PARAM (0x01)
#define ID_FLAG_IS_STAR_PARAM (0x02)
#define ID_FLAG_IS_DBL_STAR_PARAM (0x04)

struct id_info_t {
    uint8_t kind;       // id_info_kind_t
    uint8_t flags;      // ID_FLAG_*
    uint16_t local_num; // slot, once the scope is numbered
    qstr qst;
};
static_assert(sizeof(id_info_t) == 8);

// One scope.  The record and its identifier array are collected-heap blocks
// owned by the compiler for one compilation; the raw code outlives them.
struct scope_t {
    uint32_t kind; // scope_kind_t
    ql_ptr<scope_t> parent; // null only for the module scope
    ql_ptr<scope_t> next;   // the compiler's list, in creation order
    ql_parse_node_t pn;     // the construct (the whole tree for the module)
    ql_ptr<ql_raw_code_t> raw_code;
    uint16_t simple_name;   // interned-string number
    uint16_t scope_flags;   // QL_SCOPE_FLAG_*
    uint16_t emit_options;  // QL_EMIT_OPT_*
    uint16_t num_pos_args;  // free variables included once numbered
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;     // deepest value stack, set by the emitter
    uint16_t exc_stack_size; // deepest nesting of exception blocks
    uint32_t num_jumps;      // jumps written in pass 1, set by the emitter
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    ql_ptr<id_info_t> id_info; // identifiers in first-mention order
    // Where each name is in id_info, once the scope has more names than a
    // search in order finds quickly (every pass looks up every name).
    ql_name_index_t id_index;
};

// A zero-filled scope of the given kind for the construct pn, with a new
// raw-code record.  Function and class scopes take their name from the
// identifier in pn's first node.  MemoryError when the heap is exhausted.
scope_t *scope_new(scope_kind_t kind, ql_parse_node_t pn, uint16_t emit_options);
// Frees the identifier array and the record; the raw code stays.
void scope_free(scope_t *scope);
// The entry for qst, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The entry for qst, unchanged when it exists, else a new entry of the given
// kind.  Adding may move the array: earlier entry pointers become stale.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind);
// The entry for qst in the outermost (module) scope, or null; never adds.
id_info_t *scope_find_global(scope_t *scope, qstr qst);
// Makes an implicit global a free variable when an enclosing function-like
// scope binds the name, and passes the cell down through the scopes between.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
// Numbers the slots: free variables first, then parameters (the *name one
// after the plain ones), other locals, then cells that are not parameters.
void scope_compute_things(scope_t *scope);
