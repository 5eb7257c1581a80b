// The asynchronous lock: held or free, with a first-in first-out queue of
// awaitables waiting for it.  `async with lock:` waits in turn (its
// __aenter__ is an asynchronous function); releasing hands the lock
// straight to the oldest waiter, so it is never free while anyone waits.
// The lock is embedded in its owner (the SPI bus) and lives as long as it.
// Only the main thread touches it.
#pragma once
#include "shared-bindings/util/record_type.h"
#include "supervisor/shared/awaitable.h"

struct brasswick_async_lock_obj_t {
    ql_obj_base_t base;
    bool held;
    ql_ptr<brasswick_awaitable_obj_t> waiting;  // head of the queue
};

extern const ql_obj_type_t brasswick_async_lock_type;
BK_TYPE_OF(brasswick_async_lock_obj_t, brasswick_async_lock_type);

// Not held, nobody waiting.
void brasswick_async_lock_init(brasswick_async_lock_obj_t *lock);
// Takes the lock when it is free; answers whether it did.
bool brasswick_async_lock_try(brasswick_async_lock_obj_t *lock);
// Passes the lock to the oldest waiter (it stays held), or frees it.
void brasswick_async_lock_release(brasswick_async_lock_obj_t *lock);
// Grants the lock to every waiter in turn until none is left.
void brasswick_async_lock_deinit(brasswick_async_lock_obj_t *lock);
