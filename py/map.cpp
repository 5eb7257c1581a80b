// Hash maps and sets: open addressing with linear probing, an ordered mode,
// fixed maps over constant tables, and a small cache of slot positions.
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "py/loopcheck.h"
#include "py/mapscan.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/qlstate.h"
#include "py/runtime.h"

// Table sizes: small steps first, then roughly x1.3 primes.
static const uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167, 223, 293, 389, 521, 691, 919, 1223,
    1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    // The sizes up to 12 are the even numbers.
    if (x <= 12) {
        return (x + 1) & ~(size_t)1;
    }
    for (size_t i = 7; i < std::size(hash_allocation_sizes); i++) {
        if (hash_allocation_sizes[i] >= x) {
            return hash_allocation_sizes[i];
        }
    }
    return (x + x / 2) | 1;
}

void ql_map_assert_pos(const ql_map_t *map, size_t pos) {
    assert(pos < map->alloc && "pos < map->alloc");
    (void)map;
    (void)pos;
}

// The cache of the last slot position each key was found at (a hint only).
static inline uint8_t &map_cache_entry(ql_obj_t key) {
    return QL_STATE_VM(map_lookup_cache)[(key >> 2) & 127];
}

void ql_map_init(ql_map_t *map, size_t n) {
    map->alloc = (ql_uint_t)n;
    map->table = n == 0 ? nullptr : m_new<ql_map_elem_t>(n);
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
    map->is_class_dict = 0;
}

void ql_map_init_fixed_table(ql_map_t *map, size_t n, const ql_rom_map_elem_t *table) {
    map->alloc = (ql_uint_t)n;
    map->used = (ql_uint_t)n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->is_class_dict = 0;
    map->table = const_cast<ql_map_elem_t *>(table);
}

void ql_map_deinit(ql_map_t *map) {
    ql_map_shape_changed(map);
    if (!map->is_fixed) {
        m_del(map->table.get());
    }
    map->used = map->alloc = 0;
}

