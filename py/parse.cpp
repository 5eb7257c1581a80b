// The parser: a table-driven recursive-descent parser without recursion.
//
// The grammar is three constant tables generated from py/grammar.txt.  The
// parser keeps an explicit stack of rules in progress and a stack of
// finished results, so deep nesting costs heap, never machine stack.  Node
// records are packed into chunks; leaves need no memory.  Tokens and
// finished rules pass through push_result_token and push_result_rule, which
// fold constants (see the second half of this file).
#include "py/parse.h"

#include <cassert>
#include <cstring>

#include "py/loopcheck.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/translate.h"

// The tables and their encoding (RULE_ACT_*, RULE_ARG_*).
#include "genhdr/grammar_tables.generated.h"

// Rule ids travel in eight bits, both in rule_stack_t and in the low byte of a node's
// kind_num_nodes, so the number of rules must stay within 256.
static_assert(QL_PARSE_NUM_RULES == 176 && RULE_const_object == 58, "rule ids are fixed");
// get_rule_arg can add 0x100 to an offset, which reaches argument indexes up to 511; 452 entries
// fit below that.
static_assert(sizeof(rule_arg_combined_table) / sizeof(rule_arg_combined_table[0]) == 452, "452 rule arguments");

// The first two are entry counts that alloc_stack may halve when memory is short, STACK_GROW is
// entries added per overflow, and PARSE_CHUNK_INIT is the least number of data bytes in a new
// chunk.
#define RULE_STACK_INIT (64)
#define RESULT_STACK_INIT (32)
#define STACK_GROW (16)
#define PARSE_CHUNK_INIT (16)

// A suspended rule: the line it began on, its id and the place to resume. Lines are cut to 24
// bits, so a line number past 16777215 wraps round.
struct rule_stack_t {
    uint32_t src_line : 24;
    uint32_t rule_id : 8;
    // When the rule resumes, the child it was waiting for is the one at arg_i - 1. In a list rule
    // this runs on past the two table arguments, and its parity tells items from separators.
    ql_uint_t arg_i; // next argument, or for an OR rule the next alternative
};

// The state of one ql_parse call. The record itself lives in that function's frame, while both
// stacks and the chunks are heap blocks that it has to release or hand over.
struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    // Finished nodes wait here until the rule they belong to completes, which replaces its run of
    // results by its own node. A whole successful parse ends with exactly one entry.
    size_t result_stack_alloc;
    size_t result_stack_top;
    ql_parse_node_t *result_stack;

    ql_lexer_t *lexer;
    ql_parse_tree_t tree;
    // The chunk being filled, which is not in tree.chunk yet; null before the first record and
    // after close_chunk.
    ql_parse_chunk_t *cur_chunk;

    // Names declared with «X = const(value)» and their values.
    ql_map_t consts;
};

