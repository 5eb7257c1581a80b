// Probe scans of map and set tables: the first slot from a position on whose
// key word stops the probe, four slots at a time where the host has vector
// compares.  Long runs of keys a probe can pass by their words alone are the
// common case in large tables, which fill up before they grow.
#pragma once
#include <cstddef>

#include "py/obj.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
// The key words of four slots from pos on, one per lane.
static inline __m128i ql_mapscan_keys(const ql_obj_t *table, size_t pos) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + pos));
}
static inline __m128i ql_mapscan_keys(const ql_map_elem_t *table, size_t pos) {
    static_assert(sizeof(ql_map_elem_t) == 2 * sizeof(ql_obj_t));
    __m128 a = _mm_loadu_ps(reinterpret_cast<const float *>(table + pos));
    __m128 b = _mm_loadu_ps(reinterpret_cast<const float *>(table + pos + 2));
    return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
}
#endif

static inline ql_obj_t ql_mapscan_key(const ql_obj_t *table, size_t pos) {
    return table[pos];
}
static inline ql_obj_t ql_mapscan_key(const ql_map_elem_t *table, size_t pos) {
    return table[pos].key;
}

// The first position from pos up to end whose key is not of the word class
// (word & mask) == want or is the key word itself; end when there is none.
template <class Elem>
QL_ALWAYSINLINE static size_t ql_mapscan_class(const Elem *table, size_t pos, size_t end, ql_obj_t key, ql_uint_t mask,
                                      ql_uint_t want) {
#if defined(__SSE2__)
    const __m128i vmask = _mm_set1_epi32((int)mask), vwant = _mm_set1_epi32((int)want);
    const __m128i vkey = _mm_set1_epi32((int)key);
    auto passed = [&](size_t at) {
        __m128i keys = ql_mapscan_keys(table, at);
        __m128i in_class = _mm_cmpeq_epi32(_mm_and_si128(keys, vmask), vwant);
        return _mm_andnot_si128(_mm_cmpeq_epi32(keys, vkey), in_class);
    };
    // Four slots a step; past the first four, eight a step while all pass
    // (long runs), then four a step again to find the stop.
    for (bool first = true; pos + 4 <= end; pos += 4, first = false) {
        if (!first) {
            while (pos + 8 <= end &&
                   _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(passed(pos), passed(pos + 4)))) == 0xf) {
                pos += 8;
            }
            if (pos + 4 > end) {
                break;
            }
        }
        unsigned bits = (unsigned)_mm_movemask_ps(_mm_castsi128_ps(passed(pos)));
        if (bits != 0xf) {
            return pos + (size_t)__builtin_ctz(~bits);
        }
    }
#endif
    for (; pos < end; ++pos) {
        ql_obj_t k = ql_mapscan_key(table, pos);
        if ((k & mask) != want || k == key) {
            break;
        }
    }
    return pos;
}

// The first position from pos up to end that is empty, deleted or holds the
// key word itself; end when there is none.
template <class Elem>
QL_ALWAYSINLINE static size_t ql_mapscan_words(const Elem *table, size_t pos, size_t end, ql_obj_t key) {
#if defined(__SSE2__)
    const __m128i vkey = _mm_set1_epi32((int)key), vnull = _mm_set1_epi32((int)QL_OBJ_NULL);
    const __m128i vsentinel = _mm_set1_epi32((int)QL_OBJ_SENTINEL);
    auto stops = [&](size_t at) {
        __m128i keys = ql_mapscan_keys(table, at);
        return _mm_or_si128(_mm_cmpeq_epi32(keys, vkey),
                            _mm_or_si128(_mm_cmpeq_epi32(keys, vnull), _mm_cmpeq_epi32(keys, vsentinel)));
    };
    while (pos + 8 <= end && _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(stops(pos), stops(pos + 4)))) == 0) {
        pos += 8;
    }
    for (; pos + 4 <= end; pos += 4) {
        unsigned bits = (unsigned)_mm_movemask_ps(_mm_castsi128_ps(stops(pos)));
        if (bits != 0) {
            return pos + (size_t)__builtin_ctz(bits);
        }
    }
#endif
    for (; pos < end; ++pos) {
        ql_obj_t k = ql_mapscan_key(table, pos);
        if (k == key || k == QL_OBJ_NULL || k == QL_OBJ_SENTINEL) {
            break;
        }
    }
    return pos;
}

// The first position from pos up to end that is not a str object whose
// computed hash (0: not computed) differs from hash, which must not be 0:
// such keys cannot equal a str of that hash.  Scalar: the hash is a load
// away from the slot.
template <class Elem>
static inline size_t ql_mapscan_strs(const Elem *table, size_t pos, size_t end, ql_uint_t hash) {
    for (; pos < end; ++pos) {
        ql_obj_t k = ql_mapscan_key(table, pos);
        if (k == QL_OBJ_NULL || k == QL_OBJ_SENTINEL || !ql_obj_is_type(k, &ql_type_str)) {
            break;
        }
        ql_uint_t h = ql_obj_to_ptr<ql_obj_str_t>(k)->hash;
        if (h == 0 || h == hash) {
            break;
        }
    }
    return pos;
}