void ql_map_clear(ql_map_t *map) {
    ql_map_shape_changed(map);
    if (!map->is_fixed) {
        m_del(map->table.get());
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// Stores a new entry (value null, for the caller to fill) in a free slot.
static ql_map_elem_t *map_add_at(ql_map_t *map, ql_map_elem_t *slot, ql_obj_t index) {
    ql_map_shape_changed(map);
    map->used++;
    slot->key = index;
    slot->value = QL_OBJ_NULL;
    if (!ql_obj_is_qstr(index)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}



// Whether two keys are of one word class (both small ints, or both interned
// strings), so that their words alone decide whether they are equal.
static inline bool same_class(ql_obj_t stored, ql_obj_t key) {
    return (ql_obj_is_small_int(stored) && ql_obj_is_small_int(key)) || (ql_obj_is_qstr(stored) && ql_obj_is_qstr(key));
}

// Key equality as the maps need it, with the common unequal pairs decided
// here: distinct small ints, and distinct interned strings, never compare
// equal.
static inline bool keys_equal(ql_obj_t stored, ql_obj_t key) {
    if (stored == key) {
        return true;
    }
    if (same_class(stored, key)) {
        return false;
    }
    // Two str objects with different computed hashes (0: not computed)
    // differ; many share a probe run, the hash having 8 bits.
    if (ql_obj_is_type(stored, &ql_type_str) && ql_obj_is_type(key, &ql_type_str)) {
        ql_uint_t h1 = ql_obj_to_ptr<ql_obj_str_t>(stored)->hash, h2 = ql_obj_to_ptr<ql_obj_str_t>(key)->hash;
        if (h1 != 0 && h2 != 0 && h1 != h2) {
            return false;
        }
    }
    return ql_obj_equal(stored, key);
}

// The key a map slot or a set slot holds.
static inline ql_obj_t slot_key(const ql_map_elem_t &elem) {
    return elem.key;
}
static inline ql_obj_t slot_key(ql_obj_t elem) {
    return elem;
}

// Which stored keys a probe can pass by their words alone: with
// SKIP_WORDS (interned-string keys compared as words) every key but the
// empty and deleted markers; with SKIP_SMALL_INTS or SKIP_QSTRS those of
// the looked-up key's own word class; with SKIP_STRS (a str object key
// whose hash is computed) str objects of another computed hash, which
// keys_equal tells apart the same way.  Decided once per lookup.
enum skip_t { SKIP_NONE, SKIP_WORDS, SKIP_SMALL_INTS, SKIP_QSTRS, SKIP_STRS };

static inline skip_t skip_for(ql_obj_t key, bool words_only) {
    if (words_only) {
        return SKIP_WORDS;
    }
    if (ql_obj_is_small_int(key)) {
        return SKIP_SMALL_INTS;
    }
    if (ql_obj_is_type(key, &ql_type_str) && ql_obj_to_ptr<ql_obj_str_t>(key)->hash != 0) {
        return SKIP_STRS;
    }
    return ql_obj_is_qstr(key) ? SKIP_QSTRS : SKIP_NONE;
}

// The first position from `pos` up to `end` whose key is not plainly a
// different one, passing such keys in a tight loop (large tables fill up
// before they grow, so probes can be long).
template <class Elem>
static inline size_t skip_different(const Elem *table, size_t pos, size_t end, ql_obj_t key, skip_t skip) {
    // The word classes as ql_obj_is_small_int and ql_obj_is_qstr test them.
    switch (skip) {
        case SKIP_WORDS:
            return ql_mapscan_words(table, pos, end, key);
        case SKIP_SMALL_INTS:
            return ql_mapscan_class(table, pos, end, key, 1, 1);
        case SKIP_QSTRS:
            return ql_mapscan_class(table, pos, end, key, 0xff80000f, 6);
        case SKIP_STRS:
            return ql_mapscan_strs(table, pos, end, ql_obj_to_ptr<ql_obj_str_t>(key)->hash);
        default:
            return pos;
    }
}

// A small int hashes to itself.
static ql_uint_t key_hash(ql_obj_t key) {
    if (ql_obj_is_small_int(key)) {
        return (ql_uint_t)QL_OBJ_SMALL_INT_VALUE(key);
    }
    if (ql_obj_is_qstr(key)) {
        return qstr_hash(QL_OBJ_QSTR_VALUE(key));
    }
    return (ql_uint_t)QL_OBJ_SMALL_INT_VALUE(ql_unary_op(QL_UNARY_OP_HASH, key));
}

// A lookup that finds nothing without hashing (an empty table, a table of
// interned strings, an ordered table's scan) still asks for the key's hash:
// an unhashable key raises TypeError whether or not the table is empty.
static inline void check_hashable(ql_obj_t key) {
    if (!ql_obj_is_small_int(key) && !ql_obj_is_qstr(key)) {
        key_hash(key);
    }
}

// The slot a probe starts at: the hash as an unsigned word modulo the
// table size (a 32-bit division, much quicker than a 64-bit one), left
// out for a hash already below the size (small ints of the table's range).
static inline size_t start_slot(ql_uint_t hash, size_t alloc) {
    return hash < (ql_uint_t)alloc ? hash : hash % (ql_uint_t)alloc;
}

// The same remainder for many hashes and one table size, by multiplying
// with a 64-bit reciprocal taken once (exact for every 32-bit hash).
// The reciprocals of the small table sizes are worked out at build time.
static constexpr size_t kSmallDivisors = 64;
static constexpr std::array<uint64_t, kSmallDivisors> small_reciprocals = [] {
    std::array<uint64_t, kSmallDivisors> r{};
    for (size_t n = 1; n < kSmallDivisors; n++) {
        r[n] = UINT64_MAX / n + 1;
    }
    return r;
}();

struct slot_divider_t {
    uint64_t reciprocal;
    ql_uint_t alloc;

    explicit slot_divider_t(size_t n)
        : reciprocal(n < kSmallDivisors ? small_reciprocals[n] : UINT64_MAX / (ql_uint_t)n + 1), alloc((ql_uint_t)n) {}
    size_t start_slot(ql_uint_t hash) const {
        return (size_t)(((unsigned __int128)(reciprocal * hash) * alloc) >> 64);
    }
};

// The slot of the position cached for a key: the cached byte modulo the
// table size (alloc when the table is empty), by the reciprocal of a small
// size or by subtracting a larger one (at most three times).
static inline size_t cached_slot(ql_obj_t key, size_t alloc) {
    size_t pos = map_cache_entry(key);
    if (pos < alloc || alloc == 0) {
        return pos;
    }
    if (alloc < kSmallDivisors) {
        return (size_t)(((unsigned __int128)(small_reciprocals[alloc] * pos) * alloc) >> 64);
    }
    do {
        pos -= alloc;
    } while (pos >= alloc);
    return pos;
}

// A probe's walk is a turn of the native loop that looks keys up (a set
// built from a list, a JSON object read, a rehash): keys whose hashes
// crowd into few start slots make each probe as long as the table.  A
// lookup may raise there, before it changes anything; a rehash puts the
// old table back when it does.
// Counted where a probe moves on, so that a key found (or missed) at its
// start slot costs nothing more.
// A walk of a few slots (the common one: a key at or near its start slot)
// counts nothing: a test of a register instead of the count's load and
// store in every lookup.  What such walks add up to is bounded by the
// number of lookups, which the loop making them counts.
QL_ALWAYSINLINE static void probe_turn(size_t slots) {
    if (QL_UNLIKELY(slots >= 8)) {
        ql_loop_turn(slots);
    }
}

// The walk of a lookup whose loop moves on in steps (a run of plainly
// different keys passed at once, then one key compared): the steps' slots
// add up, so that a walk of many one-slot steps (keys of one hash, slots
// of removed keys) counts as the walk it is.
struct probe_walk_t {
    size_t slots = 0;

    QL_ALWAYSINLINE void add(size_t n) {
        slots += n;
        if (QL_UNLIKELY(slots >= 8)) {
            ql_loop_turn(slots);
            slots = 0;
        }
    }
};

// The probe of rehash_slot past an occupied start slot.
template <class Elem>
static Elem *rehash_probe(Elem *table, size_t alloc, size_t pos, ql_obj_t key) {
    size_t start_pos = pos;
    Elem *found = nullptr;
    do {
        ql_obj_t stored = slot_key(table[pos]);
        if (stored == QL_OBJ_NULL) {
            found = &table[pos];
            break;
        }
        if (stored == key || !same_class(stored, key)) {
            break;
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
    } while (pos != start_pos);
    probe_turn(pos >= start_pos ? pos - start_pos : pos + alloc - start_pos);
    return found;
}

// Where an add of a small-int or interned-string key would put it in a
// table: the first empty slot of the probe, when every key the probe
// passes is of the key's own word class (a comparison with those can find
// no match and runs no code).  Null when the general lookup must decide.
// In a rehash most keys find their start slot free.
template <class Elem>
QL_ALWAYSINLINE static Elem *rehash_slot(Elem *table, const slot_divider_t &divider, ql_obj_t key) {
    ql_uint_t hash;
    if (ql_obj_is_small_int(key)) {
        hash = (ql_uint_t)QL_OBJ_SMALL_INT_VALUE(key);
    } else if (ql_obj_is_qstr(key)) {
        hash = qstr_hash(QL_OBJ_QSTR_VALUE(key));
    } else {
        return nullptr;
    }
    size_t pos = divider.start_slot(hash);
    if (slot_key(table[pos]) == QL_OBJ_NULL) {
        return &table[pos];
    }
    return rehash_probe(table, divider.alloc, pos, key);
}

// The used count (and, for a map, the interned-keys flag) of a table
// being refilled, written back from the rehash loop's own copies.
static void store_used(ql_set_t *set, size_t used, bool) {
    set->used = (ql_uint_t)used;
}
static void store_used(ql_map_t *map, size_t used, bool all_qstrs) {
    map->used = (ql_uint_t)used;
    if (!all_qstrs) {
        map->all_keys_are_qstrs = 0;
    }
}

#if defined(__SSE2__)
// Whether old slots i to i+3 hold the small ints i to i+3 and slots i to
// i+3 of the new (larger) table are free: each such key then goes to the
// slot of its own number, in the new table as in the old (tables of
// small ints that never collided are made of such runs).  Copies them.
static inline bool copy_own_slot_run(const ql_obj_t *old_table, ql_obj_t *table, size_t i) {
    const __m128i own = _mm_add_epi32(_mm_set1_epi32((int)(2 * i)), _mm_setr_epi32(1, 3, 5, 7));
    __m128i keys = _mm_loadu_si128(reinterpret_cast<const __m128i *>(old_table + i));
    __m128i dest = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + i));
    __m128i ok = _mm_and_si128(_mm_cmpeq_epi32(keys, own), _mm_cmpeq_epi32(dest, _mm_setzero_si128()));
    if (_mm_movemask_epi8(ok) != 0xffff) {
        return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(table + i), keys);
    return true;
}
static inline bool copy_own_slot_run(const ql_map_elem_t *old_table, ql_map_elem_t *table, size_t i) {
    const __m128i own = _mm_add_epi32(_mm_set1_epi32((int)(2 * i)), _mm_setr_epi32(1, 3, 5, 7));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(ql_mapscan_keys(old_table, i), own)) != 0xffff) {
        return false;
    }
    // The new slots free: keys and values all null (conservative).
    const __m128i *dest = reinterpret_cast<const __m128i *>(table + i);
    __m128i used = _mm_or_si128(_mm_loadu_si128(dest), _mm_loadu_si128(dest + 1));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(used, _mm_setzero_si128())) != 0xffff) {
        return false;
    }
    memcpy(table + i, old_table + i, 4 * sizeof(ql_map_elem_t));
    return true;
}
#endif

