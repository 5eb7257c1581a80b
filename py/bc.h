// The bytecode's encodings and the frame of a running bytecode function:
// varints, the prelude of a code blob, the line-number table, the code state
// (frame) with its exception-handler records, and the module context whose
// tables the operands index.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/bc0.h"
#include "py/obj.h"
#include "py/objmodule.h"

struct ql_obj_fun_bc_t;

// --- module context ----------------------------------------------------------

// The tables that bytecode operands index: interned-string numbers (entry 0
// is the source file name) and constant objects.
struct ql_module_constants_t {
    ql_ptr<qstr_short_t> qstr_table;
    ql_ptr<ql_obj_t> obj_table;
};

// Every function made from one module points at this record.
struct ql_module_context_t {
    ql_obj_module_t module;
    ql_module_constants_t constants;
};

// --- scope flags stored in the prelude ----------------------------------------

#define QL_SCOPE_FLAG_GENERATOR (0x01)
#define QL_SCOPE_FLAG_VARKEYWORDS (0x02)
#define QL_SCOPE_FLAG_VARARGS (0x04)
#define QL_SCOPE_FLAG_DEFKWARGS (0x08)
#define QL_SCOPE_FLAG_ASYNC (0x10)
#define QL_SCOPE_FLAG_ALL_SIG (0x1f)

// --- varints -------------------------------------------------------------------

// Hands out the next n output bytes, or null when there is nowhere to write.
typedef uint8_t *(*ql_encode_uint_allocator_t)(void *env, size_t n);

// Writes val as an unsigned varint: 7-bit groups, most significant first,
// bit 7 set on every byte but the last.
void ql_encode_uint(void *env, ql_encode_uint_allocator_t allocator, ql_uint_t val);
inline ql_uint_t ql_decode_uint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    ql_uint_t value = *p++;
    // Most operands (table indexes, counts, locals) fit one byte.
    if (QL_LIKELY(value < 0x80)) {
        *ptr = p;
        return value;
    }
    value &= 0x7f;
    uint8_t byte;
    do {
        byte = *p++;
        value = (value << 7) | (byte & 0x7f);
    } while (byte & 0x80);
    *ptr = p;
    return value;
}
ql_uint_t ql_decode_uint_value(const uint8_t *ptr);
const uint8_t *ql_decode_uint_skip(const uint8_t *ptr);

// The signed varint of QL_BC_LOAD_CONST_SMALL_INT: bit 6 of the first byte
// is the sign.
inline ql_int_t ql_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    ql_uint_t value = (*p & 0x40) ? QL_UINT_MAX : 0;
    uint8_t byte;
    do {
        byte = *p++;
        value = (value << 7) | (byte & 0x7f);
    } while (byte & 0x80);
    *ptr = p;
    return (ql_int_t)value;
}

// Jump offsets: short form one byte, long form two (bit 7 of the first byte
// set).  Signed offsets are biased by 0x40 (short) or 0x4000 (long).
#define QL_BC_JUMP_SHORT_SIGNED_BIAS (0x40)
#define QL_BC_JUMP_LONG_SIGNED_BIAS (0x4000)
constexpr bool ql_bc_jump_is_signed(uint8_t opcode) { return opcode < QL_BC_JUMP_IF_TRUE_OR_POP; }
// Decodes the offset at *ptr for the jump opcode and advances past it.
inline ql_int_t ql_decode_jump(uint8_t opcode, const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    ql_int_t offset = p[0];
    bool is_signed = ql_bc_jump_is_signed(opcode);
    if (offset & 0x80) {
        offset = (offset & 0x7f) | (p[1] << 7);
        *ptr = p + 2;
        return is_signed ? offset - QL_BC_JUMP_LONG_SIGNED_BIAS : offset;
    }
    *ptr = p + 1;
    return is_signed ? offset - QL_BC_JUMP_SHORT_SIGNED_BIAS : offset;
}

// --- the prelude ------------------------------------------------------------------

