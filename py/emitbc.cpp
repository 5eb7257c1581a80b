// The bytecode emitter.  Counting passes write into scratch bytes; pass 2
// also records every jump, and its end settles which jumps take the short
// form (py/jumpforms.h), so that pass 3 measures the final code and sizes the
// one buffer of the blob; pass 4 writes the prelude area (signature, size,
// info section with the line table, cells) and the opcode area into it.
#include "py/emitbc.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "py/jumpforms.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

// Jump operands in their long form: two bytes.
#define LONG_JUMP_SIZE (2)

// Turns the compiler's calls into bytecode for one scope at a time, with the same calls repeated
// in each pass between ql_emit_bc_start_pass and ql_emit_bc_end_pass. Opcodes go mainly through op
// and op_label, which track the stack depth and write through bytecode_bytes; prelude bytes go
// through code_info_bytes. The offsets and counts in emit_t carry each pass's measurements to the
// next, so the passes must issue their jumps and labels in the same order. Names and constants
// become indices into tables in ql_emit_common_t, which are shared between scopes.
emit_t *emit_bc_new(ql_emit_common_t *emit_common) {
    emit_t *emit = m_new<emit_t>(1);
    emit->emit_common = emit_common;
    return emit;
}

void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets =
        static_cast<uint32_t *>(m_malloc_without_collect(m_checked_size(max_num_labels, sizeof(uint32_t))));
}

// The previous scope's jumps, whatever pass it stopped in.
static void free_jumps(emit_t *emit) {
    // Both pointers are cleared, so a later call for the next scope or from emit_bc_free cannot
    // release the same block twice.
    m_free(emit->jumps);
    emit->jumps = nullptr;
    m_free(emit->jump_forms);
    emit->jump_forms = nullptr;
}

void emit_bc_free(emit_t *emit) {
    m_free(emit->label_offsets);
    free_jumps(emit);
    m_free(emit);
}

// --- output ----------------------------------------------------------------------------

static uint8_t *code_info_bytes(void *emit_in, size_t n) {
    emit_t *emit = static_cast<emit_t *>(emit_in);
    assert(n <= sizeof(emit->dummy_data));
    uint8_t *c = emit->dummy_data;
    // In the other passes the bytes land in the scratch area and only the offset counts. The
    // returned pointer must be filled before the next request, which may hand out the same scratch
    // bytes.
    if (emit->pass == QL_PASS_EMIT) {
        assert(emit->code_info_offset + n <= emit->code_info_size);
        c = emit->code_base + emit->code_info_offset;
    }
    emit->code_info_offset += n;
    return c;
}

static void code_info_byte(void *emit_in, uint8_t b) {
    *code_info_bytes(emit_in, 1) = b;
}

static void code_info_uint(emit_t *emit, ql_uint_t val) {
    ql_encode_uint(emit, code_info_bytes, val);
}

// The prelude stores a name as its index in the module's qstr table; the first use of a name fixes
// that index.
static void code_info_qstr(emit_t *emit, qstr qst) {
    code_info_uint(emit, (ql_uint_t)ql_emit_common_use_qstr(emit->emit_common, qst));
}

static uint8_t *bytecode_bytes(void *emit_in, size_t n) {
    emit_t *emit = static_cast<emit_t *>(emit_in);
    assert(n <= sizeof(emit->dummy_data));
    // Code after an unconditional jump, return or raise is unreachable until the next label: its
    // bytes go to scratch and the offset stands still, so it takes no room.
    if (emit->suppress) {
        return emit->dummy_data;
    }
    uint8_t *c = emit->dummy_data;
    if (emit->pass == QL_PASS_EMIT) {
        assert(emit->bytecode_offset + n <= emit->bytecode_size);
        // The opcode area follows the info area in the same buffer, so its start depends on
        // code_info_size being final.
        c = emit->code_base + emit->code_info_size + emit->bytecode_offset;
    }
    emit->bytecode_offset += n;
    return c;
}

static void bytecode_byte(emit_t *emit, uint8_t b) {
    *bytecode_bytes(emit, 1) = b;
}

// An opcode with its stack effect.
static void op(emit_t *emit, int delta, uint8_t opcode) {
    // The depth is tracked for unreachable code too, although its bytes are dropped, so the count
    // still fits at the next label.
    ql_emit_bc_adjust_stack_size(emit, delta);
    bytecode_byte(emit, opcode);
}

static void op_uint(emit_t *emit, int delta, uint8_t opcode, ql_uint_t arg) {
    op(emit, delta, opcode);
    ql_encode_uint(emit, bytecode_bytes, arg);
}

static void op_qstr(emit_t *emit, int delta, uint8_t opcode, qstr qst) {
    op_uint(emit, delta, opcode, (ql_uint_t)ql_emit_common_use_qstr(emit->emit_common, qst));
}

// A jump of pass 2, in the scope's table of jumps (sized by the count of
// pass 1, which counts dead code's jumps too).
static void record_jump(emit_t *emit, ql_uint_t label, bool is_signed) {
    assert(emit->n_jumps < emit->scope->num_jumps && "pass 2 wrote more jumps than pass 1");
    assert(label < emit->max_num_labels);
    // The offset is that of the jump's own opcode, which has not been written yet, with the jumps
    // before it in their long form.
    emit->jumps[emit->n_jumps++] = ql_jump_make((uint32_t)emit->bytecode_offset, label, is_signed);
    // n_labels ends one above the highest label jumped to: jumps to labels 3 and 7 give 8.
    if (label >= emit->n_labels) {
        emit->n_labels = label + 1;
    }
}

