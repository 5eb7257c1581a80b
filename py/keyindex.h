// A hash table from a 32-bit key (an interned-string number, an object word)
// to a 32-bit number, for lookups the compiler repeats in every pass over a
// scope.  The tables it speeds up keep their own order and layout; this one
// only answers where a key already is.  Interned strings hash to 8 bits, so
// a map keyed by them, or an array searched in order, costs time in
// proportion to its size for every lookup: the index hashes the whole key.
//
// The index is an aid, never a requirement: when the heap has no room for
// it, it turns itself off and the caller searches as without it.  A missing
// key is thus "absent" only while the index is on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/ptr.h"

struct ql_key_index_slot_t {
    uint32_t key;
    uint32_t value_plus_one;  // 0: an empty slot
};

struct ql_key_index_t {
    ql_ptr<ql_key_index_slot_t> slots;  // a power of two of them, or none
    uint32_t alloc;
    uint32_t used;
    bool off;                           // the heap had no room: callers search
};

// An empty index that is on (zero-filled is the same).
void ql_key_index_init(ql_key_index_t *index);
// Frees the table; the index is empty and on again.
void ql_key_index_clear(ql_key_index_t *index);
// Whether a lookup's miss means that the key was never put.
inline bool ql_key_index_is_on(const ql_key_index_t *index) { return !index->off; }
// The number put for key, or false when it has none (or the index is off).
bool ql_key_index_get(const ql_key_index_t *index, uint32_t key, uint32_t *value);
// Puts (or replaces) the number for key; value is below UINT32_MAX.  When
// the table cannot grow, the index frees it, turns off and answers false.
bool ql_key_index_put(ql_key_index_t *index, uint32_t key, uint32_t value);

// The same table as a multimap, for keys that are hashes of values: several
// entries may share a key, and the caller tells which one it looks for.
// Adds an entry for key beside those it has (false and off as for put).
bool ql_key_index_add(ql_key_index_t *index, uint32_t key, uint32_t value);
// A number put or added for key that match accepts, or false.
bool ql_key_index_find(const ql_key_index_t *index, uint32_t key, bool (*match)(uint32_t value, const void *ctx),
                       const void *ctx, uint32_t *value);