static const uint16_t *get_rule_arg(uint8_t rule_id) {
    // The table entry gives the low part of the offset; for rules from RULE_ARG_OFFSET_HIGH_RULE
    // on, bit 8 is added. An entry of 5 thus means index 5 for a low rule and 261 for a high one.
    size_t off = rule_arg_offset_table[rule_id];
    if (rule_id >= RULE_ARG_OFFSET_HIGH_RULE) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

// --- node memory ---------------------------------------------------------------

// Shrinks the chunk being filled to its used size and links it into the tree.
static void close_chunk(parser_t *parser) {
    ql_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    // A failure to shrink in place only wastes the slack.
    (void)m_realloc_maybe(chunk, sizeof(ql_parse_chunk_t) + chunk->union_.used, false);
    // The fill mark and the chain pointer share one union, so the used size has to be saved in
    // alloc before next overwrites it.
    chunk->alloc = chunk->union_.used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
    parser->cur_chunk = nullptr;
}

// Hands out num_bytes from the end of the current chunk. Sizes are not rounded up here, so callers
// must ask for multiples of the record alignment. Nodes are known by their address, hence a chunk
// may grow in place but must never move.
static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    ql_parse_chunk_t *chunk = parser->cur_chunk;
    // With alloc 16 and used 12, a request for 8 needs 20 bytes: the chunk grows to 24 and used
    // becomes 20. If it can't grow, the chunk is closed and a new one is started below.
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow the chunk in place by this node; failing that, close it.
        if (m_realloc_maybe(chunk, sizeof(ql_parse_chunk_t) + chunk->alloc + num_bytes, false) != nullptr) {
            chunk->alloc += num_bytes;
        } else {
            close_chunk(parser);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        // A node larger than the minimum gets a chunk of exactly its size; later nodes then try to
        // extend it in place.
        size_t alloc = num_bytes > PARSE_CHUNK_INIT ? num_bytes : PARSE_CHUNK_INIT;
        chunk = static_cast<ql_parse_chunk_t *>(m_malloc(sizeof(ql_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// --- the two stacks --------------------------------------------------------------

static void push_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack = m_renew<rule_stack_t>(parser->rule_stack, parser->rule_stack_alloc + STACK_GROW);
        parser->rule_stack_alloc += STACK_GROW;
    }
    // The entry's address is taken after the growth above, because m_renew may have moved the
    // stack.
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = (uint32_t)src_line;
    rs->rule_id = rule_id;
    rs->arg_i = (ql_uint_t)arg_i;
}

// Starts a child rule at its first argument. The child is stamped with the line of the current
// token, whereas a rule that is pushed again to resume keeps the line it started on.
static void push_rule_from_arg(parser_t *parser, size_t arg) {
    assert((arg & RULE_ARG_KIND_MASK) == RULE_ARG_RULE || (arg & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, (uint8_t)(arg & RULE_ARG_ARG_MASK), 0);
}

// Takes the rule off the stack altogether; a rule that still has work to do must be pushed again
// by the main loop. The stack must not be empty, which the loop condition sees to.
static uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    parser->rule_stack_top -= 1;
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return rs->rule_id;
}

// The rule n entries below the top of the rule stack (0 for the top), or
// RULE_const_object (no grammar entry) when there is none.
static uint8_t peek_rule(parser_t *parser, size_t n) {
    // A rule being finished has already been popped, so in push_result_rule entry 0 is the parent
    // that waits for its result.
    if (n >= parser->rule_stack_top) {
        return RULE_const_object;
    }
    return parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

static void push_result_node(parser_t *parser, ql_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew<ql_parse_node_t>(parser->result_stack, parser->result_stack_alloc + STACK_GROW);
        parser->result_stack_alloc += STACK_GROW;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static ql_parse_node_t pop_result(parser_t *parser) {
    assert(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

// Position 0 is the newest result. Of a rule's num_args results the first in source order is
// therefore at num_args - 1 and the last at 0.
static ql_parse_node_t peek_result(parser_t *parser, size_t pos) {
    assert(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// --- the tree seen from the compiler -----------------------------------------------

size_t ql_parse_node_extract_list(ql_parse_node_t *pn, size_t pn_kind, ql_parse_node_t **nodes) {
    // Presents an optional list uniformly as an array and a count; a null node is an empty list.
    if (QL_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (QL_PARSE_NODE_IS_STRUCT_KIND(*pn, pn_kind)) {
        ql_parse_node_struct_t *pns = QL_PARSE_NODE_STRUCT(*pn);
        *nodes = pns->nodes;
        return QL_PARSE_NODE_STRUCT_NUM_NODES(pns);
    }
    *nodes = pn;
    // The parser leaves a one-item list unwrapped, so a node of another kind is itself the single
    // item. The array is then the caller's own variable, which must outlive the use of *nodes.
    return 1;
}

bool ql_parse_node_is_const(ql_parse_node_t pn) {
    if (QL_PARSE_NODE_IS_SMALL_INT(pn) || QL_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    // Of the token leaves, just these four stand for values; operator tokens in a result list must
    // not pass as constants.
    if (QL_PARSE_NODE_IS_TOKEN(pn)) {
        ql_uint_t tok = QL_PARSE_NODE_LEAF_ARG(pn);
        return tok == QL_TOKEN_ELLIPSIS || tok == QL_TOKEN_KW_FALSE || tok == QL_TOKEN_KW_NONE
               || tok == QL_TOKEN_KW_TRUE;
    }
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return true;
    }
    // «()»: the empty tuple.
    return QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)
           && QL_PARSE_NODE_IS_NULL(QL_PARSE_NODE_STRUCT(pn)->nodes[0]);
}

// The node must satisfy ql_parse_node_is_const: the cases here mirror that test, and the last one
// relies on it having excluded all else.
ql_obj_t ql_parse_node_convert_to_obj(ql_parse_node_t pn) {
    assert(ql_parse_node_is_const(pn));
    if (QL_PARSE_NODE_IS_SMALL_INT(pn)) {
        return QL_OBJ_NEW_SMALL_INT(QL_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (QL_PARSE_NODE_IS_STRING(pn)) {
        return QL_OBJ_NEW_QSTR(QL_PARSE_NODE_LEAF_ARG(pn));
    }
    if (QL_PARSE_NODE_IS_TOKEN(pn)) {
        switch (QL_PARSE_NODE_LEAF_ARG(pn)) {
            case QL_TOKEN_KW_NONE:
                return ql_const_none;
            case QL_TOKEN_KW_TRUE:
                return ql_const_true;
            case QL_TOKEN_KW_FALSE:
                return ql_const_false;
            default:
                assert(QL_PARSE_NODE_LEAF_ARG(pn) == QL_TOKEN_ELLIPSIS);
                return ql_const_ellipsis;
        }
    }
    // Two record kinds remain: a const_object, whose single slot holds the object itself and not a
    // node, and the empty parentheses.
    ql_parse_node_struct_t *pns = QL_PARSE_NODE_STRUCT(pn);
    if (QL_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        return pns->nodes[0];
    }
    return ql_const_empty_tuple;
}

// This is not the opposite of ql_parse_node_is_const_true: for an expression whose value is
// unknown at parse time both answer false. The constant test comes first because the conversion
// requires it.
bool ql_parse_node_is_const_false(ql_parse_node_t pn) {
    return ql_parse_node_is_const(pn) && !ql_obj_is_true(ql_parse_node_convert_to_obj(pn));
}

bool ql_parse_node_is_const_true(ql_parse_node_t pn) {
    return ql_parse_node_is_const(pn) && ql_obj_is_true(ql_parse_node_convert_to_obj(pn));
}

static bool obj_is_int(ql_obj_t o) {
    return ql_obj_is_small_int(o) || ql_obj_is_type(o, &ql_type_int);
}

// Accepts ints and floats as operands for folding. On false *o is left untouched.
bool ql_parse_node_get_number_maybe(ql_parse_node_t pn, ql_obj_t *o) {
    if (QL_PARSE_NODE_IS_SMALL_INT(pn)) {
        *o = QL_OBJ_NEW_SMALL_INT(QL_PARSE_NODE_LEAF_SMALL_INT(pn));
        return true;
    }
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        ql_obj_t obj = QL_PARSE_NODE_STRUCT(pn)->nodes[0];
        if (obj_is_int(obj) || ql_obj_is_float(obj)) {
            *o = obj;
            return true;
        }
    }
    return false;
}

// --- results: tokens and finished rules, with constant folding ---------------------

static ql_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, ql_obj_t obj) {
    auto *pns = static_cast<ql_parse_node_struct_t *>(parser_alloc(parser, sizeof(ql_parse_node_struct_t) + sizeof(ql_obj_t)));
    pns->source_line = (uint32_t)src_line;
    // The low byte is the record kind and the bits above it the number of nodes: 58 | (1 << 8) is
    // 314, a const_object with one slot.
    pns->kind_num_nodes = RULE_const_object | (1 << 8);
    pns->nodes[0] = obj;
    return (ql_parse_node_t)ql_obj_from_ptr(pns);
}

// A small int as a leaf, anything else as a const_object record.
static ql_parse_node_t make_node_const_object_optimised(parser_t *parser, size_t src_line, ql_obj_t obj) {
    // A leaf carries the value in the node word, so the common small numbers take no chunk memory.
    if (ql_obj_is_small_int(obj)) {
        return ql_parse_node_new_small_int(QL_OBJ_SMALL_INT_VALUE(obj));
    }
    return make_node_const_object(parser, src_line, obj);
}

// Turns the current token into a result without advancing the lexer. The caller must move on
// afterwards, not before, since the token's text is read from the lexer's buffer here.
static void push_result_token(parser_t *parser, uint8_t rule_id) {
    ql_lexer_t *lex = parser->lexer;
    ql_parse_node_t pn;
    switch (lex->tok_kind) {
        case QL_TOKEN_NAME: {
            qstr id = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            pn = ql_parse_node_new_leaf(QL_PARSE_NODE_ID, id);
            // A name declared with const() is replaced by its value, but only
            // where it is read as a value.
            if (rule_id == RULE_atom) {
                // An attribute name after a dot is matched by trailer_period itself and so stays
                // an identifier, which fold_constants asserts. An assignment target does come
                // through atom, so a name already declared is replaced there too.
                ql_map_elem_t *elem = ql_map_lookup(&parser->consts, QL_OBJ_NEW_QSTR(id), QL_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimised(parser, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case QL_TOKEN_INTEGER: {
            ql_obj_t o = ql_parse_num_integer(lex->vstr.buf, lex->vstr.len, 0, lex);
            pn = make_node_const_object_optimised(parser, lex->tok_line, o);
            break;
        }
        case QL_TOKEN_FLOAT_OR_IMAG: {
            // The value is kept in a record whatever it is. An imaginary literal is neither int
            // nor float, so ql_parse_node_get_number_maybe refuses it and arithmetic on it is left
            // to run time.
            ql_obj_t o = ql_parse_num_decimal(lex->vstr.buf, lex->vstr.len, true, false, lex);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        case QL_TOKEN_STRING: {
            // Short literals are interned; a long one only if its text already is.
            qstr qst;
            // A text of 10 bytes is interned; one of 11 bytes becomes a leaf if qstr_find_strn
            // knows it and otherwise a str object in a record. Code that looks for strings must
            // expect both forms.
            if (lex->vstr.len <= 10) {
                qst = qstr_from_strn(lex->vstr.buf, lex->vstr.len);
            } else {
                qst = qstr_find_strn(lex->vstr.buf, lex->vstr.len);
            }
            if (qst != QL_QSTRnull) {
                pn = ql_parse_node_new_leaf(QL_PARSE_NODE_STRING, qst);
            } else {
                ql_obj_t o = ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)lex->vstr.buf, lex->vstr.len);
                pn = make_node_const_object(parser, lex->tok_line, o);
            }
            break;
        }
        case QL_TOKEN_BYTES: {
            // Bytes never become a string leaf, however short, because a string leaf converts back
            // to a str.
            ql_obj_t o = ql_obj_new_bytes((const uint8_t *)lex->vstr.buf, lex->vstr.len);
            pn = make_node_const_object(parser, lex->tok_line, o);
            break;
        }
        default:
            // Keywords and operators keep their token kind as the leaf's argument; fold_constants
            // reads the operator back from it.
            pn = ql_parse_node_new_leaf(QL_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// Names whose attributes fold to numbers: «errno.ENOENT».
static const ql_rom_map_elem_t ql_constants_table[] = {
    {QL_OBJ_NEW_QSTR(QL_QSTR_errno), QL_OBJ_FROM_PTR(&ql_module_errno)},
};
// A read-only map over the table above. The const_cast satisfies the field's type, so this map may
// be used for plain lookups but not for adding.
static const ql_map_t ql_constants_map = {
    .all_keys_are_qstrs = 1,
    .is_fixed = 1,
    .is_ordered = 1,
    .used = QL_ARRAY_SIZE(ql_constants_table),
    .alloc = QL_ARRAY_SIZE(ql_constants_table),
    .table = const_cast<ql_map_elem_t *>(ql_constants_table),
};

// Folded integers are kept to this many bits; a larger result (as of
// «2 ** 10**9» on a line that never runs) is left to run time, where it
// costs only the program that asks for it.
#define FOLD_MAX_INT_BITS (4096)

// The length of the magnitude in bits: 0 gives 0, 1 and -1 give 1, and -8 gives 4.
static size_t int_bits(ql_obj_t o) {
    if (ql_obj_is_small_int(o)) {
        ql_int_t v = QL_OBJ_SMALL_INT_VALUE(o);
        // Negating as unsigned is defined even for the most negative value, and zero is set apart
        // because __builtin_clz has no defined result for it.
        ql_uint_t u = v < 0 ? (ql_uint_t)0 - (ql_uint_t)v : (ql_uint_t)v;
        return u == 0 ? 0 : 32 - __builtin_clz(u);
    }
    return (size_t)QL_OBJ_SMALL_INT_VALUE(ql_obj_int_bit_length_impl(o));
}

// True when an integer operation's result could exceed FOLD_MAX_INT_BITS.
static bool fold_result_too_big(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Floats have a fixed size, so an operation with one of them is never held back here.
    if (!obj_is_int(lhs) || !obj_is_int(rhs)) {
        return false;
    }
    size_t lhs_bits = int_bits(lhs);
    switch (op) {
        case QL_BINARY_OP_POWER: {
            if (lhs_bits <= 1) {
                return false; // 0, 1 and -1 stay small whatever the exponent
            }
            // An exponent beyond the small int range is refused when positive. A negative one
            // doesn't make a large integer and goes on to the operation itself.
            if (!ql_obj_is_small_int(rhs)) {
                return ql_obj_int_sign(rhs) > 0;
            }
            ql_int_t exp = QL_OBJ_SMALL_INT_VALUE(rhs);
            // The base is at least 2 to the power lhs_bits - 1, so the product estimates the
            // length of the result: 2 ** 1000000000 gives 1 * 1000000000, far over the limit. The
            // product is taken in 64 bits because it can overflow 32.
            return exp > 0 && (uint64_t)(lhs_bits - 1) * (uint64_t)exp > FOLD_MAX_INT_BITS;
        }
        case QL_BINARY_OP_LSHIFT: {
            // Zero stays zero under any left shift, so the size of the shift doesn't matter.
            if (lhs_bits == 0) {
                return false;
            }
            if (!ql_obj_is_small_int(rhs)) {
                return ql_obj_int_sign(rhs) > 0;
            }
            ql_int_t shift = QL_OBJ_SMALL_INT_VALUE(rhs);
            // 1 << 4095 gives 1 + 4095 = 4096 and is folded; 1 << 4096 gives 4097 and is not. A
            // negative shift passes, raises in ql_binary_op and is left to run time that way.
            return shift > 0 && lhs_bits + (uint64_t)shift > FOLD_MAX_INT_BITS;
        }
        case QL_BINARY_OP_MULTIPLY:
            // A product has at most as many bits as its two factors together.
            return lhs_bits + int_bits(rhs) > FOLD_MAX_INT_BITS;
        // The other operators lengthen an integer by one bit at most, so they need no limit of
        // their own.
        default:
            return false;
    }
}

// Computes lhs op rhs; answers false, leaving the expression to run time,
// when it raises or gives a complex.
static bool binary_op_maybe(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs, ql_obj_t *res) {
    if (fold_result_too_big(op, lhs, rhs)) {
        return false;
    }
    nlr_buf_t nlr;
    // nlr_push answers 0 at first and nonzero when an exception arrives. The exception is dropped,
    // so 1 // 0 is no syntax error and raises when the line runs, if it ever does.
    if (nlr_push(&nlr) == 0) {
        ql_obj_t tmp = ql_binary_op(op, lhs, rhs);
        // The frame must be popped before any return from here, otherwise a later exception would
        // jump into a function that has ended.
        nlr_pop();
        if (ql_obj_is_type(tmp, &ql_type_complex)) {
            return false;
        }
        *res = tmp;
        return true;
    }
    return false;
}

// Arithmetic on number constants, and «errno.NAME».  On success the rule's
// results are replaced by the value.
static bool fold_constants(parser_t *parser, uint8_t rule_id, size_t num_args) {
    // Operands are only peeked at while folding, and popped once the whole value is known. A
    // failure halfway thus leaves the results intact for an ordinary node.
    ql_obj_t arg0;
    if (rule_id == RULE_expr || rule_id == RULE_xor_expr || rule_id == RULE_and_expr || rule_id == RULE_power) {
        // One operator between all the items: | ^ & **
        if (!ql_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // This relies on the ids of expr, xor_expr and and_expr following one another in the same
        // order as the operators for |, ^ and &.
        ql_binary_op_t op = rule_id == RULE_power
                                ? QL_BINARY_OP_POWER
                                : (ql_binary_op_t)(QL_BINARY_OP_OR + (rule_id - RULE_expr));
        // Folds from left to right. For 6 | 1 | 8 arg0 starts as 6 from position 2, becomes 7 with
        // position 1 and 15 with position 0. The index is signed so that the loop can end below
        // zero.
        for (ptrdiff_t i = (ptrdiff_t)num_args - 2; i >= 0; --i) {
            ql_obj_t arg1;
            if (!ql_parse_node_get_number_maybe(peek_result(parser, i), &arg1)
                || !binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_shift_expr || rule_id == RULE_arith_expr || rule_id == RULE_term) {
        // Items and operator tokens alternate: << >> + - * @ // / %
        if (!ql_parse_node_get_number_maybe(peek_result(parser, num_args - 1), &arg0)) {
            return false;
        }
        // Operators sit at odd positions, each with its right operand one below. For 10 - 4 - 3
        // there are five results: arg0 is 10, i = 3 subtracts position 2 and gives 6, i = 1
        // subtracts position 0 and gives 3.
        for (ptrdiff_t i = (ptrdiff_t)num_args - 2; i >= 1; i -= 2) {
            ql_obj_t arg1;
            if (!ql_parse_node_get_number_maybe(peek_result(parser, i - 1), &arg1)) {
                return false;
            }
            ql_token_kind_t tok = (ql_token_kind_t)QL_PARSE_NODE_LEAF_ARG(peek_result(parser, i));
            // The operator tokens from | on must keep the order of the binary operators from
            // QL_BINARY_OP_OR on, for this difference to pick the right one.
            ql_binary_op_t op = (ql_binary_op_t)(QL_BINARY_OP_OR + (tok - QL_TOKEN_OP_PIPE));
            if (!binary_op_maybe(op, arg0, arg1, &arg0)) {
                return false;
            }
        }
    } else if (rule_id == RULE_factor_2) {
        // Unary + - ~ (~ on integers only).
        if (!ql_parse_node_get_number_maybe(peek_result(parser, 0), &arg0)) {
            return false;
        }
        // The operator was pushed before its operand, so it lies one below the top.
        ql_token_kind_t tok = (ql_token_kind_t)QL_PARSE_NODE_LEAF_ARG(peek_result(parser, 1));
        ql_unary_op_t op;
        if (tok == QL_TOKEN_OP_PLUS) {
            op = QL_UNARY_OP_POSITIVE;
        } else if (tok == QL_TOKEN_OP_MINUS) {
            op = QL_UNARY_OP_NEGATIVE;
        } else {
            assert(tok == QL_TOKEN_OP_TILDE);
            // An expression such as ~1.5 stays unfolded, so that its error comes when the line
            // runs.
            if (!obj_is_int(arg0)) {
                return false;
            }
            op = QL_UNARY_OP_INVERT;
        }
        arg0 = ql_unary_op(op, arg0);
    } else if (rule_id == RULE_atom_expr_normal && num_args == 2) {
        // «errno.ENOENT»: an attribute of a module of the constant map.
        ql_parse_node_t pn0 = peek_result(parser, 1);
        ql_parse_node_t pn1 = peek_result(parser, 0);
        if (!QL_PARSE_NODE_IS_ID(pn0) || !QL_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_trailer_period)) {
            return false;
        }
        // The lookup goes by the name as written, without regard to what the program has bound to
        // it.
        ql_map_elem_t *elem = ql_map_lookup(const_cast<ql_map_t *>(&ql_constants_map),
                                            QL_OBJ_NEW_QSTR(QL_PARSE_NODE_LEAF_ARG(pn0)), QL_MAP_LOOKUP);
        if (elem == nullptr) {
            return false;
        }
        ql_parse_node_struct_t *pns1 = QL_PARSE_NODE_STRUCT(pn1);
        assert(QL_PARSE_NODE_IS_ID(pns1->nodes[0]));
        ql_obj_t dest[2];
        ql_load_method_maybe(elem->value, QL_PARSE_NODE_LEAF_ARG(pns1->nodes[0]), dest);
        // A missing name leaves dest[0] null, and a filled dest[1] means a method with its self.
        // These, and attributes that are not numbers, are left to run time.
        if (dest[0] == QL_OBJ_NULL || dest[1] != QL_OBJ_NULL || !(obj_is_int(dest[0]) || ql_obj_is_float(dest[0]))) {
            return false;
        }
        arg0 = dest[0];
    } else {
        return false;
    }

    for (size_t i = num_args; i > 0; --i) {
        pop_result(parser);
    }
    push_result_node(parser, make_node_const_object_optimised(parser, 0, arg0));
    return true;
}

// Replaces the top num_args results by one constant tuple when all of them
// are constants.
static bool build_tuple_from_stack(parser_t *parser, size_t src_line, size_t num_args) {
    // All the items are checked before the first is popped, since a false answer must leave the
    // results for make_node.
    for (size_t i = num_args; i > 0;) {
        --i;
        if (!ql_parse_node_is_const(peek_result(parser, i))) {
            return false;
        }
    }
    ql_obj_tuple_t *tuple = ql_obj_to_ptr<ql_obj_tuple_t>(ql_obj_new_tuple(num_args, nullptr));
    for (size_t i = num_args; i > 0;) {
        --i;
        ql_parse_node_t pn = pop_result(parser);
        // Popping yields the last item first, so the tuple is filled from its end. A nested
        // constant tuple is by now a const_object and goes in as one element.
        tuple->items[i] = ql_parse_node_convert_to_obj(pn);
        if (QL_PARSE_NODE_IS_STRUCT(pn)) {
            // Element records are the newest nodes: give their room back.
            ql_parse_node_struct_t *pns = QL_PARSE_NODE_STRUCT(pn);
            size_t size = sizeof(ql_parse_node_struct_t) + QL_PARSE_NODE_STRUCT_NUM_NODES(pns) * sizeof(ql_parse_node_t);
            ql_parse_chunk_t *chunk = parser->cur_chunk;
            // Room can be returned only from the very end of the fill. In (1.5, 2.5) the record of
            // 2.5 ends at the fill mark and is released, after which that of 1.5 ends there too.
            // The objects themselves live on in the tuple.
            if (chunk != nullptr && (uint8_t *)pns + size == chunk->data + chunk->union_.used) {
                chunk->union_.used -= size;
            }
        }
    }
    push_result_node(parser, make_node_const_object(parser, src_line, QL_OBJ_FROM_PTR(tuple)));
    return true;
}

// «X = const(value)» (also annotated): records the constant; a name that
// starts with "_" exists only at parse time and the statement vanishes.
// Answers true when the statement was replaced by pass.
static bool fold_const_assignment(parser_t *parser) {
    // An expr_stmt has two results, the target below and on top what follows it. Augmented and
    // chained assignments have node kinds of their own on top and declare nothing.
    ql_parse_node_t pn_value = peek_result(parser, 0);
    if (QL_PARSE_NODE_IS_STRUCT_KIND(pn_value, RULE_expr_stmt_augassign)
        || QL_PARSE_NODE_IS_STRUCT_KIND(pn_value, RULE_expr_stmt_assign_list)) {
        return false;
    }
    ql_parse_node_t pn_target = peek_result(parser, 1);
    if (!QL_PARSE_NODE_IS_ID(pn_target) || !QL_PARSE_NODE_IS_STRUCT(pn_value)) {
        return false;
    }
    // Remembers where the value node is stored, so that the const(...) call can be overwritten by
    // its bare argument: the top of the result stack, or the value slot inside an annotation node.
    ql_parse_node_t *value_slot = &parser->result_stack[parser->result_stack_top - 1];
    ql_parse_node_struct_t *pns = QL_PARSE_NODE_STRUCT(pn_value);
    if (QL_PARSE_NODE_STRUCT_KIND(pns) == RULE_annassign) {
        value_slot = &pns->nodes[1];
        // An annotation without a value has no record here, and neither has one with a plain name
        // or small number.
        if (!QL_PARSE_NODE_IS_STRUCT(*value_slot)) {
            return false;
        }
        pns = QL_PARSE_NODE_STRUCT(*value_slot);
    }
    // The match is on form alone: the name const followed by one call trailer. No function is
    // looked up or called.
    if (QL_PARSE_NODE_STRUCT_KIND(pns) != RULE_atom_expr_normal || QL_PARSE_NODE_STRUCT_NUM_NODES(pns) != 2
        || !QL_PARSE_NODE_IS_ID(pns->nodes[0]) || QL_PARSE_NODE_LEAF_ARG(pns->nodes[0]) != QL_QSTR_const
        || !QL_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_trailer_paren)) {
        return false;
    }

    // Inner rules finish before outer ones, so the argument has already been folded: after A =
    // const(2), const(A + 1) arrives here as the leaf 3.
    ql_parse_node_t pn_arg = QL_PARSE_NODE_STRUCT(pns->nodes[1])->nodes[0];
    if (!ql_parse_node_is_const(pn_arg)) {
        ql_obj_t exc = ql_obj_new_exception_msg(&ql_type_SyntaxError, QL_MSG(const_argument_not_constant));
        ql_obj_exception_add_traceback(exc, parser->lexer->source_name, pns->source_line, QL_QSTRnull);
        nlr_raise(exc);
    }

    qstr id = QL_PARSE_NODE_LEAF_ARG(pn_target);
    ql_map_elem_t *elem = ql_map_lookup(&parser->consts, QL_OBJ_NEW_QSTR(id), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A new key comes with a null value. A second declaration of the same name doesn't get this
    // far, because its target was already replaced by the constant in push_result_token and is no
    // longer an identifier.
    assert(elem->value == QL_OBJ_NULL);
    elem->value = ql_parse_node_convert_to_obj(pn_arg);

    // Both results go, and the caller puts a pass statement in their place. Any other name keeps
    // its assignment, now with the bare constant, so it still exists at run time.
    if (qstr_str(id)[0] == '_') {
        pop_result(parser);
        pop_result(parser);
        return true;
    }
    *value_slot = pn_arg;
    return false;
}

static void make_node(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    auto *pns = static_cast<ql_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(ql_parse_node_struct_t) + num_args * sizeof(ql_parse_node_t)));
    pns->source_line = (uint32_t)src_line;
    // Same packing as in make_node_const_object, with the child count above the low byte.
    pns->kind_num_nodes = rule_id | (uint32_t)(num_args << 8);
    for (size_t i = num_args; i > 0;) {
        --i;
        // The newest result is the last child, so filling from the end puts the children in source
        // order.
        pns->nodes[i] = pop_result(parser);
    }
    ql_parse_node_t pn = (ql_parse_node_t)ql_obj_from_ptr(pns);
    push_result_node(parser, pn);
    // For (a, b, c) the results a, b and c are popped into one node, which is pushed twice: once
    // in the place of a and once as the result of the tail. When testlist_comp completes it drops
    // one copy and relabels the other.
    if (rule_id == RULE_testlist_comp_3c) {
        // One copy stands for the first item that this node took over from
        // the enclosing testlist_comp, one for testlist_comp_3b.
        push_result_node(parser, pn);
    }
}

// Completes a rule whose num_args results lie on top of the stack, by leaving one of them, folding
// them to a constant or making a node. The net effect is one result in their place, except for
// testlist_comp_3c, whose node takes one result more and is pushed twice.
static void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    // Parentheses.
    if (rule_id == RULE_atom_paren) {
        // Null stands for empty parentheses and testlist_comp for a tuple or comprehension; both
        // need the atom_paren node to be told from the same contents elsewhere. A tuple already
        // folded to a constant falls under the early return.
        ql_parse_node_t pn = peek_result(parser, 0);
        if (!QL_PARSE_NODE_IS_NULL(pn) && !QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
            return; // «(x)» is just x
        }
    } else if (rule_id == RULE_testlist_comp) {
        assert(num_args == 2);
        ql_parse_node_t pn = peek_result(parser, 0);
        if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3b)) {
            // «(x,)»
            pop_result(parser);
            --num_args;
        } else if (QL_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3c)) {
            // Three or more items: the node already holds them all.
            pop_result(parser);
            assert(pn == peek_result(parser, 0));
            ql_parse_node_struct_t *pns = QL_PARSE_NODE_STRUCT(pn);
            // Replaces the kind in the low byte and keeps the child count above it.
            pns->kind_num_nodes = RULE_testlist_comp | (pns->kind_num_nodes & ~0xffu);
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // Take over the first item of the enclosing testlist_comp too.
        ++num_args;
    }

    // Logical folding: constant operands of «or» and «and».
    if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        bool is_or = rule_id == RULE_or_test;
        // The kept operands are moved down in place; copy_to is the depth below the top where the
        // next one is written. For a or 0 or b: a goes to depth 3, 0 to depth 2, and as 0 is
        // neutral b overwrites it there.
        size_t copy_to = num_args;
        for (size_t i = num_args; i > 0;) {
            --i;
            ql_parse_node_t pn = peek_result(parser, i);
            parser->result_stack[parser->result_stack_top - copy_to] = pn;
            if (i == 0) {
                break; // the last operand always stays
            }
            // A constant that is true ends an or, one that is false ends an and. In a or 1 or b
            // the 1 is kept and b dropped, while a must stay because its value is unknown.
            if (is_or ? ql_parse_node_is_const_true(pn) : ql_parse_node_is_const_false(pn)) {
                break; // decides the result: the rest is dropped
            }
            if (!(is_or ? ql_parse_node_is_const_false(pn) : ql_parse_node_is_const_true(pn))) {
                --copy_to; // keep it; a neutral constant is overwritten
            }
        }
        // The last operand written sits at depth copy_to, so the copy_to - 1 entries above it are
        // stale. In a or 0 or b that is one entry, leaving two operands.
        copy_to -= 1;
        for (size_t i = 0; i < copy_to; ++i) {
            pop_result(parser);
        }
        num_args -= copy_to;
        // A single survivor is the value of the whole expression and needs no node around it.
        if (num_args == 1) {
            return;
        }
    } else if (rule_id == RULE_not_test_2) {
        // The not keyword leaves no result, so the operand is the only one. An operand that is not
        // constant fails both tests and gets an ordinary node below.
        ql_parse_node_t pn = peek_result(parser, 0);
        if (ql_parse_node_is_const_false(pn)) {
            pop_result(parser);
            push_result_node(parser, ql_parse_node_new_leaf(QL_PARSE_NODE_TOKEN, QL_TOKEN_KW_TRUE));
            return;
        }
        if (ql_parse_node_is_const_true(pn)) {
            pop_result(parser);
            push_result_node(parser, ql_parse_node_new_leaf(QL_PARSE_NODE_TOKEN, QL_TOKEN_KW_FALSE));
            return;
        }
    } else if (rule_id == RULE_expr_stmt) {
        if (fold_const_assignment(parser)) {
            // The declaration's two results are gone, so this childless node restores the one
            // result that the parent rule expects.
            make_node(parser, 0, RULE_pass_stmt, 0);
            return;
        }
        make_node(parser, src_line, rule_id, num_args);
        return;
    } else if (fold_constants(parser, rule_id, num_args)) {
        return;
    }

    // Constant tuples: parenthesised, and bare ones as in «x = 1, 2» and
    // «a[1, 2]».  Lists in brackets are never folded.
    if ((rule_id == RULE_testlist_comp && peek_rule(parser, 0) == RULE_atom_paren)
        || rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist || rule_id == RULE_subscriptlist) {
        // The parent rule is what tells (1, 2) from [1, 2]: both reach this point as
        // testlist_comp. If any item is not constant the rule falls through to make_node.
        if (build_tuple_from_stack(parser, src_line, num_args)) {
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c && peek_rule(parser, 2) == RULE_atom_paren) {
        // For (1, 2, 3) the stack holds 1, 2 and 3, and num_args already counts the first. Once
        // folded, the two waiting rules must be removed from the rule stack, since the results
        // they would collect no longer exist.
        assert(peek_rule(parser, 0) == RULE_testlist_comp_3b);
        assert(peek_rule(parser, 1) == RULE_testlist_comp);
        if (build_tuple_from_stack(parser, src_line, num_args)) {
            // atom_paren receives the constant directly.
            parser->rule_stack_top -= 2;
            return;
        }
    }

    make_node(parser, src_line, rule_id, num_args);
}

// --- the main loop -------------------------------------------------------------

QL_NORETURN static void raise_syntax_error(parser_t *parser) {
    ql_lexer_t *lex = parser->lexer;
    ql_obj_t exc;
    // The parser stops at the token it can't accept, so the kind of that token chooses the error.
    // The lexer's own troubles, such as a bad dedent, arrive as token kinds as well.
    switch (lex->tok_kind) {
        case QL_TOKEN_INDENT:
            exc = ql_obj_new_exception_msg(&ql_type_IndentationError, QL_MSG(unexpected_indent));
            break;
        case QL_TOKEN_DEDENT_MISMATCH:
            exc = ql_obj_new_exception_msg(&ql_type_IndentationError, QL_MSG(unindent_does_not_match));
            break;
        case QL_TOKEN_MALFORMED_FSTRING:
            exc = ql_obj_new_exception_msg(&ql_type_SyntaxError, QL_MSG(malformed_fstring));
            break;
        default:
            exc = ql_obj_new_exception_msg(&ql_type_SyntaxError, QL_MSG(invalid_syntax));
            break;
    }
    // The stacks and chunks are left to the collector; the lexer is freed by
    // the clean-up node as the exception passes.
    ql_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, QL_QSTRnull);
    nlr_raise(exc);
}

// Both stacks start as large as the heap allows, down to two entries.
static void *alloc_stack(size_t *alloc, size_t entry_size) {
    // A request for 64 entries is retried with 32, 16 and so on down to 2. *alloc is set to the
    // size obtained, which the push functions need to know when to grow.
    for (size_t n = *alloc; n >= 2; n /= 2) {
        void *p = m_malloc_maybe(n * entry_size);
        if (p != nullptr) {
            *alloc = n;
            return p;
        }
    }
    return nullptr;
}

// Ties the lexer to the exception chain. The node comes first, so its address is also that of the
// guard, which the callback's cast depends on.
struct parse_lexer_guard_t {
    nlr_jump_callback_node_t node;
    ql_lexer_t *lex;
};

static void parse_lexer_guard_fun(void *ctx) {
    ql_lexer_free(static_cast<parse_lexer_guard_t *>(ctx)->lex);
}

// Indexed by ql_parse_input_kind_t.
static const uint8_t top_rule_of_input[] = {RULE_single_input, RULE_file_input, RULE_eval_input};
static_assert(QL_PARSE_SINGLE_INPUT == 0 && QL_PARSE_FILE_INPUT == 1 && QL_PARSE_EVAL_INPUT == 2);

// Takes over the lexer, which is freed on success and on an exception alike, so the caller must
// not use it afterwards. Each turn of the main loop pops a rule and either completes it, suspends
// it beneath a child, or sets backtrack to report failure to the rule below. There is one token of
// lookahead and no way to return a consumed one.
ql_parse_tree_t ql_parse(ql_lexer_t *lex, ql_parse_input_kind_t input_kind) {
    parse_lexer_guard_t guard;
    guard.lex = lex;
    // The guard is set up before anything that can raise, so the lexer is released even when the
    // stacks can't be allocated.
    nlr_push_jump_callback(&guard.node, parse_lexer_guard_fun);

    parser_t parser;
    parser.lexer = lex;
    parser.rule_stack_top = 0;
    parser.rule_stack_alloc = RULE_STACK_INIT;
    parser.rule_stack = static_cast<rule_stack_t *>(alloc_stack(&parser.rule_stack_alloc, sizeof(rule_stack_t)));
    parser.result_stack_top = 0;
    parser.result_stack_alloc = RESULT_STACK_INIT;
    parser.result_stack =
        static_cast<ql_parse_node_t *>(alloc_stack(&parser.result_stack_alloc, sizeof(ql_parse_node_t)));
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        ql_raise_msg(&ql_type_MemoryError, QL_MSG(parser_could_not_allocate_memory));
    }
    parser.tree.root = QL_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.cur_chunk = nullptr;
    ql_map_init(&parser.consts, 0);

    assert(input_kind < QL_ARRAY_SIZE(top_rule_of_input));
    push_rule(&parser, lex->tok_line, top_rule_of_input[input_kind], 0);

    // Carries the outcome of a child to its parent, which is the next rule popped. A rule that
    // fails this way has taken no token and left no result.
    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        // Ctrl-C and the board's end come in between the steps of a long
        // source; the guard frees the lexer, the collector the rest.
        ql_loop_turn();
        size_t i;
        size_t rule_src_line;
        uint8_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t rule_act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        // For an OR or AND rule this is the number of arguments, for a list rule the kind of list.
        size_t n = rule_act & RULE_ACT_ARG_MASK;

        switch (rule_act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                // A resumed rule arrives with i above 0. Without backtrack its child has already
                // left the result, which serves as this rule's own.
                if (i > 0 && !backtrack) {
                    break; // the alternative tried last matched
                }
                backtrack = false;
                bool matched = false;
                for (; i < n && !matched; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOKEN) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            push_result_token(&parser, rule_id);
                            ql_lexer_to_next(lex);
                            matched = true;
                        }
                    } else {
                        assert((arg & RULE_ARG_KIND_MASK) == RULE_ARG_RULE);
                        // The last alternative is run without saving this rule: whether it matches
                        // or fails, its outcome goes straight to the parent, and the stack stays
                        // shallower.
                        if (i + 1 < n) {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                        }
                        push_rule_from_arg(&parser, arg);
                        // This merely ends the loop. Whether the alternative really matches is
                        // learnt when the child has run.
                        matched = true;
                    }
                }
                if (!matched) {
                    backtrack = true; // no alternative: fail without consuming
                }
                break;
            }

            case RULE_ACT_AND: {
                if (backtrack) {
                    // The child at i - 1 failed.
                    assert(i > 0);
                    // An absent optional part leaves a null result, so that the children of a rule
                    // keep fixed positions.
                    if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        push_result_node(&parser, QL_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i == 1) {
                        break; // fail; nothing consumed yet
                    } else {
                        // Past the first argument tokens may already be consumed, and they can't
                        // be put back for another alternative to try.
                        raise_syntax_error(&parser);
                    }
                }

                bool pending_child = false;
                for (; i < n; ++i) {
                    uint16_t arg = rule_arg[i];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOKEN) {
                        ql_token_kind_t tok_kind = (ql_token_kind_t)(arg & RULE_ARG_ARG_MASK);
                        if (lex->tok_kind != tok_kind) {
                            if (i > 0) {
                                raise_syntax_error(&parser);
                            }
                            backtrack = true;
                            break;
                        }
                        // Just names leave a result here; other tokens are implied by the rule.
                        // The count of results further down must follow the same rule.
                        if (tok_kind == QL_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        ql_lexer_to_next(lex);
                    } else {
                        // The saved index points past the child, so that on return a success
                        // continues with the next argument and a failure is found at i - 1.
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        pending_child = true;
                        break;
                    }
                }
                if (backtrack || pending_child) {
                    break;
                }

                // Every argument matched.  A constant alone as a statement
                // (a docstring, a number) compiles to nothing outside the REPL.
                if (input_kind != QL_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt
                    && QL_PARSE_NODE_IS_NULL(peek_result(&parser, 0))) {
                    // The results are the expression, here one below the top, and null for the
                    // absent assignment. Both are popped, and the pass node takes their place as
                    // the one result of the statement.
                    ql_parse_node_t p = peek_result(&parser, 1);
                    if ((QL_PARSE_NODE_IS_LEAF(p) && !QL_PARSE_NODE_IS_ID(p))
                        || QL_PARSE_NODE_IS_STRUCT_KIND(p, RULE_const_object)) {
                        pop_result(&parser);
                        pop_result(&parser);
                        push_result_rule(&parser, rule_src_line, RULE_pass_stmt, 0);
                        break;
                    }
                }

                // Count the results, from the last argument back: tokens left
                // one only when they were names.
                size_t num_results = 0;
                size_t num_not_null = 0;
                for (size_t x = n; x > 0;) {
                    --x;
                    uint16_t arg = rule_arg[x];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOKEN) {
                        if ((arg & RULE_ARG_ARG_MASK) == QL_TOKEN_NAME) {
                            ++num_results;
                            ++num_not_null;
                        }
                    } else {
                        // Walking back from the last argument, num_results counts the results
                        // already passed, which makes it the depth of the next one to look at.
                        if (!QL_PARSE_NODE_IS_NULL(peek_result(&parser, num_results))) {
                            ++num_not_null;
                        }
                        ++num_results;
                    }
                }

                // A rule whose optional tail is absent, say with results x and null, adds no
                // meaning and is replaced by x. This keeps the many levels of expression rules out
                // of the tree.
                if (num_not_null == 1 && (rule_act & RULE_ACT_PASS_SINGLE)) {
                    ql_parse_node_t pn = QL_PARSE_NODE_NULL;
                    for (size_t x = 0; x < num_results; ++x) {
                        ql_parse_node_t pn2 = pop_result(&parser);
                        if (!QL_PARSE_NODE_IS_NULL(pn2)) {
                            pn = pn2;
                        }
                    }
                    push_result_node(&parser, pn);
                } else {
                    if (rule_act & RULE_ACT_ADD_NULL) {
                        // Room for the compiler's scope.
                        push_result_node(&parser, QL_PARSE_NODE_NULL);
                        ++num_results;
                    }
                    push_result_rule(&parser, rule_src_line, rule_id, num_results);
                }
                break;
            }

            default: {
                assert((rule_act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST);
                // For lists n is the list kind.
                bool separated = n != RULE_LIST_REPEATED;
                bool had_trailing_sep = false;
                bool pending_child = false;
                if (!backtrack) {
                    for (;;) {
                        // In a separated list even indexes are items, described by argument 0, and
                        // odd ones separators, described by argument 1. A repeated list uses
                        // argument 0 throughout.
                        bool at_separator = separated && (i & 1) != 0;
                        uint16_t arg = rule_arg[at_separator ? 1 : 0];
                        if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOKEN) {
                            if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                                if (!at_separator) {
                                    push_result_token(&parser, rule_id);
                                }
                                ql_lexer_to_next(lex);
                                ++i;
                            } else {
                                // Counting the failed element too puts it at i - 1, just as when a
                                // child rule fails and this rule resumes with its saved index.
                                ++i;
                                backtrack = true;
                                break;
                            }
                        } else {
                            push_rule(&parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(&parser, arg);
                            pending_child = true;
                            break;
                        }
                    }
                }
                if (pending_child) {
                    break;
                }

                // An element failed at index i - 1.
                assert(backtrack);
                if (i == 1) {
                    break; // not even one item: the list fails
                }
                // An odd i means that the missing element has an even index, hence an item after a
                // separator. In a, b, the item at index 4 is missing and i is 5.
                if (separated && (i & 1) != 0) {
                    // An item is missing after a separator.
                    if (n != RULE_LIST_SEPARATED_TRAILING) {
                        raise_syntax_error(&parser);
                    }
                    had_trailing_sep = true;
                }
                // The failure marked the end of the list and has been dealt with; the list itself
                // succeeded, and the parent must not see it as failed.
                backtrack = false;

                size_t num_results;
                // For a, b the separator at index 3 is missing, so i is 4 and 4 / 2 gives two
                // items; with a trailing comma 5 / 2 gives two as well. When separators are rules,
                // as + and - are, a + b also ends with i = 4 but has three results, operator
                // included.
                if (separated && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOKEN) {
                    num_results = i / 2; // separator tokens left no results
                } else {
                    num_results = i - 1;
                }
                // A lone item stays as it is, but a trailing separator forces a node, for it makes
                // a one-item tuple of the item.
                if (num_results != 1 || had_trailing_sep) {
                    push_result_rule(&parser, rule_src_line, rule_id, num_results);
                }
                break;
            }
        }
    }

    ql_map_deinit(&parser.consts);
    // The last chunk must be linked in before the tree is returned, or ql_parse_tree_clear would
    // not reach it.
    close_chunk(&parser);

    // The start rule may finish with input left over, or fail and leave no result; both are syntax
    // errors at the current token.
    if (lex->tok_kind != QL_TOKEN_END || parser.result_stack_top == 0) {
        raise_syntax_error(&parser);
    }
    assert(parser.result_stack_top == 1);
    parser.tree.root = parser.result_stack[0];

    m_del(parser.rule_stack);
    m_del(parser.result_stack);

    // Frees the lexer.
    nlr_pop_jump_callback(true);

    // The tree is returned by value and its chunks now belong to the caller, who releases them
    // with ql_parse_tree_clear.
    return parser.tree;
}

void ql_parse_tree_clear(ql_parse_tree_t *tree) {
    ql_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        // The link lies inside the chunk, so it is read before the chunk is freed.
        ql_parse_chunk_t *next = chunk->union_.next;
        m_del(chunk);
        chunk = next;
    }
    // A second call finds no chunks and does nothing. The root is not reset, and as its records
    // were in the chunks it must not be followed any more.
    tree->chunk = nullptr;
}
