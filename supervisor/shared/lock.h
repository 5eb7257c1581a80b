// The one-byte supervisor lock (its user: the key-scanner list).
#pragma once
#include <cstdint>

typedef volatile uint8_t supervisor_lock_t;

// Takes the lock unless it is held; answers whether it did.
bool supervisor_try_lock(supervisor_lock_t *lock);
// Waits for the lock, running background callbacks meanwhile.
void supervisor_acquire_lock(supervisor_lock_t *lock);
void supervisor_release_lock(supervisor_lock_t *lock);