// Places the live entries of old_table from position i on in the fresh
// table (of the divider's size), as long as rehash_slot can place them;
// counts them in used and all_qstrs.  Answers the position of the first
// entry it could not place, or old_alloc.
template <class Elem>
static size_t place_entries(Elem *table, const slot_divider_t &divider, const Elem *old_table, size_t i,
                            size_t old_alloc, size_t *used_io, bool *all_qstrs_io) {
    size_t used = *used_io;
    bool all_qstrs = *all_qstrs_io;
    for (; i < old_alloc; i++) {
        ql_obj_t key = slot_key(old_table[i]);
#if defined(__SSE2__)
        if (key == QL_OBJ_NEW_SMALL_INT((ql_int_t)i) && i + 4 <= old_alloc && copy_own_slot_run(old_table, table, i)) {
            i += 3;
            used += 4;
            all_qstrs = false;
            continue;
        }
#endif
        if (key == QL_OBJ_NULL || key == QL_OBJ_SENTINEL) {
            continue;
        }
        Elem *slot = rehash_slot(table, divider, key);
        if (slot == nullptr) {
            break;
        }
        *slot = old_table[i];
        used++;
        all_qstrs &= ql_obj_is_qstr(key);
    }
    *used_io = used;
    *all_qstrs_io = all_qstrs;
    return i;
}

