// Lent views: each lend is a node of the jump-callback chain, so the chain
// also answers which lends are open (the views made from a lent one join
// its lend).
#include "py/lentview.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/objarray.h"
#include "py/objlist.h"
#include "py/qlstate.h"

// Lends native memory to Python code as a memoryview and revokes it through the thread's
// jump-callback chain. Beginning a lend pushes its lease there, views derived later are added to
// that lease, and popping the node or unwinding past it runs release_views on them all. That
// function's address also marks which chain nodes are leases.
static void release_views(void *node) {
    ql_lent_view_t *lease = static_cast<ql_lent_view_t *>(node);
    if (!ql_obj_is_type(lease->views, &ql_type_list)) {
        ql_memoryview_release(lease->views);
    } else {
        size_t n;
        ql_obj_t *items;
        ql_obj_list_get(lease->views, &n, &items);
        for (size_t i = 0; i < n; i++) {
            ql_memoryview_release(items[i]);
        }
    }
    // No view points at the copy any more.
    if (lease->stage != nullptr) {
        m_free(lease->stage);
        lease->stage = nullptr;
    }
}

ql_obj_t ql_lent_view_begin(ql_lent_view_t *lease, void *items, size_t n, bool writable) {
    lease->items = static_cast<uint8_t *>(items);
    lease->stage = nullptr;
    lease->n = n;
    lease->writable = writable;
    void *shown = items;
    // Both ends must fit, as a block may start inside the range and run past it; an empty lend
    // needs no copy.
    if (n != 0 && (!ql_addr_fits(items) || !ql_addr_fits(lease->items + n))) {
        lease->stage = static_cast<uint8_t *>(m_malloc_without_collect(n));
        memcpy(lease->stage, items, n);
        shown = lease->stage;
    }
    uint8_t code = 'B' | (writable ? QL_OBJ_ARRAY_TYPECODE_FLAG_RW : 0);
    lease->views = ql_obj_new_memoryview(code, n, shown);
    // Pushed only after views and stage are set, because release_views reads both.
    nlr_push_jump_callback(&lease->callback, release_views);
    return lease->views;
}

void ql_lent_view_end(ql_lent_view_t *lease) {
    assert(QL_STATE_THREAD(nlr_jump_callback_top) == &lease->callback && "lends end newest first");
    // Copying back must precede the pop, which runs release_views and frees the stage.
    if (lease->stage != nullptr && lease->writable) {
        memcpy(lease->items, lease->stage, lease->n);
    }
    nlr_pop_jump_callback(true);
}

static bool holds(ql_obj_t views, ql_obj_t view) {
    if (!ql_obj_is_type(views, &ql_type_list)) {
        return views == view;
    }
    size_t n;
    ql_obj_t *items;
    ql_obj_list_get(views, &n, &items);
    for (size_t i = 0; i < n; i++) {
        if (items[i] == view) {
            return true;
        }
    }
    return false;
}

void ql_lent_view_made_from(ql_obj_t source, ql_obj_t view) {
    for (nlr_jump_callback_node_t *node = QL_STATE_THREAD(nlr_jump_callback_top); node != nullptr;
         node = node->prev) {
        // Other callbacks share the chain, so the cast below is valid only for nodes carrying this
        // function.
        if (node->fun != release_views) {
            continue;
        }
        ql_lent_view_t *lease = reinterpret_cast<ql_lent_view_t *>(node);
        if (!holds(lease->views, source)) {
            continue;
        }
        // Lending v and slicing it to a gives [v, a]; slicing a to b then finds a in the list and
        // appends b.
        if (!ql_obj_is_type(lease->views, &ql_type_list)) {
            ql_obj_t first[2] = {lease->views, view};
            lease->views = ql_obj_new_list(2, first);
        } else {
            ql_obj_list_append(lease->views, view);
        }
        return;
    }
}