// A jump to a label: counted in pass 1; long in pass 2; in passes 3 and 4
// in the form the end of pass 2 settled, to the label's final offset.
static void op_label(emit_t *emit, int delta, uint8_t opcode, ql_uint_t label) {
    // Counting comes before the test for dead code, which makes the count an upper bound for the
    // table of pass 2.
    if (emit->pass == QL_PASS_SCOPE) {
        ++emit->n_jumps;
        return;
    }
    ql_emit_bc_adjust_stack_size(emit, delta);
    if (emit->suppress) {
        return;
    }
    bool is_signed = ql_bc_jump_is_signed(opcode);
    bool is_long = true;
    ptrdiff_t rel = 0;
    if (emit->pass == QL_PASS_STACK_SIZE) {
        record_jump(emit, label, is_signed);
    } else if (emit->pass >= QL_PASS_CODE_SIZE) {
        assert(emit->next_jump < emit->n_jumps && "a pass wrote more jumps than pass 2");
        // Distance from the end of the two-byte short form, since bytecode_offset still points at
        // the opcode. A jump at 10 to a label at 20 gives 20 - 10 - 2 = 8.
        rel = (ptrdiff_t)emit->label_offsets[label] - (ptrdiff_t)emit->bytecode_offset - 2;
        // The forms are kept by position, so next_jump must step through the jumps in the order in
        // which pass 2 recorded them. Dead jumps returned earlier and take no position.
        is_long = !ql_jump_forms_is_short(emit->jump_forms, emit->next_jump++);
        assert((is_long || (is_signed ? rel >= -64 && rel <= 63 : rel >= 0 && rel <= 127)) &&
               "a short jump that does not reach");
    }
    bytecode_byte(emit, opcode);
    if (!is_long) {
        bytecode_byte(emit, (uint8_t)(is_signed ? rel + QL_BC_JUMP_SHORT_SIGNED_BIAS : rel));
        return;
    }
    // The long form ends one byte later, so the same jump from 10 to 20 has a distance of 7.
    rel -= 1;
    ptrdiff_t biased = rel + (is_signed ? QL_BC_JUMP_LONG_SIGNED_BIAS : 0);
    assert(is_signed || rel >= 0 || emit->pass < QL_PASS_CODE_SIZE);
    // The two operand bytes carry 15 bits. The flag is only set here; ql_emit_bc_end_pass raises
    // the error once the sizes have settled.
    if (emit->pass == QL_PASS_EMIT && (biased < 0 || biased > 0x7fff)) {
        emit->overflow = true;
    }
    uint8_t *c = bytecode_bytes(emit, LONG_JUMP_SIZE);
    // The low seven bits go first with the top bit set, then the upper eight: an unsigned distance
    // of 300 becomes 0xAC, 0x02. The low bits come from rel and the upper ones from biased, which
    // fit together only if the bias is a multiple of 128.
    c[0] = (uint8_t)((rel & 0x7f) | 0x80);
    c[1] = (uint8_t)((biased >> 7) & 0xff);
}

// The end of pass 2: every label's offset is known with every jump long;
// the jumps' forms and the labels' final offsets follow from them.  The
// table goes before pass 3 sizes the code: the forms take a bit a jump, and
// the half of their block that counts short jumps for the labels is given
// back at once.
static void settle_jumps(emit_t *emit) {
    size_t n = emit->n_jumps;
    // Without jumps there is nothing to shorten: the offsets of pass 2 stand, and op_label never
    // looks at jump_forms.
    if (n == 0) {
        return;
    }
    size_t words = ql_jump_forms_words(n);
    emit->jump_forms = static_cast<uint32_t *>(m_malloc_without_collect(m_checked_size(words, 2 * sizeof(uint32_t))));
    uint8_t *state = static_cast<uint8_t *>(m_malloc_without_collect(n));
    ql_jump_forms_settle(emit->jumps, n, emit->label_offsets, emit->n_labels, state, emit->jump_forms);
    m_free(state);
    // Passes 3 and 4 need only the forms and the label offsets. n_jumps is kept, as their asserts
    // compare against it.
    m_free(emit->jumps);
    emit->jumps = nullptr;
    // The result is not used and jump_forms keeps its address, so the block has to shrink in
    // place.
    m_realloc_maybe(emit->jump_forms, words * sizeof(uint32_t), false);
}

// --- passes ------------------------------------------------------------------------------

void ql_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope) {
    emit->pass = (uint8_t)pass;
    emit->stack_size = 0;
    emit->suppress = false;
    emit->scope = scope;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->bytecode_offset = 0;
    emit->code_info_offset = 0;
    emit->overflow = false;
    emit->next_jump = 0;
    if (pass == QL_PASS_STACK_SIZE) {
        // The table is written in this pass and sized by the count of pass 1
        // (which counts dead code's jumps too).
        free_jumps(emit);
        // A scope without jumps gets no table, and record_jump is then never reached.
        if (scope->num_jumps > 0) {
            emit->jumps = static_cast<ql_jump_t *>(
                m_malloc_without_collect(m_checked_size(scope->num_jumps, sizeof(ql_jump_t))));
        }
    }
    // The count starts afresh in passes 1 and 2. From pass 3 on it stays as the number of jumps
    // the pass must reproduce.
    if (pass <= QL_PASS_STACK_SIZE) {
        emit->n_jumps = 0;
        emit->n_labels = 0;
    }

    ql_bc_signature_t sig;
    // scope->stack_size is the greatest depth seen so far, so the frame size is complete only in
    // the passes after pass 2.
    sig.n_state = scope->num_locals + scope->stack_size;
    if (sig.n_state == 0) {
        sig.n_state = 1;
    }
    sig.n_exc_stack = scope->exc_stack_size;
    sig.scope_flags = scope->scope_flags & QL_SCOPE_FLAG_ALL_SIG;
    sig.n_pos_args = scope->num_pos_args;
    sig.n_kwonly_args = scope->num_kwonly_args;
    sig.n_def_pos_args = scope->num_def_pos_args;
    ql_bc_encode_signature(emit, code_info_byte, &sig);
    // The size field is written from the counts of the pass before. Pass 2 leaves it out because
    // nothing has been measured yet, pass 3 uses the counts of pass 2, and pass 4 those of pass 3.
    if (pass >= QL_PASS_CODE_SIZE) {
        ql_bc_encode_size(emit, code_info_byte, emit->n_info, emit->n_cell);
    }

    // The info section is counted from here, so n_info covers the names and the line table but not
    // the signature or the size field.
    emit->n_info_start = emit->code_info_offset;
    code_info_qstr(emit, scope->simple_name);
    // Writes one name for each argument slot, in slot order. A slot for which no parameter is
    // found keeps QL_QSTR__star_.
    for (size_t i = 0; i < (size_t)scope->num_pos_args + scope->num_kwonly_args; ++i) {
        qstr qst = QL_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == i) {
                qst = id->qst;
                break;
            }
        }
        code_info_qstr(emit, qst);
    }
}

