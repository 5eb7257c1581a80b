// Bytecode encodings (varints, jump offsets, the prelude and the line-number
// table) and the set-up of a frame: binding a call's arguments to the
// parameters of a bytecode function.
#include "py/bc.h"

#include <cassert>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// --- varints -------------------------------------------------------------------

void ql_encode_uint(void *env, ql_encode_uint_allocator_t allocator, ql_uint_t val) {
    // Rounds up to whole 7-bit groups: a 32-bit word needs (32 + 6) / 7 = 5 bytes.
    uint8_t buf[(sizeof(ql_uint_t) * 8 + 6) / 7];
    uint8_t *p = buf + sizeof(buf);
    // Groups come out lowest first but are stored highest first, so the buffer fills from its end.
    // Testing after the body gives zero its one byte. 300 becomes the groups 2 and 0x2c, written
    // as 0x82 0x2c.
    do {
        *--p = val & 0x7f;
        val >>= 7;
    } while (val != 0);
    size_t n = buf + sizeof(buf) - p;
    uint8_t *out = allocator(env, n);
    // With nowhere to write, the value is dropped without an error.
    if (out == nullptr) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = p[i] | (i + 1 < n ? 0x80 : 0);
    }
}

ql_uint_t ql_decode_uint_value(const uint8_t *ptr) {
    // Only the local copy of the pointer advances; the caller's position stays where it was.
    return ql_decode_uint(&ptr);
}

const uint8_t *ql_decode_uint_skip(const uint8_t *ptr) {
    // The increment also happens for the final byte, so the result points just past the varint.
    while (*ptr++ & 0x80) {
    }
    return ptr;
}

// --- the prelude ------------------------------------------------------------------

// Bits that would land beyond a machine word are dropped: only a malformed
// blob has them, and the loader refuses those before anything decodes them.
static size_t or_bits(size_t acc, size_t bits, unsigned shift) {
    return shift < 32 ? acc | (size_t)(uint32_t)(bits << shift) : acc;
}

// The first byte holds the low four bits of the state size, one of the handler count and two of
// the positional count. Each further byte adds two state bits and one bit to each of the other
// five values, lowest bits first.
void ql_bc_decode_signature_long(const uint8_t **ip, ql_bc_signature_t *sig) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t s = (z >> 3) & 0xf;
    size_t e = (z >> 2) & 1;
    size_t a = z & 3;
    size_t f = 0, k = 0, d = 0;
    // Tests the second byte. If it ends the signature, this branch reads it and leaves bit 7 of z
    // clear, so the loop is skipped; otherwise z is still the first byte and the loop starts with
    // the second.
    if (!(p[0] & 0x80)) {
        // One extension byte (generators, small default counts): its bits
        // land at shift 0, so no bit can fall beyond the word.
        z = *p++;
        f = (z >> 6) & 1;
        s |= z & 0x30;
        k = (z >> 3) & 1;
        a |= z & 0x04;
        e |= z & 0x02;
        d = z & 1;
    }
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        f = or_bits(f, (z >> 6) & 1, n);
        // The mask leaves these bits at positions 4 and 5, just above the first byte's four. State
        // size grows by two bits per byte, hence twice the shift of the others.
        s = or_bits(s, (z & 0x30), 2 * n);
        k = or_bits(k, (z >> 3) & 1, n);
        a = or_bits(a, (z & 0x04), n);
        e = or_bits(e, (z & 0x02), n);
        d = or_bits(d, z & 1, n);
    }
    // The state size is stored less one, so a frame always has at least one word.
    sig->n_state = s + 1;
    sig->n_exc_stack = e;
    sig->scope_flags = (unsigned)f;
    sig->n_pos_args = a;
    sig->n_kwonly_args = k;
    sig->n_def_pos_args = d;
    *ip = p;
}

void ql_bc_decode_size_long(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    size_t info = 0, cell = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *p++;
        // Six bits of info size and one of cell count per byte, lowest first, unlike the varints.
        // The bytes 0xC9 0x02 give info 36 + (1 << 6) = 100 and one cell.
        info = or_bits(info, (z & 0x7e) >> 1, 6 * n);
        cell = or_bits(cell, z & 1, n);
        ++n;
    } while (z & 0x80);
    *n_info = info;
    *n_cell = cell;
    *ip = p;
}

