// The forms of a scope's jumps, settled over the table of its jumps.
#include "py/jumpforms.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include "py/loopcheck.h"

namespace {

// What the settling knows of a jump, a byte each: a jump that may fit
// counts the short jumps settled in its span so far.  Jumps take three
// bytes each while long, so a span that can ever fit the short form is under
// 200 bytes and holds at most 64 of them.
enum : uint8_t {
    MAY_FIT_MAX = 127,      // 0..127: may fit once the rest of its span is short
    SHORT_PENDING = 128,    // became short; the jumps whose spans hold it not told yet
    SHORT = 129,            // short, and told
    NEVER_FITS = 255,
};

// The jumps and the offsets of their labels, every jump long.
struct Table {
    const ql_jump_t *jumps;
    size_t n;
    const uint32_t *label_offsets;

    uint32_t target(const ql_jump_t &jump) const { return label_offsets[jump.label()]; }
    bool is_forward(const ql_jump_t &jump) const { return target(jump) > jump.at(); }
    uint32_t width(const ql_jump_t &jump) const {
        return is_forward(jump) ? target(jump) - jump.at() : jump.at() - target(jump);
    }
    // The offset the jump has with `inside` short jumps in its span and
    // itself long, counted from the end of a two-byte jump (as the writer
    // counts it).
    ptrdiff_t offset_with(const ql_jump_t &jump, size_t inside) const {
        ptrdiff_t distance = (ptrdiff_t)target(jump) - (ptrdiff_t)jump.at();
        return distance + (is_forward(jump) ? -(ptrdiff_t)inside : (ptrdiff_t)inside) - 2;
    }
    // Whether the opcode at `at` lies in the jump's span: between the jump
    // and its label ahead, or from its label behind (a jump at the label's
    // offset comes after the label) up to the jump.
    bool span_holds(const ql_jump_t &jump, uint32_t at) const {
        return is_forward(jump) ? jump.at() < at && at < target(jump) : target(jump) <= at && at < jump.at();
    }
    // The first jump at or after an offset.
    size_t first_at_or_after(uint32_t offset) const {
        return (size_t)(std::lower_bound(jumps, jumps + n, offset,
                                         [](const ql_jump_t &jump, uint32_t at) { return jump.at() < at; }) -
                        jumps);
    }
};

bool fits_short(const ql_jump_t &jump, ptrdiff_t offset) {
    return jump.is_signed() ? offset >= -64 && offset <= 63 : offset >= 0 && offset <= 127;
}

} // namespace

void ql_jump_forms_settle(const ql_jump_t *jumps, size_t n, uint32_t *label_offsets, size_t n_labels,
                          uint8_t *state, uint32_t *forms) {
    const Table table = {jumps, n, label_offsets};
    // The jumps that can ever be short, and the widest of their spans: a
    // jump shortening changes no other jump but those within that distance.
    uint32_t widest = 0;
    for (size_t i = 0; i < n; ++i) {
        const ql_jump_t &jump = jumps[i];
        size_t end = table.first_at_or_after(table.target(jump));
        size_t others = table.is_forward(jump) ? end - i - 1 : i - end;
        state[i] = NEVER_FITS;
        if (fits_short(jump, table.offset_with(jump, others))) {
            assert(others <= MAY_FIT_MAX);
            state[i] = 0;
            widest = std::max(widest, table.width(jump));
        }
        ql_loop_turn();
    }

    // Short from the start, then each shortening passed on to the jumps whose
    // spans hold it, lowest pending jump first.  A jump is pending at most
    // once, and the walk steps back only to a jump within the widest span of
    // the one it tells, so it takes the number of jumps times a bound.
    size_t next = n;
    for (size_t i = n; i-- > 0;) {
        if (state[i] == 0 && fits_short(jumps[i], table.offset_with(jumps[i], 0))) {
            state[i] = SHORT_PENDING;
            next = i;
        }
    }
    // Whether jump i became short as the opcode at `at` shortened.
    auto shortened = [&](size_t i, uint32_t at) {
        const ql_jump_t &jump = jumps[i];
        if (state[i] > MAY_FIT_MAX || !table.span_holds(jump, at)) {
            return false;
        }
        ++state[i];
        if (!fits_short(jump, table.offset_with(jump, state[i]))) {
            return false;
        }
        state[i] = SHORT_PENDING;
        return true;
    };
    while (next < n) {
        size_t k = next++;
        if (state[k] != SHORT_PENDING) {
            continue;
        }
        state[k] = SHORT;
        uint32_t at = jumps[k].at();
        for (size_t i = k; i-- > 0 && at - jumps[i].at() <= widest;) {
            if (shortened(i, at)) {
                next = i;
            }
        }
        for (size_t i = k + 1; i < n && jumps[i].at() - at <= widest; ++i) {
            shortened(i, at);
        }
        ql_loop_turn();
    }

    // The forms, with the short jumps before each word of them counted.
    size_t words = ql_jump_forms_words(n);
    uint32_t *short_before = forms + words;
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        short_before[w] = count;
        uint32_t bits = 0;
        for (size_t i = w * 32; i < n && i < w * 32 + 32; ++i) {
            if (state[i] == SHORT) {
                bits |= (uint32_t)1 << (i % 32);
                ++count;
            }
        }
        forms[w] = bits;
    }
    // Every label moves back by a byte per short jump before it.
    for (size_t label = 0; label < n_labels; ++label) {
        size_t k = table.first_at_or_after(label_offsets[label]);
        uint32_t before = count;
        if (k < n) {
            before = short_before[k / 32] + (uint32_t)__builtin_popcount(forms[k / 32] & (((uint32_t)1 << (k % 32)) - 1));
        }
        label_offsets[label] -= before;
    }
}