// Closes the pass and answers whether it may stand. False comes only from pass 4, when the code
// turned out shorter than measured; the caller must then run pass 4 again for the same scope.
bool ql_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == QL_PASS_SCOPE) {
        emit->scope->num_jumps = (uint32_t)emit->n_jumps;
        return true;
    }
    assert(emit->stack_size == 0 && "unbalanced value stack at the end of a scope");
    // Taken before the cell numbers are appended, since the size field counts info bytes and cells
    // separately.
    emit->n_info = emit->code_info_offset - emit->n_info_start;

    size_t n_cell = 0;
    scope_t *scope = emit->scope;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        const id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            // A cell's local number travels in one byte, so a cell in slot 256 or above cannot be
            // encoded.
            if (id->local_num > 0xff) {
                ql_raise_RuntimeError(QL_MSG(emit_cell_local_too_big));
            }
            code_info_byte(emit, (uint8_t)id->local_num);
            ++n_cell;
        }
    }
    emit->n_cell = n_cell;

    assert((emit->pass < QL_PASS_CODE_SIZE || emit->next_jump == emit->n_jumps) &&
           "a pass wrote fewer jumps than pass 2");
    if (emit->pass == QL_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        emit->code_alloc = emit->code_info_size + emit->bytecode_size;
        // One block holds the info area and, right behind it, the opcode area. It is allocated
        // once; a repeated pass 4 writes into it again.
        emit->code_base = static_cast<uint8_t *>(
            m_malloc_without_collect(m_checked_size(emit->code_info_size, 1, emit->bytecode_size)));
        return true;
    }
    if (emit->pass == QL_PASS_STACK_SIZE) {
        settle_jumps(emit);
        return true;
    }
    assert(emit->code_info_offset <= emit->code_info_size && emit->bytecode_offset <= emit->bytecode_size);
    // If info shrinks from 20 bytes to 19, this pass still put the opcodes at 20. The new sizes
    // are kept, and the next run places them at 19.
    if (emit->code_info_offset < emit->code_info_size || emit->bytecode_offset < emit->bytecode_size) {
        // The size field the prelude starts with came from a longer line
        // table of pass 2: written again with this pass's.
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        return false;
    }
    // Tested after the shrink check, because a pass about to be repeated has its flag cleared at
    // the start of the next one.
    if (emit->overflow) {
        ql_raise_RuntimeError(QL_MSG(emit_jump_too_far));
    }
    // Nothing of a longer pass stays behind the code.
    size_t used = emit->code_info_size + emit->bytecode_size;
    // The block keeps the size pass 3 asked for, so any bytes a repeated pass no longer reaches
    // are cleared.
    memset(emit->code_base + used, 0, emit->code_alloc - used);
    ql_emit_glue_assign_bytecode(scope->raw_code, emit->code_base, emit->emit_common->children, scope->scope_flags);
    return true;
}

// --- bookkeeping -------------------------------------------------------------------------

