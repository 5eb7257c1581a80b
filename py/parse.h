// The parser: the token stream of one lexer to a parse tree for the compiler,
// with constants folded on the way.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/obj.h"
#include "py/lexer.h"
#include "genhdr/grammar.generated.h"

// A parse node is one word:
//   0                   the null node (an absent optional part)
//   ...xxx1             a small integer, encoded like a small-int handle
//   ...xx10             a leaf: kind in the low 4 bits, value in the rest
//                       (ID and STRING: an interned string; TOKEN: a token kind)
//   ...xx00, non-zero   a pointer to a node record (ql_parse_node_struct_t)
typedef ql_uint_t ql_parse_node_t;

#define QL_PARSE_NODE_NULL (0)
#define QL_PARSE_NODE_SMALL_INT (0x1)
#define QL_PARSE_NODE_ID (0x02)
#define QL_PARSE_NODE_STRING (0x06)
#define QL_PARSE_NODE_TOKEN (0x0a)

// A node record: the line of the rule's first token, the rule id in the low 8
// bits of kind_num_nodes and the child count above them, then the children.
// A RULE_const_object record has one child that is an object handle, not a
// parse node.
struct ql_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;
    ql_parse_node_t nodes[];
};

QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_NULL(ql_parse_node_t pn) { return pn == QL_PARSE_NODE_NULL; }
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_LEAF(ql_parse_node_t pn) { return (pn & 3) != 0; }
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_STRUCT(ql_parse_node_t pn) { return pn != 0 && (pn & 3) == 0; }
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_SMALL_INT(ql_parse_node_t pn) { return (pn & 1) != 0; }
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_ID(ql_parse_node_t pn) { return (pn & 0x0f) == QL_PARSE_NODE_ID; }
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_STRING(ql_parse_node_t pn) { return (pn & 0x0f) == QL_PARSE_NODE_STRING; }
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_TOKEN(ql_parse_node_t pn) { return (pn & 0x0f) == QL_PARSE_NODE_TOKEN; }
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_TOKEN_KIND(ql_parse_node_t pn, ql_token_kind_t k) {
    return pn == (((ql_parse_node_t)k << 4) | QL_PARSE_NODE_TOKEN);
}
QL_ALWAYSINLINE ql_uint_t QL_PARSE_NODE_LEAF_KIND(ql_parse_node_t pn) { return pn & 0x0f; }
QL_ALWAYSINLINE ql_uint_t QL_PARSE_NODE_LEAF_ARG(ql_parse_node_t pn) { return pn >> 4; }
QL_ALWAYSINLINE ql_int_t QL_PARSE_NODE_LEAF_SMALL_INT(ql_parse_node_t pn) { return (ql_int_t)pn >> 1; }
QL_ALWAYSINLINE ql_parse_node_t ql_parse_node_new_small_int(ql_int_t v) {
    return (ql_parse_node_t)(((ql_uint_t)v << 1) | 1);
}
QL_ALWAYSINLINE ql_parse_node_t ql_parse_node_new_leaf(ql_uint_t kind, ql_uint_t arg) {
    return (ql_parse_node_t)(kind | (arg << 4));
}
QL_ALWAYSINLINE ql_parse_node_struct_t *QL_PARSE_NODE_STRUCT(ql_parse_node_t pn) {
    return reinterpret_cast<ql_parse_node_struct_t *>(static_cast<uintptr_t>(pn));
}
QL_ALWAYSINLINE ql_uint_t QL_PARSE_NODE_STRUCT_KIND(const ql_parse_node_struct_t *pns) {
    return pns->kind_num_nodes & 0xff;
}
QL_ALWAYSINLINE ql_uint_t QL_PARSE_NODE_STRUCT_NUM_NODES(const ql_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
// True for a node record of the given rule.
QL_ALWAYSINLINE bool QL_PARSE_NODE_IS_STRUCT_KIND(ql_parse_node_t pn, ql_uint_t rule) {
    return QL_PARSE_NODE_IS_STRUCT(pn) && QL_PARSE_NODE_STRUCT_KIND(QL_PARSE_NODE_STRUCT(pn)) == rule;
}

// Node records are packed into chunks of the collected heap, chained newest
// first once closed.
struct ql_parse_chunk_t {
    ql_uint_t alloc;
    union {
        ql_uint_t used;              // while the chunk is being filled
        ql_ptr<ql_parse_chunk_t> next; // once closed: the next older chunk
    } union_;
    uint8_t data[];
};

struct ql_parse_tree_t {
    ql_parse_node_t root;
    ql_parse_chunk_t *chunk; // the newest chunk, head of the chain
};

typedef enum {
    QL_PARSE_SINGLE_INPUT = 0, // one REPL statement
    QL_PARSE_FILE_INPUT = 1,   // a module
    QL_PARSE_EVAL_INPUT = 2,   // an expression
} ql_parse_input_kind_t;

// Parses the lexer's whole input.  The lexer is taken over: it is freed
// before ql_parse returns or raises.  Raises SyntaxError or IndentationError
// located at the offending token, MemoryError when the heap is exhausted.
ql_parse_tree_t ql_parse(ql_lexer_t *lex, ql_parse_input_kind_t input_kind);
// Frees every chunk of the tree.
void ql_parse_tree_clear(ql_parse_tree_t *tree);

// Lets one item and a list of items be handled alike: a null node gives 0
// items; a record of rule pn_kind gives its children; any other node is a
// list of one, itself.
size_t ql_parse_node_extract_list(ql_parse_node_t *pn, size_t pn_kind, ql_parse_node_t **nodes);

// Constants: small ints, string leaves, the tokens None, True, False and
// «...», const_object records and the empty tuple «()».
bool ql_parse_node_is_const(ql_parse_node_t pn);
// The object of a constant node.
ql_obj_t ql_parse_node_convert_to_obj(ql_parse_node_t pn);
bool ql_parse_node_is_const_false(ql_parse_node_t pn);
bool ql_parse_node_is_const_true(ql_parse_node_t pn);
// True, with the number in *o, for a small int or a const_object holding an
// int or a float.
bool ql_parse_node_get_number_maybe(ql_parse_node_t pn, ql_obj_t *o);