// Reinserts the live entries of old_table, in slot order, into the fresh
// table of c.  Keys rehash_slot places go in directly; the others through
// add_general (the general lookup), whose __hash__ or __eq__ may change the
// container: from a change of its table on, every key takes that path.
template <class Elem, class Container, class AddGeneral>
static void reinsert_entries(Container *c, const Elem *old_table, size_t old_alloc, bool direct,
                             AddGeneral add_general) {
    Elem *table = direct ? c->table.get() : nullptr;
    const slot_divider_t divider(c->alloc);
    size_t used = c->used;
    bool all_qstrs = true;
    for (size_t i = 0; i < old_alloc; i++) {
        if (table != nullptr) {
            i = place_entries(table, divider, old_table, i, old_alloc, &used, &all_qstrs);
            if (i == old_alloc) {
                break;
            }
        } else if (slot_key(old_table[i]) == QL_OBJ_NULL || slot_key(old_table[i]) == QL_OBJ_SENTINEL) {
            continue;
        }
        store_used(c, used, all_qstrs);
        add_general(old_table[i]);
        if (c->table.get() != table || c->alloc != divider.alloc) {
            table = nullptr;
        }
        used = c->used;
        all_qstrs = true;
    }
    store_used(c, used, all_qstrs);
}

// Fills the fresh table of a growing container from its old one.  A
// rehash may raise part way (Ctrl-C in a long probe, a key's __hash__ or
// __eq__): the container then gets its old table back whole, as before the
// add that grew it, and the exception goes on.
template <class Container, class Elem, class Restore, class Refill>
static void refill_or_restore(Container *c, Elem *old_table, size_t old_alloc, Restore restore, Refill refill) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        refill();
        nlr_pop();
        m_del(old_table);
        return;
    }
    if (c->table.get() != old_table) {
        m_del(c->table.get());
    }
    c->table = old_table;
    c->alloc = (ql_uint_t)old_alloc;
    restore();
    nlr_jump(nlr.ret_val);
}