// The six values of the signature.
struct ql_bc_signature_t {
    size_t n_state;
    size_t n_exc_stack;
    unsigned scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Everything a prelude says, with pointers into the blob.
struct ql_bc_prelude_t {
    ql_bc_signature_t sig;
    size_t n_info;
    size_t n_cell;
    const uint8_t *info;            // the simple name's qstr index
    const uint8_t *arg_names;       // n_pos_args + n_kwonly_args qstr indexes
    const uint8_t *line_info;       // the line-number table
    const uint8_t *line_info_top;   // end of the info section
    const uint8_t *cells;           // n_cell local numbers
    const uint8_t *opcodes;         // the first opcode
    ql_uint_t qstr_block_name_idx;  // index of the simple name
};

// Decoders of trusted blobs (compiled here, or loaded and verified).
void ql_bc_decode_signature_long(const uint8_t **ip, ql_bc_signature_t *sig);

// A one-byte signature z (bit 7 clear) holds the frame size, the handler
// count and the positional parameter count; its function has no star,
// keyword-only or default parameters.
inline bool ql_bc_signature_is_short(uint8_t z) { return (z & 0x80) == 0; }
inline size_t ql_bc_short_n_state(uint8_t z) { return ((z >> 3) & 0xf) + 1; }
inline size_t ql_bc_short_n_exc_stack(uint8_t z) { return (z >> 2) & 1; }
inline size_t ql_bc_short_n_pos_args(uint8_t z) { return z & 3; }

// Most functions have a one-byte signature: decoded here, the rest out of
// line.
inline void ql_bc_decode_signature(const uint8_t **ip, ql_bc_signature_t *sig) {
    uint8_t z = **ip;
    if (!ql_bc_signature_is_short(z)) {
        ql_bc_decode_signature_long(ip, sig);
        return;
    }
    *ip += 1;
    sig->n_state = ql_bc_short_n_state(z);
    sig->n_exc_stack = ql_bc_short_n_exc_stack(z);
    sig->scope_flags = 0;
    sig->n_pos_args = ql_bc_short_n_pos_args(z);
    sig->n_kwonly_args = 0;
    sig->n_def_pos_args = 0;
}
void ql_bc_decode_size_long(const uint8_t **ip, size_t *n_info, size_t *n_cell);
inline void ql_bc_decode_size(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    uint8_t z = **ip;
    if (z & 0x80) {
        ql_bc_decode_size_long(ip, n_info, n_cell);
        return;
    }
    *ip += 1;
    *n_info = (z & 0x7e) >> 1;
    *n_cell = z & 1;
}
void ql_bc_prelude_decode(const uint8_t *bytecode, ql_bc_prelude_t *prelude);

// Writers of the signature and size fields (the emitter and test tools);
// each calls out for one byte at a time.
typedef void (*ql_bc_byte_writer_t)(void *env, uint8_t b);
void ql_bc_encode_signature(void *env, ql_bc_byte_writer_t write, const ql_bc_signature_t *sig);
void ql_bc_encode_size(void *env, ql_bc_byte_writer_t write, size_t n_info, size_t n_cell);

// Line of the instruction at bytecode offset bc_offset, from the table that
// runs from line_info to line_info_top.
size_t ql_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);

// --- frames ---------------------------------------------------------------------------

// One active try, with or finally block.  val_sp is the value-stack pointer
// at entry with bit 1 set for a finally-type handler (finally, with) and
// bit 0 also set for a with block.  prev_exc is the exception that entered
// the handler, or a small int when an unwind jump or a return entered it.
struct ql_exc_stack_t {
    ql_ptr<const uint8_t> handler;
    uint32_t val_sp;
    ql_obj_t prev_exc;
};
static_assert(sizeof(ql_exc_stack_t) == 12);

#define QL_TAGPTR_FINALLY (2u)
#define QL_TAGPTR_WITH (1u)
inline ql_obj_t *ql_exc_stack_sp(const ql_exc_stack_t *e) {
    return reinterpret_cast<ql_obj_t *>(static_cast<uintptr_t>(e->val_sp & ~3u));
}
inline bool ql_exc_stack_is_finally(const ql_exc_stack_t *e) { return (e->val_sp & QL_TAGPTR_FINALLY) != 0; }
inline bool ql_exc_stack_is_with(const ql_exc_stack_t *e) { return (e->val_sp & QL_TAGPTR_WITH) != 0; }

