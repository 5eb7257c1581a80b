// A hash table from a key (an interned-string number, an object word) to a
// number, for lookups the compiler repeats in every pass over a scope.  The
// tables it speeds up keep their own order and layout; this one only
// answers where a key already is.  Interned strings hash to 8 bits, so a map
// keyed by them, or an array searched in order, costs time in proportion to
// its size for every lookup: the index hashes the whole key.
//
// Keys and numbers take one word each, of 32 bits or, where both fit (an
// interned-string number and a position in a table of names, each below
// 2^16), of 16 bits: a compile holds an entry for every name of the module
// and every name of a large scope at once, and half the bytes a name leaves
// room on the heap for a longer function.
//
// The index is an aid, never a requirement: when the heap has no room for
// it, it turns itself off and the caller searches as without it.  A missing
// key is thus "absent" only while the index is on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/ptr.h"

template <typename Word>
struct ql_key_index_slot_of {
    Word key;
    Word value_plus_one;  // 0: an empty slot
};

template <typename Word>
struct ql_key_index_of {
    ql_ptr<ql_key_index_slot_of<Word>> slots;  // a power of two of them, or none
    uint32_t alloc;
    uint32_t used;
    bool off;                                  // the heap had no room: callers search
};

// Object words and hashes of values.
typedef ql_key_index_of<uint32_t> ql_key_index_t;
// Interned-string numbers (below 2^16, and never 0) to positions below
// 2^16 - 1: there are fewer distinct names than numbers for them.
typedef ql_key_index_of<uint16_t> ql_name_index_t;

// An empty index that is on (zero-filled is the same).
template <typename Word>
void ql_key_index_init(ql_key_index_of<Word> *index);
// Frees the table; the index is empty and on again.
template <typename Word>
void ql_key_index_clear(ql_key_index_of<Word> *index);
// Whether a lookup's miss means that the key was never put.
template <typename Word>
inline bool ql_key_index_is_on(const ql_key_index_of<Word> *index) { return !index->off; }
// The number put for key, or false when it has none (or the index is off).
template <typename Word>
bool ql_key_index_get(const ql_key_index_of<Word> *index, uint32_t key, uint32_t *value);
// Puts (or replaces) the number for key; key and value fit a Word, and
// value is below its largest.  When the table cannot grow, the index frees
// it, turns off and answers false.
template <typename Word>
bool ql_key_index_put(ql_key_index_of<Word> *index, uint32_t key, uint32_t value);

// The 32-bit table as a multimap, for keys that are hashes of values:
// several entries may share a key, and the caller tells which one it looks
// for.  Adds an entry for key beside those it has (false and off as for
// put).
bool ql_key_index_add(ql_key_index_t *index, uint32_t key, uint32_t value);
// A number put or added for key that match accepts, or false.
bool ql_key_index_find(const ql_key_index_t *index, uint32_t key, bool (*match)(uint32_t value, const void *ctx),
                       const void *ctx, uint32_t *value);