void ql_emit_bc_adjust_stack_size(emit_t *emit, int delta) {
    if (emit->pass == QL_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    assert(emit->stack_size >= 0 && "value stack below empty");
    // The scope's field holds 16 bits: a deeper stack is kept as the most
    // it holds, which the compiler refuses after the pass.
    if (emit->stack_size > emit->scope->stack_size) {
        emit->scope->stack_size = (uint16_t)std::min(emit->stack_size, (int)UINT16_MAX);
    }
}

void ql_emit_bc_start_except_handler(emit_t *emit) {
    // Changes only the tracked depth and writes no code. Together with the -3 at the end of the
    // handler, one word stays counted.
    ql_emit_bc_adjust_stack_size(emit, 4);
}

void ql_emit_bc_end_except_handler(emit_t *emit) {
    ql_emit_bc_adjust_stack_size(emit, -3);
}

void ql_emit_bc_for_iter_end(emit_t *emit) {
    // The iterator takes four words. A loop counts 1 for the iterable, 4 after GET_ITER_STACK, 5
    // with the item, 4 once it is stored, and 0 here; no pop is emitted.
    ql_emit_bc_adjust_stack_size(emit, -4);
}

void ql_emit_bc_label_assign(emit_t *emit, ql_uint_t label) {
    // A label can be reached by a jump, so the code after it is live even when the code before it
    // ended in a return.
    emit->suppress = false;
    if (emit->pass == QL_PASS_SCOPE) {
        return;
    }
    assert(label < emit->max_num_labels);
    // From pass 3 on the table already holds offsets from settle_jumps. An offset beyond them
    // would put the label out of reach of the forms chosen for its jumps.
    assert((emit->pass <= QL_PASS_STACK_SIZE || emit->bytecode_offset <= emit->label_offsets[label]) &&
           "code grew between passes");
    assert((emit->pass != QL_PASS_EMIT || emit->bytecode_offset == emit->label_offsets[label]) &&
           "a label moved after the code size was measured");
    emit->label_offsets[label] = (uint32_t)emit->bytecode_offset;
}

// Line-table entries for a step of `bytes` opcode bytes and `lines` lines.
static void encode_line_step(emit_t *emit, size_t bytes, size_t lines) {
    while (bytes > 0 || lines > 0) {
        // Two bytes hold 4 bits of bytes and 11 bits of lines: 5 bytes and 300 lines become 0x95,
        // 0x2C. Up to six lines fit into two one-byte entries of three, so this form starts at
        // seven.
        if (lines >= 7 && bytes <= 15) {
            size_t l = lines > 2047 ? 2047 : lines;
            code_info_byte(emit, (uint8_t)(0x80 | ((l >> 4) & 0x70) | bytes));
            code_info_byte(emit, (uint8_t)(l & 0xff));
            bytes = 0;
            lines -= l;
        } else {
            size_t b = bytes > 31 ? 31 : bytes;
            // One byte holds 5 bits of bytes and 2 bits of lines. While more than 31 bytes remain,
            // the lines wait for the last piece: 40 bytes and 5 lines become 0x1F, 0x69, 0x40.
            size_t l = bytes > 31 ? 0 : (lines > 3 ? 3 : lines);
            code_info_byte(emit, (uint8_t)(b | (l << 5)));
            bytes -= b;
            lines -= l;
        }
    }
}

void ql_emit_bc_set_source_line(emit_t *emit, size_t line) {
    // The table only moves forward. An earlier line is skipped, as the unsigned difference below
    // would wrap. At level 3 and above no lines are recorded.
    if (QL_STATE_VM(ql_optimise_value) >= 3 || line <= emit->last_source_line) {
        return;
    }
    encode_line_step(emit, emit->bytecode_offset - emit->last_source_line_offset, line - emit->last_source_line);
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

// --- module tables -----------------------------------------------------------------------

size_t ql_emit_common_use_qstr(ql_emit_common_t *emit_common, qstr qst) {
    uint32_t index;
    if (ql_key_index_get(&emit_common->qstr_map, (uint32_t)qst, &index)) {
        return index;
    }
    // The next index is the number of names held so far, so indices are dense from 0 and a name
    // keeps its index in later passes.
    index = emit_common->qstr_map.used;
    // The failed put empties the map: the size it asked for is taken first.
    size_t grown = ((size_t)index + 1) * 2 * sizeof(emit_common->qstr_map.slots[0]);
    if (!ql_key_index_put(&emit_common->qstr_map, (uint32_t)qst, index)) {
        m_malloc_fail(grown);
    }
    return index;
}

size_t ql_emit_common_num_qstrs(const ql_emit_common_t *emit_common) {
    return emit_common->qstr_map.used;
}

// The caller's table must have room for ql_emit_common_num_qstrs entries. The slots are visited in
// map order and each name goes to the place its index gives, which fills the table without gaps.
void ql_emit_common_write_qstr_table(const ql_emit_common_t *emit_common, qstr_short_t *table) {
    const ql_name_index_t *map = &emit_common->qstr_map;
    for (size_t i = 0; i < map->alloc; i++) {
        const auto &slot = map->slots[i];
        if (slot.value_plus_one != 0) {
            assert(slot.value_plus_one <= map->used);
            table[slot.value_plus_one - 1] = (qstr_short_t)slot.key;
        }
    }
}

void ql_emit_common_free_maps(ql_emit_common_t *emit_common) {
    // Only the lookup structures go; const_obj_list, which holds the constants themselves, stays.
    ql_key_index_clear(&emit_common->qstr_map);
    ql_key_index_clear(&emit_common->const_index);
    ql_key_index_clear(&emit_common->const_values);
}

// Constants are shared only when they are the same in every respect: type,
// items of tuples, and the sign of a float zero.
static bool strictly_equal(ql_obj_t a, ql_obj_t b) {
    if (a == b) {
        return true;
    }
    // 1, 1.0 and True compare equal in Python, so without this test they would share one table
    // entry and the program would see the wrong type.
    if (ql_obj_get_type(a) != ql_obj_get_type(b)) {
        return false;
    }
    if (ql_obj_is_type(a, &ql_type_tuple)) {
        // The parser folds tuples of constants however deep the program
        // nests them.
        ql_cstack_check();
        const ql_obj_tuple_t *ta = ql_obj_to_ptr<ql_obj_tuple_t>(a);
        const ql_obj_tuple_t *tb = ql_obj_to_ptr<ql_obj_tuple_t>(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; ++i) {
            if (!strictly_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    if (!ql_obj_equal(a, b)) {
        return false;
    }
    if (ql_obj_get_type(a) == &ql_type_float) {
        ql_float_t fa = ql_obj_get_float(a), fb = ql_obj_get_float(b);
        if (fa == 0 && fb == 0) {
            // 0.0 == -0.0 holds, yet dividing by them or printing them tells them apart, so the
            // sign has to match.
            return std::signbit(fa) == std::signbit(fb);
        }
    }
    return true;
}

// A hash that strictly equal constants share.  Text and bytes hash on all
// their bytes (their own hash has 8 bits), a tuple on its items' hashes in
// order (its own hash is their sum, the same for every order), anything
// else by its own hash.
static uint32_t const_hash(ql_obj_t obj) {
    if (ql_obj_is_str_or_bytes(obj)) {
        size_t len;
        const uint8_t *data = reinterpret_cast<const uint8_t *>(ql_obj_str_get_data_no_check(obj, &len));
        uint32_t hash = 0x811C9DC5u;
        for (size_t i = 0; i < len; ++i) {
            hash = (hash ^ data[i]) * 0x01000193u;
        }
        return hash;
    }
    if (!ql_obj_is_type(obj, &ql_type_tuple)) {
        // Constants that differ may share a hash, as 0.0 and -0.0 may; const_matches settles those
        // cases with strictly_equal.
        return (uint32_t)QL_OBJ_SMALL_INT_VALUE(ql_unary_op(QL_UNARY_OP_HASH, obj));
    }
    ql_cstack_check();
    const ql_obj_tuple_t *tuple = ql_obj_to_ptr<ql_obj_tuple_t>(obj);
    // Multiplying between the items makes their order count, so (1, 2) and (2, 1) normally hash
    // differently.
    uint32_t hash = (uint32_t)tuple->len;
    for (size_t i = 0; i < tuple->len; ++i) {
        hash = (hash ^ const_hash(tuple->items[i])) * 0x01000193u;
    }
    return hash;
}

// What const_matches needs besides the position offered by the value index: the list that position
// refers to and the constant being looked for.
struct const_match_t {
    const ql_obj_list_t *list;
    ql_obj_t obj;
};

static bool const_matches(uint32_t i, const void *ctx) {
    const const_match_t *m = static_cast<const const_match_t *>(ctx);
    return strictly_equal(m->list->items[i], m->obj);
}

size_t ql_emit_common_use_const_obj(ql_emit_common_t *emit_common, ql_obj_t obj) {
    // The identity index holds only objects the list holds (an equal object
    // found in the list may be freed later and its word taken by another).
    uint32_t index;
    if (ql_key_index_get(&emit_common->const_index, obj, &index)) {
        return index;
    }
    ql_obj_list_t *list = &emit_common->const_obj_list;
    // The value index holds every listed constant while it is on: a miss
    // there means a new constant.  Off (the heap had no room), the list is
    // searched in order.
    uint32_t hash = const_hash(obj);
    bool found;
    if (ql_key_index_is_on(&emit_common->const_values)) {
        const_match_t m = {list, obj};
        found = ql_key_index_find(&emit_common->const_values, hash, const_matches, &m, &index);
    } else {
        found = false;
        for (size_t i = 0; i < list->len && !found; ++i) {
            if (strictly_equal(list->items[i], obj)) {
                found = true;
                index = (uint32_t)i;
            }
        }
    }
    if (found) {
        // The object itself may be listed without being in the identity index; it is entered again
        // here. An object that is merely equal is left out.
        if (list->items[index] == obj) {
            ql_key_index_put(&emit_common->const_index, obj, index);
        }
        return index;
    }
    ql_obj_list_append(QL_OBJ_FROM_PTR(list), obj);
    index = (uint32_t)(list->len - 1);
    // The results of both index updates are ignored: the list is what counts, and a missing entry
    // only makes a later lookup slower.
    ql_key_index_put(&emit_common->const_index, obj, index);
    ql_key_index_add(&emit_common->const_values, hash, index);
    return index;
}

// Finds or creates the name for a scope that binds it. A name known only as an implicit global
// becomes local in a function and an assigned global in a module or class body; an explicit
// global, a cell or a name already local keeps its kind.
id_info_t *ql_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = (scope->kind == SCOPE_MODULE || scope->kind == SCOPE_CLASS) ? ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED
                                                                               : ID_INFO_KIND_LOCAL;
    }
    return id;
}

void ql_emit_common_id_op(emit_t *emit, const ql_emit_id_ops_t *ops, scope_t *scope, qstr qst) {
    id_info_t *id = scope_find(scope, qst);
    assert(id != nullptr && "a name without identifier");
    // The ops table selects load, store or delete; the last argument tells an explicit global from
    // an implicit one, or a variable reached through a cell from a plain local.
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
            ops->global(emit, qst, 0);
            break;
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            ops->global(emit, qst, 1);
            break;
        case ID_INFO_KIND_LOCAL:
            ops->local(emit, qst, id->local_num, 0);
            break;
        default:
            ops->local(emit, qst, id->local_num, 1);
            break;
    }
}

// --- operations --------------------------------------------------------------------------

void ql_emit_bc_load_const_tok(emit_t *emit, int tok) {
    // The ellipsis has no opcode of its own and goes through the constant table. For the others
    // the opcodes must follow the order of the tokens, starting at False.
    if (tok == QL_TOKEN_ELLIPSIS) {
        ql_emit_bc_load_const_obj(emit, ql_const_ellipsis);
        return;
    }
    op(emit, 1, (uint8_t)(QL_BC_LOAD_CONST_FALSE + (tok - QL_TOKEN_KW_FALSE)));
}

void ql_emit_bc_load_const_small_int(emit_t *emit, ql_int_t value) {
    assert(QL_SMALL_INT_FITS(value));
    // The 64 smallest common values fit into the opcode itself: the lowest gives
    // QL_BC_LOAD_CONST_SMALL_INT_MULTI, the highest the opcode 63 above it.
    if (value >= -QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS && value < 64 - QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS) {
        op(emit, 1, (uint8_t)(QL_BC_LOAD_CONST_SMALL_INT_MULTI + QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + value));
        return;
    }
    op(emit, 1, QL_BC_LOAD_CONST_SMALL_INT);
    // 7-bit groups, least significant first, until only sign bits remain;
    // bit 6 of the top group must then carry the sign.
    uint8_t groups[6];
    uint8_t *p = groups + sizeof(groups);
    ql_int_t v = value;
    do {
        *--p = v & 0x7f;
        v >>= 7;
    } while (v != 0 && v != -1);
    // 64 leaves the single group 0x40, which would read as negative, so a zero group goes in
    // front: 0x80, 0x40. In the same way -100 gives 0x1C and needs 0x7F before it: 0xFF, 0x1C.
    if (v == -1 && (*p & 0x40) == 0) {
        *--p = 0x7f;
    } else if (v == 0 && (*p & 0x40) != 0) {
        *--p = 0;
    }
    size_t n = groups + sizeof(groups) - p;
    uint8_t *c = bytecode_bytes(emit, n);
    for (size_t i = 0; i < n; ++i) {
        c[i] = p[i] | (i + 1 < n ? 0x80 : 0);
    }
}

void ql_emit_bc_load_const_str(emit_t *emit, qstr qst) {
    op_qstr(emit, 1, QL_BC_LOAD_CONST_STRING, qst);
}

void ql_emit_bc_load_const_obj(emit_t *emit, ql_obj_t obj) {
    op_uint(emit, 1, QL_BC_LOAD_CONST_OBJ, (ql_uint_t)ql_emit_common_use_const_obj(emit->emit_common, obj));
}

void ql_emit_bc_load_null(emit_t *emit) {
    op(emit, 1, QL_BC_LOAD_NULL);
}

void ql_emit_bc_load_local(emit_t *emit, qstr qst, ql_uint_t local_num, int kind) {
    (void)qst;
    // The first 16 plain locals have the slot in the opcode and need no operand. A variable behind
    // a cell uses the operand form whatever its number.
    if (kind == 0 && local_num < 16) {
        op(emit, 1, (uint8_t)(QL_BC_LOAD_FAST_MULTI + local_num));
    } else {
        op_uint(emit, 1, kind == 0 ? QL_BC_LOAD_FAST_N : QL_BC_LOAD_DEREF, local_num);
    }
}

void ql_emit_bc_load_global(emit_t *emit, qstr qst, int kind) {
    op_qstr(emit, 1, kind == 0 ? QL_BC_LOAD_NAME : QL_BC_LOAD_GLOBAL, qst);
}

void ql_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    // An ordinary lookup replaces the object with the two words ql_emit_bc_call_method consumes,
    // hence +1. The super form starts from three words and leaves the same two, hence -1.
    op_qstr(emit, is_super ? -1 : 1, is_super ? QL_BC_LOAD_SUPER_METHOD : QL_BC_LOAD_METHOD, qst);
}

void ql_emit_bc_load_build_class(emit_t *emit) {
    op(emit, 1, QL_BC_LOAD_BUILD_CLASS);
}

void ql_emit_bc_subscr(emit_t *emit, int kind) {
    if (kind == 0) {
        op(emit, -1, QL_BC_LOAD_SUBSCR);
        return;
    }
    if (kind == 2) {
        // Storing the null word deletes.
        op(emit, 1, QL_BC_LOAD_NULL);
        // Turns base, index, null into null, base, index, the layout of an ordinary store.
        op(emit, 0, QL_BC_ROT_THREE);
    }
    op(emit, -3, QL_BC_STORE_SUBSCR);
}

void ql_emit_bc_attr(emit_t *emit, qstr qst, int kind) {
    if (kind == 0) {
        op_qstr(emit, 0, QL_BC_LOAD_ATTR, qst);
        return;
    }
    if (kind == 2) {
        op(emit, 1, QL_BC_LOAD_NULL);
        op(emit, 0, QL_BC_ROT_TWO);
    }
    // Takes the value and the base above it. For a deletion the null pushed above makes up the
    // second word, so the net effect is -1.
    op_qstr(emit, -2, QL_BC_STORE_ATTR, qst);
}

void ql_emit_bc_store_local(emit_t *emit, qstr qst, ql_uint_t local_num, int kind) {
    (void)qst;
    if (kind == 0 && local_num < 16) {
        op(emit, -1, (uint8_t)(QL_BC_STORE_FAST_MULTI + local_num));
    } else {
        op_uint(emit, -1, kind == 0 ? QL_BC_STORE_FAST_N : QL_BC_STORE_DEREF, local_num);
    }
}

void ql_emit_bc_store_global(emit_t *emit, qstr qst, int kind) {
    op_qstr(emit, -1, kind == 0 ? QL_BC_STORE_NAME : QL_BC_STORE_GLOBAL, qst);
}

void ql_emit_bc_delete_local(emit_t *emit, qstr qst, ql_uint_t local_num, int kind) {
    (void)qst;
    op_uint(emit, 0, kind == 0 ? QL_BC_DELETE_FAST : QL_BC_DELETE_DEREF, local_num);
}

void ql_emit_bc_delete_global(emit_t *emit, qstr qst, int kind) {
    op_qstr(emit, 0, kind == 0 ? QL_BC_DELETE_NAME : QL_BC_DELETE_GLOBAL, qst);
}

const ql_emit_id_ops_t ql_emit_bc_load_id_ops = {ql_emit_bc_load_local, ql_emit_bc_load_global};
const ql_emit_id_ops_t ql_emit_bc_store_id_ops = {ql_emit_bc_store_local, ql_emit_bc_store_global};
const ql_emit_id_ops_t ql_emit_bc_delete_id_ops = {ql_emit_bc_delete_local, ql_emit_bc_delete_global};

void ql_emit_bc_dup_top(emit_t *emit) {
    op(emit, 1, QL_BC_DUP_TOP);
}

void ql_emit_bc_dup_top_two(emit_t *emit) {
    op(emit, 2, QL_BC_DUP_TOP_TWO);
}

void ql_emit_bc_pop_top(emit_t *emit) {
    op(emit, -1, QL_BC_POP_TOP);
}

void ql_emit_bc_rot_two(emit_t *emit) {
    op(emit, 0, QL_BC_ROT_TWO);
}

void ql_emit_bc_rot_three(emit_t *emit) {
    op(emit, 0, QL_BC_ROT_THREE);
}

void ql_emit_bc_jump(emit_t *emit, ql_uint_t label) {
    op_label(emit, 0, QL_BC_JUMP, label);
    // The code that follows is unreachable until a label is assigned, and its bytes are dropped.
    emit->suppress = true;
}

void ql_emit_bc_pop_jump_if(emit_t *emit, bool cond, ql_uint_t label) {
    op_label(emit, -1, cond ? QL_BC_POP_JUMP_IF_TRUE : QL_BC_POP_JUMP_IF_FALSE, label);
}

void ql_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, ql_uint_t label) {
    // The jump keeps the value and the fall-through pops it. The depth follows the fall-through;
    // in a and b the second operand pushes its own value, so both paths meet at the same depth.
    op_label(emit, -1, cond ? QL_BC_JUMP_IF_TRUE_OR_POP : QL_BC_JUMP_IF_FALSE_OR_POP, label);
}

