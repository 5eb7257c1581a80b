// Lent buffers: the open lends of every thread in one list (few at a time;
// a switch between threads happens only at kernel calls, never inside these
// functions), each lend also a node of its thread's jump-callback chain.
#include "py/bufferlend.h"

#include <cassert>

#include "py/objarray.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"

static ql_buffer_lend_t *open_lends;

// The held lends: their owner (null: a free slot) and their bytes.
struct held_lend_t {
    const void *owner;
    const uint8_t *start;
    size_t n;
};
static held_lend_t held_lends[8];
static unsigned held_count;  // slots in use: none, the common case, costs a resize one test

static bool overlaps(const uint8_t *start, size_t n, const uint8_t *first, size_t count) {
    return n != 0 && count != 0 && first != nullptr && start < first + count && first < start + n;
}

static void unlink_lend(void *node) {
    auto *lend = static_cast<ql_buffer_lend_t *>(node);
    for (ql_buffer_lend_t **link = &open_lends; *link != nullptr; link = &(*link)->next) {
        if (*link == lend) {
            *link = lend->next;
            return;
        }
    }
}

void ql_buffer_lend_begin(ql_buffer_lend_t *lend, ql_obj_t obj) {
    ql_buffer_info_t bufinfo;
    const bool has_buffer = ql_get_buffer(obj, &bufinfo, QL_BUFFER_READ);
    lend->start = has_buffer ? static_cast<const uint8_t *>(bufinfo.buf) : nullptr;
    lend->n = has_buffer ? bufinfo.len : 0;
    lend->next = open_lends;
    open_lends = lend;
    nlr_push_jump_callback(&lend->callback, unlink_lend);
}

void ql_buffer_lend_end(ql_buffer_lend_t *lend) {
    assert(QL_STATE_THREAD(nlr_jump_callback_top) == &lend->callback && "lends end newest first");
    (void)lend;
    nlr_pop_jump_callback(true);
}

void ql_buffer_lend_check_resize(const void *items, size_t n) {
    if (open_lends == nullptr && held_count == 0) {
        return;
    }
    const auto *first = static_cast<const uint8_t *>(items);
    bool lent = false;
    for (const ql_buffer_lend_t *lend = open_lends; lend != nullptr; lend = lend->next) {
        lent = lent || overlaps(lend->start, lend->n, first, n);
    }
    for (const held_lend_t &held : held_lends) {
        lent = lent || (held.owner != nullptr && overlaps(held.start, held.n, first, n));
    }
    if (lent) {
        ql_raise_msg(&ql_type_BufferError, QL_MSG(buffer_lent_cannot_resize));
    }
}

void ql_buffer_lend_hold(const void *owner, const void *buf, size_t n) {
    ql_buffer_lend_release(owner);
    for (held_lend_t &held : held_lends) {
        if (held.owner == nullptr) {
            held = {owner, static_cast<const uint8_t *>(buf), n};
            ++held_count;
            return;
        }
    }
    assert(!"more transfers in flight than buses");
}

void ql_buffer_lend_release(const void *owner) {
    for (held_lend_t &held : held_lends) {
        if (held.owner == owner) {
            held = {};
            --held_count;
        }
    }
}

void ql_buffer_lend_reset(void) {
    open_lends = nullptr;
    for (held_lend_t &held : held_lends) {
        held = {};
    }
    held_count = 0;
}