void ql_bc_prelude_decode(const uint8_t *bytecode, ql_bc_prelude_t *prelude) {
    const uint8_t *ip = bytecode;
    ql_bc_decode_signature(&ip, &prelude->sig);
    ql_bc_decode_size(&ip, &prelude->n_info, &prelude->n_cell);
    prelude->info = ip;
    // The info size counts from just past the size field, so this must be taken before ip moves on
    // through the names.
    prelude->line_info_top = ip + prelude->n_info;
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
    prelude->qstr_block_name_idx = ql_decode_uint(&ip);
    prelude->arg_names = ip;
    // Names are varints of varying length, so the start of the line table can be found only by
    // stepping over each one.
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; ++i) {
        ip = ql_decode_uint_skip(ip);
    }
    prelude->line_info = ip;
}

void ql_bc_encode_signature(void *env, ql_bc_byte_writer_t write, const ql_bc_signature_t *sig) {
    // A state size of zero would wrap around when one is subtracted.
    assert(sig->n_state >= 1);
    size_t s = sig->n_state - 1;
    size_t e = sig->n_exc_stack;
    size_t f = sig->scope_flags;
    size_t a = sig->n_pos_args;
    size_t k = sig->n_kwonly_args;
    size_t d = sig->n_def_pos_args;
    uint8_t z = (uint8_t)((s & 0xf) << 3 | (e & 1) << 2 | (a & 3));
    s >>= 4;
    e >>= 1;
    a >>= 2;
    // Each byte is held back until it is known whether another follows, because bit 7 must say so.
    // A state size of 20 with one positional parameter stores 19: its low bits give 0x19, written
    // as 0x99, and the remaining 1 gives 0x10.
    while (s | e | f | a | k | d) {
        write(env, z | 0x80);
        z = (uint8_t)((f & 1) << 6 | (s & 3) << 4 | (k & 1) << 3 | (a & 1) << 2 | (e & 1) << 1 | (d & 1));
        s >>= 2;
        e >>= 1;
        f >>= 1;
        a >>= 1;
        k >>= 1;
        d >>= 1;
    }
    write(env, z);
}

void ql_bc_encode_size(void *env, ql_bc_byte_writer_t write, size_t n_info, size_t n_cell) {
    // The last byte has room for 63 info bytes and one cell; anything larger needs another byte
    // first.
    while (n_info > 63 || n_cell > 1) {
        write(env, (uint8_t)(0x80 | (n_info & 0x3f) << 1 | (n_cell & 1)));
        n_info >>= 6;
        n_cell >>= 1;
    }
    write(env, (uint8_t)((n_info & 0x3f) << 1 | (n_cell & 1)));
}