void ql_emit_bc_unwind_jump(emit_t *emit, ql_uint_t label, size_t except_depth) {
    // Bit 15 of the label is a flag for leaving a for loop, so label numbers themselves must stay
    // below 0x8000.
    bool leaves_for = (label & 0x8000) != 0;
    label &= 0x7fff;
    if (except_depth > 0) {
        op_label(emit, 0, QL_BC_UNWIND_JUMP, label);
        // An extra byte behind the jump operand holds the number of blocks to unwind in its low
        // seven bits and the loop flag on top: two blocks out of a for loop give 0x82.
        bytecode_byte(emit, (uint8_t)(except_depth | (leaves_for ? 0x80 : 0)));
    } else {
        if (leaves_for) {
            // The iterator's four words; the depth stays as the loop's end sees it.
            for (int i = 0; i < 4; ++i) {
                bytecode_byte(emit, QL_BC_POP_TOP);
            }
        }
        op_label(emit, 0, QL_BC_JUMP, label);
    }
    emit->suppress = true;
}

void ql_emit_bc_setup_block(emit_t *emit, ql_uint_t label, int kind) {
    static const uint8_t opcodes[3] = {QL_BC_SETUP_WITH, QL_BC_SETUP_EXCEPT, QL_BC_SETUP_FINALLY};
    // Entering a with block turns the one word of the context manager into three; the other two
    // kinds leave the depth as it is.
    op_label(emit, kind == 0 ? 2 : 0, opcodes[kind], label);
}