// The frame of one running bytecode function, followed in the same block by
// n_state object words (the value stack from word 0 upwards, local i at word
// n_state - 1 - i) and then by the exception-handler records.
struct ql_code_state_t {
    ql_ptr<ql_obj_fun_bc_t> fun_bc;
    ql_ptr<const uint8_t> ip;
    ql_ptr<ql_obj_t> sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    ql_ptr<ql_obj_dict_t> old_globals;
    ql_obj_t state[];
};
static_assert(sizeof(ql_code_state_t) == 20);

inline ql_exc_stack_t *ql_code_state_exc_stack(ql_code_state_t *cs) {
    return reinterpret_cast<ql_exc_stack_t *>(&cs->state[cs->n_state]);
}
// Bytes of a frame block for the given counts.
inline size_t ql_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(ql_code_state_t) + n_state * sizeof(ql_obj_t) + n_exc_stack * sizeof(ql_exc_stack_t);
}

// Result of one run of the interpreter.
typedef enum {
    QL_VM_RETURN_NORMAL = 0,     // the return value is at the saved sp
    QL_VM_RETURN_YIELD = 1,      // the yielded value is at the saved sp
    QL_VM_RETURN_EXCEPTION = 2,  // the exception is in state[0]
} ql_vm_return_kind_t;

// Binds the arguments (positional, then name/value pairs) to the parameters
// of the function in code_state->fun_bc, makes the cells and leaves ip at the
// first opcode.  The caller has set fun_bc and n_state and passes the
// function's signature, decoded once, with ip just past it.  TypeError on any
// mismatch; the caller owns the block either way.
void ql_setup_code_state_general(ql_code_state_t *code_state, const ql_bc_signature_t *sig, const uint8_t *ip,
                                 size_t n_args, size_t n_kw, const ql_obj_t *args);

// Binds a call that passes exactly the positional parameters of a function
// without star or keyword-only parameters, whose size field at ip is one
// byte with no cell.  The frame lies in the frame stack, below the handle
// limit, and so does the bytecode.
inline void ql_bind_exact_positional(ql_code_state_t *code_state, const uint8_t *ip, size_t n_args,
                                     const ql_obj_t *args) {
    uint8_t size = *ip;
    size_t n_state = code_state->n_state;
    code_state->sp.addr = (uint32_t)(uintptr_t)(&code_state->state[0] - 1);
    code_state->exc_sp_idx = 0;
    // Local i lives at state[n_state - 1 - i]: the arguments fill the top
    // words, everything below starts empty.
    ql_obj_t *state = code_state->state;
    size_t n_rest = n_state - n_args;
    for (size_t i = 0; i < n_rest; ++i) {
        state[i] = QL_OBJ_NULL;
    }
    ql_obj_t *local0 = &state[n_state - 1];
    for (size_t j = 0; j < n_args; ++j) {
        local0[-(ptrdiff_t)j] = args[j];
    }
    // One size byte with no cell bit: the info section follows it.
    code_state->ip.addr = (uint32_t)(uintptr_t)(ip + 1 + ((size & 0x7e) >> 1));
}

// Most calls pass exactly the positional parameters to a function without
// star or keyword-only parameters and without cells: those are bound in
// line; every other call takes the general binding.
inline void ql_setup_code_state(ql_code_state_t *code_state, const ql_bc_signature_t *sig, const uint8_t *ip,
                                size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const unsigned star_flags = QL_SCOPE_FLAG_VARARGS | QL_SCOPE_FLAG_VARKEYWORDS | QL_SCOPE_FLAG_DEFKWARGS;
    if ((n_kw | sig->n_kwonly_args | (sig->scope_flags & star_flags) | (*ip & 0x81)) != 0 ||
        n_args != sig->n_pos_args) {
        ql_setup_code_state_general(code_state, sig, ip, n_args, n_kw, args);
        return;
    }
    ql_bind_exact_positional(code_state, ip, n_args, args);
}

// Runs the code state until it returns, yields or lets an exception escape.
// The caller has swapped in the function's globals and checked the machine
// stack.  inject_exc, when not null, is thrown in at ip.
ql_vm_return_kind_t ql_execute_bytecode(ql_code_state_t *code_state, ql_obj_t inject_exc);

// Source file, line and block name of the instruction at code_state->ip.
void ql_code_state_traceback_position(const ql_code_state_t *code_state, qstr *file, size_t *line, qstr *block);