size_t ql_bytecode_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    size_t line = 1;
    while (line_info < line_info_top) {
        uint8_t c = line_info[0];
        size_t b, l;
        // Each entry pairs a count of bytecode bytes with the line step that follows them. The
        // short form holds up to 31 bytes and 3 lines; the long form up to 15 bytes and 2047
        // lines, with the high three line bits in its first byte.
        if ((c & 0x80) == 0) {
            b = c & 0x1f;
            l = (c >> 5) & 3;
            line_info += 1;
        } else {
            // A long entry cut off by the end of the table is ignored, and the line reached so far
            // is returned.
            if (line_info + 1 >= line_info_top) {
                break;
            }
            b = c & 0xf;
            l = ((size_t)(c & 0x70) << 4) | line_info[1];
            line_info += 2;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}

void ql_code_state_traceback_position(const ql_code_state_t *code_state, qstr *file, size_t *line, qstr *block) {
    const ql_obj_fun_bc_t *fun = code_state->fun_bc;
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(fun->bytecode, &prelude);
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    // The line table counts from the first opcode, not from the start of the blob.
    size_t offset = code_state->ip.get() - prelude.opcodes;
    *file = qstr_table[0];
    *block = qstr_table[prelude.qstr_block_name_idx];
    *line = ql_bytecode_get_source_line(prelude.line_info, prelude.line_info_top, offset);
}

// --- binding arguments ----------------------------------------------------------------

QL_NORETURN static void raise_arg_count(size_t expected, size_t given) {
    ql_raise_TypeError_varg(QL_MSG(function_takes_n_positional_arguments_but_m_were_given), (int)expected,
                            (int)given);
}

QL_NORETURN static void raise_multiple_values(ql_obj_t name) {
    ql_raise_TypeError_varg(QL_MSG(fun_got_multiple_values), QL_OBJ_QSTR_VALUE(name));
}

void ql_setup_code_state_general(ql_code_state_t *code_state, const ql_bc_signature_t *sig_in, const uint8_t *ip,
                                 size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_fun_bc_t *self = code_state->fun_bc;
    const ql_bc_signature_t sig = *sig_in;
    size_t n_info, n_cell;
    ql_bc_decode_size(&ip, &n_info, &n_cell);
    size_t n_state = code_state->n_state;
    // One word below the state array means an empty value stack.
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    for (size_t i = 0; i < n_state; ++i) {
        // Null marks a local that has no value yet; the duplicate, default and missing tests below
        // all depend on it.
        code_state->state[i] = QL_OBJ_NULL;
    }
    // Local i lives at state[n_state - 1 - i].
    ql_obj_t *local0 = &code_state->state[n_state - 1];
    // The star tuple comes right after the named parameters and the keyword dict after it. Without
    // a star tuple the dict takes this first slot.
    ql_obj_t *star_slot = local0 - (sig.n_pos_args + sig.n_kwonly_args);
    size_t n_pos = sig.n_pos_args;
    size_t n_def = sig.n_def_pos_args;
    size_t n_required = n_pos - n_def;
    unsigned flags = sig.scope_flags;
    // Must be taken before n_args is cut down to n_pos below, or it would point into the surplus
    // positional values.
    const ql_obj_t *kw_args = args + n_args;

    if (n_args > n_pos) {
        if (!(flags & QL_SCOPE_FLAG_VARARGS)) {
            raise_arg_count(n_pos, n_args);
        }
        *star_slot-- = ql_obj_new_tuple(n_args - n_pos, args + n_pos);
        // The surplus now lives in the tuple, so the copy loop below stays within the declared
        // parameters.
        n_args = n_pos;
    } else {
        if (flags & QL_SCOPE_FLAG_VARARGS) {
            *star_slot-- = ql_obj_new_tuple(0, nullptr);
        }
        // Only when no keyword or keyword default can fill a gap are shortages settled here;
        // otherwise the test waits until the keywords are bound.
        if (n_kw == 0 && !(flags & QL_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args < n_required) {
                raise_arg_count(n_required, n_args);
            }
            for (size_t j = n_args; j < n_pos; ++j) {
                // Defaults belong to the last n_def positional parameters. With n_pos 3 and n_def
                // 2, local 1 takes extra_args[0]; the unsigned difference may wrap, but adding j
                // brings it back.
                local0[-(ptrdiff_t)j] = self->extra_args[n_def - n_pos + j];
            }
        }
    }
    for (size_t j = 0; j < n_args; ++j) {
        local0[-(ptrdiff_t)j] = args[j];
    }

    // Keyword-only defaults need the name lookup below even when the call passes no keywords.
    if (n_kw != 0 || (flags & QL_SCOPE_FLAG_DEFKWARGS)) {
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        ql_obj_t dict = QL_OBJ_NULL;
        if (flags & QL_SCOPE_FLAG_VARKEYWORDS) {
            dict = ql_obj_new_dict(n_kw);
            *star_slot = dict;
        }
        // Steps over the block name, which precedes the parameter names in the info section.
        const uint8_t *arg_names_start = ql_decode_uint_skip(ip);
        size_t n_names = n_pos + sig.n_kwonly_args;
        for (size_t i = 0; i < n_kw; ++i) {
            // Names from a ** argument may be str objects not yet interned.
            ql_obj_t wanted = kw_args[2 * i];
            // Interning makes equal names share one handle, which the identity comparison below
            // relies on.
            if (!ql_obj_is_qstr(wanted)) {
                wanted = ql_obj_str_intern_checked(wanted);
            }
            ql_obj_t value = kw_args[2 * i + 1];
            const uint8_t *names = arg_names_start;
            size_t j = 0;
            for (; j < n_names; ++j) {
                ql_obj_t arg_name = QL_OBJ_NEW_QSTR(qstr_table[ql_decode_uint(&names)]);
                if (arg_name == wanted) {
                    break;
                }
            }
            if (j < n_names) {
                // The parameter was already filled by position or by an earlier keyword.
                if (local0[-(ptrdiff_t)j] != QL_OBJ_NULL) {
                    raise_multiple_values(wanted);
                }
                local0[-(ptrdiff_t)j] = value;
                continue;
            }
            if (dict == QL_OBJ_NULL) {
                ql_raise_TypeError_varg(QL_MSG(fun_unexpected_keyword), QL_OBJ_QSTR_VALUE(wanted));
            }
            ql_map_t *map = &ql_obj_to_ptr<ql_obj_dict_t>(dict)->map;
            ql_map_elem_t *elem = ql_map_lookup(map, wanted, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            // A newly added entry has a null value, so anything else means the same name came
            // twice.
            if (elem->value != QL_OBJ_NULL) {
                raise_multiple_values(wanted);
            }
            elem->value = value;
        }
        // Runs after the keywords so that a default fills only what the call left empty.
        for (size_t i = 0; i < n_def; ++i) {
            ql_obj_t *local = &local0[-(ptrdiff_t)(n_required + i)];
            if (*local == QL_OBJ_NULL) {
                *local = self->extra_args[i];
            }
        }
        // Counts down, so the highest-numbered missing parameter is the one reported, by its
        // zero-based index. With no required parameters the body never runs.
        for (size_t j = n_required; j-- > 0;) {
            if (local0[-(ptrdiff_t)j] == QL_OBJ_NULL) {
                ql_raise_TypeError_varg(QL_MSG(fun_missing_required_positional_arg), (int)j);
            }
        }
        const uint8_t *kw_names = arg_names_start;
        // Keyword-only names follow the positional ones, which must be stepped over one by one.
        for (size_t i = 0; i < n_pos; ++i) {
            kw_names = ql_decode_uint_skip(kw_names);
        }
        for (size_t k = 0; k < sig.n_kwonly_args; ++k) {
            qstr name = qstr_table[ql_decode_uint(&kw_names)];
            ql_obj_t *local = &local0[-(ptrdiff_t)(n_pos + k)];
            if (*local != QL_OBJ_NULL) {
                continue;
            }
            ql_map_elem_t *elem = nullptr;
            if (flags & QL_SCOPE_FLAG_DEFKWARGS) {
                // The dict of keyword-only defaults is stored right after the positional defaults.
                ql_obj_t kw_defaults = self->extra_args[n_def];
                elem = ql_map_lookup(&ql_obj_to_ptr<ql_obj_dict_t>(kw_defaults)->map, QL_OBJ_NEW_QSTR(name),
                                     QL_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                ql_raise_TypeError_varg(QL_MSG(fun_missing_required_keyword_arg), name);
            }
            *local = elem->value;
        }
    } else {
        // Neither keywords nor keyword defaults exist on this path, so any keyword-only parameter
        // is certainly missing.
        if (sig.n_kwonly_args != 0) {
            ql_raise_TypeError(QL_MSG(fun_missing_keyword_only_arg));
        }
        if (flags & QL_SCOPE_FLAG_VARKEYWORDS) {
            *star_slot = ql_obj_new_dict(0);
        }
    }

    // The cell section: locals captured by inner functions become cells
    // holding their current value.
    const uint8_t *cells = ip + n_info;
    // Cells are made last because each wraps the value its local has now, and a cell placed
    // earlier would look like a filled parameter to the null tests. A captured local without a
    // value gets a cell holding null.
    for (size_t i = 0; i < n_cell; ++i) {
        ql_obj_t *local = &local0[-(ptrdiff_t)cells[i]];
        *local = ql_obj_new_cell(*local);
    }
    // The opcodes start directly after the one-byte cell entries.
    code_state->ip = cells + n_cell;
}