void ql_emit_bc_with_cleanup(emit_t *emit, ql_uint_t label) {
    // The normal path pushes None where the path through the label arrives with a word of its own,
    // so WITH_CLEANUP finds the same layout on both.
    op(emit, 1, QL_BC_LOAD_CONST_NONE);
    ql_emit_bc_label_assign(emit, label);
    // Two scratch words above TOS take the extra arguments of __exit__.
    ql_emit_bc_adjust_stack_size(emit, 2);
    // With two words kept from the setup, the depth runs 3 after None, 5 with the scratch words
    // and 1 here; ql_emit_bc_end_finally takes the last one.
    op(emit, -4, QL_BC_WITH_CLEANUP);
}

void ql_emit_bc_async_with_setup_finally(emit_t *emit, ql_uint_t label_aexit_no_exc, ql_uint_t label_finally_block,
                                         ql_uint_t label_ret_unwind_jump) {
    op(emit, 1, QL_BC_LOAD_CONST_NONE);
    op(emit, 0, QL_BC_ROT_TWO);
    ql_emit_bc_jump(emit, label_aexit_no_exc);
    ql_emit_bc_label_assign(emit, label_finally_block);
    // The match consumes both of its operands, so a copy is tested and the original stays for the
    // code that follows. A word that is no exception goes to label_ret_unwind_jump.
    ql_emit_bc_dup_top(emit);
    ql_emit_bc_load_global(emit, QL_QSTR_BaseException, 1);
    ql_emit_bc_binary_op(emit, QL_BINARY_OP_EXCEPTION_MATCH);
    ql_emit_bc_pop_jump_if(emit, false, label_ret_unwind_jump);
}

