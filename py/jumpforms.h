// The forms of a scope's jumps, short (one offset byte) or long (two),
// settled over a table of the jumps instead of by emitting the scope again
// until no size changes.
//
// The rule the forms keep is that of emitting the scope pass after pass from
// all jumps long: a jump becomes short once its offset fits the short form
// (-64 to 63 signed, 0 to 127 unsigned), the offset counted from its end
// with the jump itself still long; once short it stays short.  Every short
// jump shortens the code between it and each jump whose span holds it by a
// byte, which may bring that jump within reach in turn.  The table settles
// this in one walk: a jump that becomes short looks only at the jumps whose
// spans hold it, which lie within a couple of hundred bytes (no longer span
// can ever fit the short form), so the time is the number of jumps times a
// bound, however the shortenings chain.
//
// The table lives only from the stack-size pass to the end of the settling:
// what the later passes need of it is one bit a jump.
#pragma once
#include <cstddef>
#include <cstdint>

// One jump as the stack-size pass writes it, with every jump long: six
// bytes, as a scope may hold a jump every three bytes of its code and the
// table is the largest block of that pass.  A scope's code is far below
// 4 GiB (the heap is smaller), and its labels are fewer than 2^15.
struct ql_jump_t {
    uint16_t at_low, at_high;  // offset of the opcode (two halves keep the record at six bytes)
    uint16_t label_signed;     // label << 1, bit 0 set when the opcode's offset is signed

    uint32_t at() const { return (uint32_t)at_high << 16 | at_low; }
    uint32_t label() const { return label_signed >> 1; }
    bool is_signed() const { return label_signed & 1; }
};
static_assert(sizeof(ql_jump_t) == 6);

inline ql_jump_t ql_jump_make(uint32_t at, uint32_t label, bool is_signed) {
    return {(uint16_t)at, (uint16_t)(at >> 16), (uint16_t)(label << 1 | (is_signed ? 1 : 0))};
}

// The words of the forms of n jumps: one bit a jump, set for the short form.
inline size_t ql_jump_forms_words(size_t n) { return (n + 31) / 32; }
inline bool ql_jump_forms_is_short(const uint32_t *forms, size_t i) { return (forms[i / 32] >> (i % 32)) & 1; }

// Settles the forms of jumps[0..n) (in the order of their offsets) whose
// labels 0..n_labels-1 lie at label_offsets with every jump long: writes the
// forms into forms[0..ql_jump_forms_words(n)) and moves every label to its
// final offset.  forms holds twice that many words (the second half is the
// count of short jumps before each word's first, for the labels); state
// holds n bytes.  Takes turns of the native loop, so it may raise (Ctrl-C,
// the board's end).
void ql_jump_forms_settle(const ql_jump_t *jumps, size_t n, uint32_t *label_offsets, size_t n_labels,
                          uint8_t *state, uint32_t *forms);