void ql_map_rehash(ql_map_t *map) {
    ql_map_shape_changed(map);
    size_t old_alloc = map->alloc;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(map->alloc + 1);
    ql_map_elem_t *old_table = map->table;
    // Allocate first, so the map is unchanged when memory runs out.
    ql_map_elem_t *new_table = m_new<ql_map_elem_t>(new_alloc);
    size_t old_used = map->used;
    bool old_all_qstrs = map->all_keys_are_qstrs;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->alloc = (ql_uint_t)new_alloc;
    map->table = new_table;
    refill_or_restore(map, old_table, old_alloc, [=] {
        map->used = old_used;
        map->all_keys_are_qstrs = old_all_qstrs;
        ql_map_shape_changed(map);
    }, [=] {
        reinsert_entries(map, old_table, old_alloc, !map->is_ordered, [map](const ql_map_elem_t &elem) {
            ql_map_lookup(map, elem.key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = elem.value;
        });
    });
}

// What comparing a stored key with the one looked up found.  The comparison
// may run a __eq__ that changes the container being searched; the probe then
// starts over on the table as that code left it.
enum key_match_t { KEY_DIFFERENT, KEY_EQUAL, KEY_TABLE_CHANGED };

template <class Elem, class Container>
static key_match_t key_match(const Container *c, const Elem *slot, ql_obj_t stored, ql_obj_t key) {
    const Elem *table = c->table;
    size_t alloc = c->alloc;
    bool equal = keys_equal(stored, key);
    if (c->table.get() != table || c->alloc != alloc || slot_key(*slot) != stored) {
        return KEY_TABLE_CHANGED;
    }
    return equal ? KEY_EQUAL : KEY_DIFFERENT;
}

// Removes the entry at position i of an ordered map: the entries after it move
// down and the slot just past them keeps the removed value for the caller.
static ql_map_elem_t *ordered_remove_at(ql_map_t *map, size_t i) {
    ql_map_shape_changed(map);
    ql_map_elem_t *elem = &map->table[i];
    ql_obj_t value = elem->value;
    --map->used;
    memmove(elem, elem + 1, (map->used - i) * sizeof(*elem));
    elem = &map->table[map->used];
    elem->key = QL_OBJ_NULL;
    elem->value = value;
    return elem;
}

static ql_map_elem_t *ordered_lookup(ql_map_t *map, ql_obj_t index, ql_map_lookup_kind_t lookup_kind,
                                     bool compare_only_ptrs) {
    check_hashable(index);
restart:
    probe_turn(map->used + 1);
    for (size_t i = 0; i < map->used; ++i) {
        ql_map_elem_t *elem = &map->table[i];
        ql_obj_t stored = elem->key;
        bool found = stored == index;
        if (!found && !compare_only_ptrs) {
            key_match_t match = key_match(map, elem, stored, index);
            if (match == KEY_TABLE_CHANGED) {
                goto restart;
            }
            found = match == KEY_EQUAL;
        }
        if (found) {
            if (lookup_kind == QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
                elem = ordered_remove_at(map, i);
            }
            map_cache_entry(index) = (uint8_t)(elem - map->table.get());
            return elem;
        }
    }
    if (lookup_kind != QL_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        map->table = m_renew<ql_map_elem_t>(map->table.get(), map->alloc + 4);
        memset(map->table.get() + map->alloc, 0, 4 * sizeof(ql_map_elem_t));
        map->alloc += 4;
    }
    return map_add_at(map, &map->table[map->used], index);
}

// Tables up to this size are searched for an interned-string key by
// scanning every slot, which is quicker than hashing the key: a key stands
// in one slot only, so the scan finds the slot the probe would find.
static constexpr size_t kScanMax = 12;

// A lookup (no change) of an interned-string key in a map whose keys are
// all interned strings: words decide, no comparison runs code.
static ql_map_elem_t *find_qstr_elem(ql_map_t *map, ql_obj_t index) {
    ql_map_elem_t *table = map->table;
    size_t alloc = map->alloc;
    if (map->is_ordered || alloc <= kScanMax) {
        size_t end = map->is_ordered ? map->used : alloc;
        size_t i = 0;
#if defined(__SSE2__)
        // Two slots a vector, four a step, the key words compared at once:
        // most scans are of small tables that miss.
        const __m128i key4 = _mm_set1_epi32((int)index);
        for (; i + 4 <= end; i += 4) {
            const __m128i *p = reinterpret_cast<const __m128i *>(&table[i]);
            __m128i eq = _mm_or_si128(_mm_cmpeq_epi32(_mm_loadu_si128(p), key4),
                                      _mm_cmpeq_epi32(_mm_loadu_si128(p + 1), key4));
            if ((_mm_movemask_ps(_mm_castsi128_ps(eq)) & 5) != 0) {
                break;
            }
        }
#endif
        for (; i < end; i++) {
            if (table[i].key == index) {
                map_cache_entry(index) = (uint8_t)i;
                return &table[i];
            }
        }
        return nullptr;
    }
    size_t pos = start_slot(qstr_hash(QL_OBJ_QSTR_VALUE(index)), alloc);
    size_t start_pos = pos;
    ql_map_elem_t *found = nullptr;
    for (;;) {
        ql_obj_t stored = table[pos].key;
        if (stored == index) {
            map_cache_entry(index) = (uint8_t)pos;
            found = &table[pos];
            break;
        }
        if (stored == QL_OBJ_NULL) {
            break;
        }
        if (++pos == alloc) {
            pos = 0;
        }
        if (pos == start_pos) {
            break;
        }
    }
    probe_turn(pos >= start_pos ? pos - start_pos : pos + alloc - start_pos);
    return found;
}

// An add of an interned-string key to a hashed map whose keys are all
// interned strings: the general probe, comparing words only.
static ql_map_elem_t *add_qstr(ql_map_t *map, ql_obj_t index) {
    ql_uint_t hash = qstr_hash(QL_OBJ_QSTR_VALUE(index));
    if (map->alloc == 0) {
        ql_map_rehash(map);
    }
    for (;;) {
        ql_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t pos = start_slot(hash, alloc);
        size_t start_pos = pos;
        ql_map_elem_t *avail_slot = nullptr;
        ql_obj_t stored = QL_OBJ_NULL;
        bool full = true;
        do {
            stored = table[pos].key;
            if (stored == index || stored == QL_OBJ_NULL) {
                full = false;
                break;
            }
            if (stored == QL_OBJ_SENTINEL && avail_slot == nullptr) {
                avail_slot = &table[pos];
            }
            if (++pos == alloc) {
                pos = 0;
            }
        } while (pos != start_pos);
        // The walk is counted before the map changes.
        probe_turn(full ? alloc : pos >= start_pos ? pos - start_pos : pos + alloc - start_pos);
        if (!full) {
            if (stored == index) {
                map_cache_entry(index) = (uint8_t)pos;
                return &table[pos];
            }
            return map_add_at(map, avail_slot != nullptr ? avail_slot : &table[pos], index);
        }
        // Every slot holds a live or deleted entry.
        if (avail_slot != nullptr) {
            return map_add_at(map, avail_slot, index);
        }
        ql_map_rehash(map);
    }
}

ql_map_elem_t *ql_map_lookup_qstr(ql_map_t *map, qstr attr) {
    ql_obj_t index = QL_OBJ_NEW_QSTR(attr);
    size_t pos = map_cache_entry(index);
    if (pos < map->alloc && map->table[pos].key == index) {
        return &map->table[pos];
    }
    if (!map->all_keys_are_qstrs) {
        return ql_map_lookup(map, index, QL_MAP_LOOKUP);
    }
    // Words decide in such a map: the search finds the slot a cached
    // position beyond the table names (modulo its size) if that holds the
    // key, without the check.
    return find_qstr_elem(map, index);
}

// ql_map_lookup past its shortcut for added small ints.
// first_start: the start slot when the caller worked it out for the table
// as it is, else SIZE_MAX.
__attribute__((noinline)) static ql_map_elem_t *map_lookup(ql_map_t *map, ql_obj_t index,
                                                           ql_map_lookup_kind_t lookup_kind, size_t first_start) {
    assert((!map->is_fixed || lookup_kind == QL_MAP_LOOKUP) && "!map->is_fixed || lookup_kind == QL_MAP_LOOKUP");
    // Only lookup, add and remove have an effect; the toggle kind acts as a lookup.
    if (lookup_kind == QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND) {
        lookup_kind = QL_MAP_LOOKUP;
    }
    bool add = lookup_kind == QL_MAP_LOOKUP_ADD_IF_NOT_FOUND;

    if (lookup_kind != QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
        size_t pos = cached_slot(index, map->alloc);
        if (pos < map->alloc && map->table[pos].key == index) {
            return &map->table[pos];
        }
    }

    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs) {
        if (ql_obj_is_qstr(index)) {
            // Word comparison is exact for interned strings.
            if (lookup_kind == QL_MAP_LOOKUP) {
                return find_qstr_elem(map, index);
            }
            if (add && !map->is_ordered) {
                return add_qstr(map, index);
            }
        } else if (ql_obj_is_type(index, &ql_type_str)) {
            compare_only_ptrs = false;
        } else if (!add) {
            check_hashable(index);
            return nullptr;
        }
    }

    if (map->is_ordered) {
        return ordered_lookup(map, index, lookup_kind, compare_only_ptrs);
    }

    // The key's __hash__ may change the map: the table is read after it.
    ql_uint_t hash = key_hash(index);
restart:
    if (map->alloc == 0) {
        if (!add) {
            return nullptr;
        }
        ql_map_rehash(map);
    }
    size_t alloc = map->alloc;
    size_t pos = first_start != SIZE_MAX ? first_start : start_slot(hash, alloc);
    first_start = SIZE_MAX;
    size_t start_pos = pos;
    skip_t skip = skip_for(index, compare_only_ptrs);
    ql_map_elem_t *avail_slot = nullptr;
    probe_walk_t walk;
    for (;;) {
        // Runs of plainly different keys are passed in one step, up to the
        // table's end or, after the wrap, up to the start slot.
        size_t from = pos;
        size_t stop = alloc;
        if (skip != SKIP_NONE) {
            stop = pos < start_pos ? start_pos : alloc;
            pos = skip_different(map->table.get(), pos, stop, index, skip);
        }
        // The walk up to the slot that stops it (and that slot) is counted
        // before the slot decides anything: an add at the end of a long
        // run of keys must take its turn too.
        walk.add(pos - from + (pos < stop ? 1 : 0));
        if (pos < stop) {
            ql_map_elem_t *slot = &map->table[pos];
            ql_obj_t stored = slot->key;
            if (stored == QL_OBJ_NULL) {
                if (!add) {
                    return nullptr;
                }
                return map_add_at(map, avail_slot != nullptr ? avail_slot : slot, index);
            }
            if (stored == QL_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else {
                bool found = stored == index;
                if (!found && !compare_only_ptrs) {
                    key_match_t match = key_match(map, slot, stored, index);
                    if (match == KEY_TABLE_CHANGED) {
                        goto restart;
                    }
                    found = match == KEY_EQUAL;
                }
                if (found) {
                    if (lookup_kind == QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        ql_map_shape_changed(map);
                        map->used--;
                        slot->key = map->table[(pos + 1) % alloc].key == QL_OBJ_NULL ? QL_OBJ_NULL : QL_OBJ_SENTINEL;
                    }
                    map_cache_entry(index) = (uint8_t)pos;
                    return slot;
                }
            }
            ++pos;
        }
        if (pos == alloc) {
            pos = 0;
        }
        if (pos == start_pos) {
            // Every slot holds a live or deleted entry.
            if (!add) {
                return nullptr;
            }
            if (avail_slot != nullptr) {
                return map_add_at(map, avail_slot, index);
            }
            ql_map_rehash(map);
            goto restart;
        }
    }
}

// Grows a full table when every slot holds a small int other than key:
// an add of the small int key would pass them all without running code,
// and then grow the table.  Whether it grew.
static void rehash(ql_map_t *map) {
    ql_map_rehash(map);
}
static void rehash(ql_set_t *set) {
    ql_set_rehash(set);
}
template <class Container>
__attribute__((noinline)) static bool grew_full_of_other_small_ints(Container *c, ql_obj_t key) {
    if (ql_mapscan_class(c->table.get(), 0, c->alloc, key, 1, 1) != c->alloc) {
        return false;
    }
    rehash(c);
    return true;
}

ql_map_elem_t *ql_map_lookup_general(ql_map_t *map, ql_obj_t index, ql_map_lookup_kind_t lookup_kind) {
    return map_lookup(map, index, lookup_kind, SIZE_MAX);
}

// An added small int whose start slot is empty goes there: a probe never
// passes an empty slot, so no equal key (and no slot the cache could name)
// is further on.  One found at its start slot is answered as the general
// lookup answers it (the word is in one slot only).
__attribute__((noinline)) static ql_map_elem_t *map_add_small_int(ql_map_t *map, ql_obj_t index) {
    size_t first_start = SIZE_MAX;
    while (map->alloc != 0) {
        size_t pos = start_slot((ql_uint_t)QL_OBJ_SMALL_INT_VALUE(index), map->alloc);
        ql_map_elem_t *slot = &map->table[pos];
        if (slot->key == QL_OBJ_NULL) {
            return map_add_at(map, slot, index);
        }
        if (slot->key == index) {
            // Found by the cache, or else by the probe, which caches it.
            if (cached_slot(index, map->alloc) != pos) {
                map_cache_entry(index) = (uint8_t)pos;
            }
            return slot;
        }
        if (map->used != map->alloc || !grew_full_of_other_small_ints(map, index)) {
            first_start = pos;
            break;
        }
    }
    return map_lookup(map, index, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND, first_start);
}

ql_map_elem_t *ql_map_add(ql_map_t *map, ql_obj_t index) {
    if (ql_obj_is_small_int(index) && !map->is_ordered) {
        return map_add_small_int(map, index);
    }
    return map_lookup(map, index, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND, SIZE_MAX);
}

// --- sets ----------------------------------------------------------------------

void ql_set_init(ql_set_t *set, size_t n) {
    set->alloc = (ql_uint_t)n;
    set->used = 0;
    set->table = m_new<ql_obj_t>(n);
}

// Stores a new element in a free slot.
static ql_obj_t set_add_at(ql_set_t *set, ql_obj_t *slot, ql_obj_t index) {
    set->used++;
    *slot = index;
    return index;
}

void ql_set_rehash(ql_set_t *set) {
    size_t old_alloc = set->alloc;
    ql_obj_t *old_table = set->table;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(set->alloc + 1);
    ql_obj_t *new_table = m_new<ql_obj_t>(new_alloc);
    size_t old_used = set->used;
    set->alloc = (ql_uint_t)new_alloc;
    set->used = 0;
    set->table = new_table;
    refill_or_restore(set, old_table, old_alloc, [=] { set->used = (ql_uint_t)old_used; }, [=] {
        reinsert_entries(set, old_table, old_alloc, true,
                         [set](ql_obj_t key) { ql_set_lookup(set, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND); });
    });
}

// ql_set_lookup past its shortcut for added small ints.
// first_start as for map_lookup.
__attribute__((noinline)) static ql_obj_t set_lookup(ql_set_t *set, ql_obj_t index, ql_map_lookup_kind_t lookup_kind,
                                                     size_t first_start) {
    bool add = (lookup_kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (lookup_kind & QL_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    // The element's __hash__ may change the set: the table is read after it.
    ql_uint_t hash = key_hash(index);
restart:
    if (set->alloc == 0) {
        if (!add) {
            return QL_OBJ_NULL;
        }
        ql_set_rehash(set);
    }
    size_t alloc = set->alloc;
    size_t pos = first_start != SIZE_MAX ? first_start : start_slot(hash, alloc);
    first_start = SIZE_MAX;
    size_t start_pos = pos;
    skip_t skip = skip_for(index, false);
    ql_obj_t *avail_slot = nullptr;
    probe_walk_t walk;
    for (;;) {
        size_t from = pos;
        size_t stop = alloc;
        if (skip != SKIP_NONE) {
            stop = pos < start_pos ? start_pos : alloc;
            pos = skip_different(set->table.get(), pos, stop, index, skip);
        }
        // Counted before the slot decides, as in map_lookup.
        walk.add(pos - from + (pos < stop ? 1 : 0));
        if (pos < stop) {
            ql_obj_t *slot = &set->table[pos];
            ql_obj_t elem = *slot;
            if (elem == QL_OBJ_NULL) {
                if (!add) {
                    return QL_OBJ_NULL;
                }
                return set_add_at(set, avail_slot != nullptr ? avail_slot : slot, index);
            }
            if (elem == QL_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else {
                key_match_t match = elem == index ? KEY_EQUAL : key_match(set, slot, elem, index);
                if (match == KEY_TABLE_CHANGED) {
                    goto restart;
                }
                if (match == KEY_EQUAL) {
                    if (remove) {
                        set->used--;
                        *slot = set->table[(pos + 1) % alloc] == QL_OBJ_NULL ? QL_OBJ_NULL : QL_OBJ_SENTINEL;
                    }
                    return elem;
                }
            }
            ++pos;
        }
        if (pos == alloc) {
            pos = 0;
        }
        if (pos == start_pos) {
            if (!add) {
                return QL_OBJ_NULL;
            }
            if (avail_slot != nullptr) {
                return set_add_at(set, avail_slot, index);
            }
            ql_set_rehash(set);
            goto restart;
        }
    }
}

// An added small int whose start slot is empty goes there (a probe never
// passes an empty slot, so no equal element is further on); one found at
// its start slot is there already.
__attribute__((noinline)) static ql_obj_t set_add_small_int(ql_set_t *set, ql_obj_t index,
                                                            ql_map_lookup_kind_t lookup_kind) {
    size_t first_start = SIZE_MAX;
    while (set->alloc != 0) {
        size_t pos = start_slot((ql_uint_t)QL_OBJ_SMALL_INT_VALUE(index), set->alloc);
        ql_obj_t *slot = &set->table[pos];
        if (*slot == QL_OBJ_NULL) {
            return set_add_at(set, slot, index);
        }
        if (*slot == index && lookup_kind == QL_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            return index;
        }
        if (set->used != set->alloc || !grew_full_of_other_small_ints(set, index)) {
            first_start = pos;
            break;
        }
    }
    return set_lookup(set, index, lookup_kind, first_start);
}

ql_obj_t ql_set_lookup(ql_set_t *set, ql_obj_t index, ql_map_lookup_kind_t lookup_kind) {
    if ((lookup_kind & QL_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0 && ql_obj_is_small_int(index)) {
        return set_add_small_int(set, index, lookup_kind);
    }
    return set_lookup(set, index, lookup_kind, SIZE_MAX);
}

ql_obj_t ql_set_remove_first(ql_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (ql_set_slot_is_filled(set, pos)) {
            ql_obj_t elem = set->table[pos];
            set->used--;
            set->table[pos] = set->table[(pos + 1) % set->alloc] == QL_OBJ_NULL ? QL_OBJ_NULL : QL_OBJ_SENTINEL;
            return elem;
        }
    }
    return QL_OBJ_NULL;
}

void ql_set_clear(ql_set_t *set) {
    m_del(set->table.get());
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