void ql_emit_bc_end_finally(emit_t *emit) {
    op(emit, -1, QL_BC_END_FINALLY);
}

void ql_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    // On the stack the iterator needs four words, three more than the iterable it replaces;
    // otherwise one object replaces another.
    op(emit, use_stack ? 3 : 0, use_stack ? QL_BC_GET_ITER_STACK : QL_BC_GET_ITER);
}

void ql_emit_bc_for_iter(emit_t *emit, ql_uint_t label) {
    op_label(emit, 1, QL_BC_FOR_ITER, label);
}

void ql_emit_bc_pop_except_jump(emit_t *emit, ql_uint_t label) {
    op_label(emit, 0, QL_BC_POP_EXCEPT_JUMP, label);
    emit->suppress = true;
}

void ql_emit_bc_unary_op(emit_t *emit, ql_unary_op_t unary_op) {
    assert(unary_op < QL_BC_UNARY_OP_MULTI_NUM);
    op(emit, 0, (uint8_t)(QL_BC_UNARY_OP_MULTI + unary_op));
}

void ql_emit_bc_binary_op(emit_t *emit, ql_binary_op_t binary_op) {
    // The two negated comparisons have no opcode of their own: x not in y is written as IN
    // followed by NOT.
    bool invert = false;
    if (binary_op == QL_BINARY_OP_NOT_IN) {
        invert = true;
        binary_op = QL_BINARY_OP_IN;
    } else if (binary_op == QL_BINARY_OP_IS_NOT) {
        invert = true;
        binary_op = QL_BINARY_OP_IS;
    }
    assert(binary_op < QL_BC_BINARY_OP_MULTI_NUM);
    op(emit, -1, (uint8_t)(QL_BC_BINARY_OP_MULTI + binary_op));
    if (invert) {
        op(emit, 0, (uint8_t)(QL_BC_UNARY_OP_MULTI + QL_UNARY_OP_NOT));
    }
}

