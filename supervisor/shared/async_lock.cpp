// The asynchronous lock (see async_lock.h).
#include "supervisor/shared/async_lock.h"

#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"

// Grants the lock to one holder at a time and queues the rest through the next links of their own
// awaitables. Entering takes a free lock at once or joins the queue; a release sets the done flag
// of the oldest waiter, whose next step then completes. The held flag stays set across that
// hand-over, so a grant has to be matched by one release, from __aexit__ or from a waiter
// cancelled after its grant.
void brasswick_async_lock_init(brasswick_async_lock_obj_t *lock) {
    lock->base.type = &brasswick_async_lock_type;
    lock->held = false;
    lock->waiting = nullptr;
}

// Cannot overtake a waiter: held is cleared only when the queue is empty.
bool brasswick_async_lock_try(brasswick_async_lock_obj_t *lock) {
    if (lock->held) {
        return false;
    }
    lock->held = true;
    return true;
}

void brasswick_async_lock_release(brasswick_async_lock_obj_t *lock) {
    brasswick_awaitable_obj_t *first = lock->waiting;
    if (first == nullptr) {
        lock->held = false;
        return;
    }
    lock->waiting = first->next;
    // Unlinked before the grant, so a granted awaitable keeps no link into the queue.
    first->next = nullptr;
    first->done = true;
}

void brasswick_async_lock_deinit(brasswick_async_lock_obj_t *lock) {
    while (lock->waiting) {
        brasswick_async_lock_release(lock);
    }
}

static brasswick_async_lock_obj_t *native_lock(ql_obj_t self_in) {
    return bk_self<brasswick_async_lock_obj_t>(self_in);
}

// __aenter__: a free lock is taken at once; otherwise the awaitable joins
// the tail of the queue until a release sets its flag.
static void *lock_enter_start(brasswick_async_flag_t *done, size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    brasswick_async_lock_obj_t *lock = native_lock(args[0]);
    if (brasswick_async_lock_try(lock)) {
        *done = true;
        return nullptr;
    }
    // The awaitable is found from the address of its done flag, so the queue needs no nodes of its
    // own.
    brasswick_awaitable_obj_t *self = brasswick_awaitable_of_flag(done);
    self->next = nullptr;
    // Walks the links rather than the nodes, so an empty queue and a tail append are the same
    // store.
    ql_ptr<brasswick_awaitable_obj_t> *link = &lock->waiting;
    while (*link) {
        link = &(*link)->next;
    }
    *link = self;
    return nullptr;
}

static ql_obj_t lock_enter_end(ql_obj_t self_in, void *context, brasswick_async_flag_t *done) {
    return self_in;
}

// A waiter that gives up: granted already, it passes the lock on; still
// queued, it leaves the queue.
static void lock_enter_cancel(ql_obj_t self_in, void *context, brasswick_async_flag_t *done) {
    brasswick_async_lock_obj_t *lock = native_lock(self_in);
    // The grant may come before the waiter's next step; without this release the lock would stay
    // held with no holder.
    if (*done) {
        brasswick_async_lock_release(lock);
        return;
    }
    brasswick_awaitable_obj_t *self = brasswick_awaitable_of_flag(done);
    for (ql_ptr<brasswick_awaitable_obj_t> *link = &lock->waiting; *link; link = &(*link)->next) {
        if (link->get() == self) {
            *link = self->next;
            self->next = nullptr;
            return;
        }
    }
}

static BRASSWICK_DEFINE_CONST_ASYNC_FUN_OBJ(lock_enter_obj, 1, lock_enter_start, lock_enter_end, lock_enter_cancel);

// Takes the lock and the three exception arguments, which it ignores. Awaiting the returned lock
// gives None, so an exception from the body is not suppressed.
static ql_obj_t lock_exit(size_t n_args, const ql_obj_t *args) {
    brasswick_async_lock_release(native_lock(args[0]));
    return args[0];
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(lock_exit_obj, 4, 4, lock_exit);

// Awaiting what __aexit__ returned (the lock itself) ends at once with None.
static ql_obj_t lock_iternext(ql_obj_t self_in) {
    QL_STATE_THREAD(stop_iteration_arg) = ql_const_none;
    return QL_OBJ_NULL;
}

static const ql_rom_map_elem_t lock_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR___aenter__), QL_ROM_PTR(&lock_enter_obj)},
    {QL_ROM_QSTR(QL_QSTR___aexit__), QL_ROM_PTR(&lock_exit_obj)},
};
static QL_DEFINE_CONST_DICT(lock_locals_dict, lock_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(brasswick_async_lock_type, QL_QSTR_Lock, QL_TYPE_FLAG_ITER_NEXT, iter, lock_iternext,
                         locals_dict, &lock_locals_dict);