void ql_emit_bc_build(emit_t *emit, size_t n_args, int kind) {
    // A tuple of three items replaces three words with one, a change of -2. Kind 2 takes no items
    // from the stack; its entries are added afterwards by ql_emit_bc_store_map.
    int delta = kind == 2 ? 1 : 1 - (int)n_args;
    op_uint(emit, delta, (uint8_t)(QL_BC_BUILD_TUPLE + kind), (ql_uint_t)n_args);
}

void ql_emit_bc_store_map(emit_t *emit) {
    op(emit, -2, QL_BC_STORE_MAP);
}

void ql_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    int comp_kind = kind == SCOPE_LIST_COMP ? 0 : kind == SCOPE_DICT_COMP ? 1 : 2;
    // A dict comprehension has both a key and a value above the collection, so the collection lies
    // one word deeper. Index 3 becomes 4, and the operand is 4 << 2 | 1 = 17.
    size_t index = collection_stack_index + (comp_kind == 1 ? 1 : 0);
    op_uint(emit, comp_kind == 1 ? -2 : -1, QL_BC_STORE_COMP, (ql_uint_t)(index << 2 | comp_kind));
}

void ql_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    // Three targets turn one sequence into three words, +2. With no targets the sequence is still
    // consumed, -1.
    op_uint(emit, (int)n_args - 1, QL_BC_UNPACK_SEQUENCE, (ql_uint_t)n_args);
}

void ql_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    // One word is taken and n_left + n_right + 1 are pushed, the extra one being the list for the
    // starred target.
    op_uint(emit, (int)(n_left + n_right), QL_BC_UNPACK_EX, (ql_uint_t)(n_left | n_right << 8));
}

// The operand naming a child: its index in this scope's child table, which
// pass 4 fills.
static ql_uint_t child_index(emit_t *emit, scope_t *scope) {
    ql_emit_common_t *common = emit->emit_common;
    // Advances in every pass, so scopes must be named in the same order each time for the operands
    // and the table filled in pass 4 to agree.
    ql_uint_t index = common->ct_cur_child++;
    if (emit->pass == QL_PASS_EMIT) {
        common->children[index] = scope->raw_code.get();
    }
    return index;
}

void ql_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    ql_uint_t index = child_index(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        op_uint(emit, 1, QL_BC_MAKE_FUNCTION, index);
    } else {
        // With either kind of default both default words lie on the stack, and the function
        // replaces the two of them.
        op_uint(emit, -1, QL_BC_MAKE_FUNCTION_DEFARGS, index);
    }
}

void ql_emit_bc_make_closure(emit_t *emit, scope_t *scope, ql_uint_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    if (n_closed_over > 0xff) {
        ql_raise_RuntimeError(QL_MSG(emit_closure_too_big));
    }
    ql_uint_t index = child_index(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        // Two closed-over variables give 1 - 2 = -1 without defaults; ql_emit_bc_make_function's
        // two default words make it -3.
        op_uint(emit, 1 - (int)n_closed_over, QL_BC_MAKE_CLOSURE, index);
    } else {
        op_uint(emit, -1 - (int)n_closed_over, QL_BC_MAKE_CLOSURE_DEFARGS, index);
    }
    // The count follows the child index as a single byte, which is why more than 255 variables
    // were refused above.
    bytecode_byte(emit, (uint8_t)n_closed_over);
}

void ql_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, ql_uint_t star_flags) {
    // The result replaces the callable, so only the arguments count: f(1, x=2) pops 1 + 2 words,
    // and its operand is 1 | 1 << 8 = 257. The positional count must fit in eight bits or it
    // spills into the keyword count.
    int delta = -(int)n_positional - 2 * (int)n_keyword - (star_flags ? 1 : 0);
    op_uint(emit, delta, star_flags ? QL_BC_CALL_FUNCTION_VAR_KW : QL_BC_CALL_FUNCTION,
            (ql_uint_t)(n_positional | n_keyword << 8));
}

void ql_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, ql_uint_t star_flags) {
    // One word more than a plain call, because the method and its self are both replaced by the
    // result.
    int delta = -1 - (int)n_positional - 2 * (int)n_keyword - (star_flags ? 1 : 0);
    op_uint(emit, delta, star_flags ? QL_BC_CALL_METHOD_VAR_KW : QL_BC_CALL_METHOD,
            (ql_uint_t)(n_positional | n_keyword << 8));
}

void ql_emit_bc_return_value(emit_t *emit) {
    op(emit, -1, QL_BC_RETURN_VALUE);
    emit->suppress = true;
}

void ql_emit_bc_raise_varargs(emit_t *emit, ql_uint_t n_args) {
    assert(n_args <= 2);
    // The three raise opcodes lie next to each other in order of operand count, so n_args selects
    // one by addition.
    op(emit, -(int)n_args, (uint8_t)(QL_BC_RAISE_LAST + n_args));
    emit->suppress = true;
}

void ql_emit_bc_yield(emit_t *emit, int kind) {
    // A plain yield swaps the value for the one sent in, so the depth stays; yield from turns two
    // words into one.
    op(emit, -kind, kind == 0 ? QL_BC_YIELD_VALUE : QL_BC_YIELD_FROM);
    // The signature is written at the start of a pass, so it shows this flag from the pass after
    // the first yield on.
    emit->scope->scope_flags |= QL_SCOPE_FLAG_GENERATOR;
}

void ql_emit_bc_import(emit_t *emit, qstr qst, int kind) {
    if (kind == 0) {
        // The level and the tuple of names become the module. IMPORT_FROM then adds a value above
        // the module, while IMPORT_STAR consumes the module.
        op_qstr(emit, -1, QL_BC_IMPORT_NAME, qst);
    } else if (kind == 1) {
        op_qstr(emit, 1, QL_BC_IMPORT_FROM, qst);
    } else {
        op(emit, -1, QL_BC_IMPORT_STAR);
    }
}
