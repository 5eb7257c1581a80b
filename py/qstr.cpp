// Interned strings: constant pools made at build time, run-time pools and
// text chunks on the collected heap.
#include "py/qstr.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

#include "genhdr/qstrdata.generated.h"

// The fixed-number strings 0..216, then the sorted constant strings.  The
// `alloc` of 10 only seeds the growth of run-time pools (20, 40, 80 ...).
const qstr_pool_t ql_qstr_const_pool_static = {
    nullptr, 0, 0, 10, QL_QSTR_CONST_STATIC_COUNT,
    const_cast<qstr_hash_t *>(ql_qstr_const_hashes_static), nullptr,
    ql_qstr_const_blob_static, ql_qstr_const_offsets_static,
};
const qstr_pool_t ql_qstr_const_pool = {
    &ql_qstr_const_pool_static, QL_QSTR_CONST_STATIC_COUNT, 1, 10, QL_QSTR_CONST_MAIN_COUNT,
    const_cast<qstr_hash_t *>(ql_qstr_const_hashes), nullptr,
    ql_qstr_const_blob, ql_qstr_const_offsets,
};

static_assert(QL_QSTRnumber_of_static == QL_QSTR_CONST_STATIC_COUNT);
static_assert(QL_QSTRnumber_of == QL_QSTR_CONST_STATIC_COUNT + QL_QSTR_CONST_MAIN_COUNT);

static const char *pool_str(const qstr_pool_t *pool, size_t i) {
    return pool->blob ? pool->blob.get() + pool->offsets[i] : pool->qstrs[i].get();
}

static size_t pool_len(const qstr_pool_t *pool, size_t i) {
    return pool->blob ? (size_t)(pool->offsets[i + 1] - pool->offsets[i] - 1) : pool->lengths[i];
}

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint8_t hash = 5381 & 0xff;
    for (const uint8_t *top = data + len; data < top; data++) {
        hash = (uint8_t)((hash * 33) ^ *data);
    }
    return hash == 0 ? 1 : hash;
}

// A pool made at run time ends, in the same block, with an index: 2 * alloc
// slots of 16 bits, each 0 or an entry number + 1, placed by a 32-bit hash
// of the text with linear probing (the 8-bit hash spreads too little to
// place by).  Pools too large for 16-bit entry numbers have no index and are
// searched entry by entry.
static constexpr size_t kIndexedPoolMax = 32767;

// Eight bytes of the text at a time, mixed so that the high bits (which
// place the probe) depend on every byte.
static uint32_t text_hash32(const char *str, size_t len) {
    constexpr uint64_t kMul = 0xff51afd7ed558ccdu;
    uint64_t h = 0x9e3779b97f4a7c15u ^ len;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        memcpy(&w, str + i, sizeof w);
        h = (h ^ w) * kMul;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    memcpy(&tail, str + i, len - i);
    h = (h ^ tail) * kMul;
    h ^= h >> 33;
    h *= kMul;
    h ^= h >> 33;
    return (uint32_t)(h >> 32);
}

// The constant pools get the same index, built on first use in static
// storage (their texts never change).
struct const_index_t {
    const qstr_pool_t *pool;
    uint16_t *slots;
    size_t n_slots;
    bool built;
};
static uint16_t static_pool_slots[2 * QL_QSTR_CONST_STATIC_COUNT];
static uint16_t main_pool_slots[2 * QL_QSTR_CONST_MAIN_COUNT];
static const_index_t const_indexes[] = {
    {&ql_qstr_const_pool_static, static_pool_slots, 2 * QL_QSTR_CONST_STATIC_COUNT, false},
    {&ql_qstr_const_pool, main_pool_slots, 2 * QL_QSTR_CONST_MAIN_COUNT, false},
};

// The slot a text's probe starts at: its 32-bit hash scaled to the slot
// count (a multiplication, not a division).
static size_t first_slot(uint32_t hash32, size_t n_slots) {
    return (size_t)(((uint64_t)hash32 * n_slots) >> 32);
}

static void index_entry(uint16_t *slots, size_t n_slots, size_t at, uint32_t hash32) {
    size_t slot = first_slot(hash32, n_slots);
    while (slots[slot] != 0) {
        slot = slot + 1 == n_slots ? 0 : slot + 1;
    }
    slots[slot] = (uint16_t)(at + 1);
}

// The pool's index and its slot count; null for a run-time pool too large
// to have one.
static const uint16_t *pool_index(const qstr_pool_t *pool, size_t *n_slots) {
    if (pool->blob) {
        for (const_index_t &ci : const_indexes) {
            if (ci.pool != pool) {
                continue;
            }
            if (!ci.built) {
                for (size_t at = 0; at < pool->len; ++at) {
                    if (pool->hashes[at] != 0) {  // not the null string
                        index_entry(ci.slots, ci.n_slots, at, text_hash32(pool_str(pool, at), pool_len(pool, at)));
                    }
                }
                ci.built = true;
            }
            *n_slots = ci.n_slots;
            return ci.slots;
        }
        return nullptr;
    }
    if (pool->alloc > kIndexedPoolMax) {
        return nullptr;
    }
    *n_slots = 2 * (size_t)pool->alloc;
    return reinterpret_cast<uint16_t *>(pool->lengths.get() + pool->alloc);
}

static bool entry_is(const qstr_pool_t *pool, size_t at, const char *str, size_t str_len) {
    return pool_len(pool, at) == str_len && memcmp(pool_str(pool, at), str, str_len) == 0;
}

// The pool's entry for the text, or -1.  A pool searched entry by entry
// compares the 8-bit hashes first, computed into *hash on first need (0: not
// yet).
static ptrdiff_t find_in_pool(const qstr_pool_t *pool, qstr_hash_t *hash, uint32_t hash32, const char *str,
                              size_t str_len) {
    size_t n_slots = 0;
    const uint16_t *index = pool_index(pool, &n_slots);
    if (index == nullptr) {
        if (*hash == 0) {
            *hash = qstr_compute_hash((const uint8_t *)str, str_len);
        }
        for (size_t at = 0; at < pool->len; ++at) {
            if (pool->hashes[at] == *hash && entry_is(pool, at, str, str_len)) {
                return (ptrdiff_t)at;
            }
        }
        return -1;
    }
    for (size_t slot = first_slot(hash32, n_slots);; slot = slot + 1 == n_slots ? 0 : slot + 1) {
        if (index[slot] == 0) {
            return -1;
        }
        size_t at = index[slot] - 1u;
        if (entry_is(pool, at, str, str_len)) {
            return (ptrdiff_t)at;
        }
    }
}

void qstr_reset(void) {
    QL_STATE_VM(last_pool) = &ql_qstr_const_pool;
    QL_STATE_VM(qstr_last_chunk) = nullptr;
}

void qstr_init(void) {
    qstr_reset();
}

// Finds the pool holding number *q and turns *q into the index within it.
static const qstr_pool_t *find_qstr(qstr *q) {
    const qstr_pool_t *pool = QL_STATE_VM(last_pool);
    while (*q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *q -= pool->total_prev_len;
    assert(*q < pool->len && "*q < pool->len");
    return pool;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return QL_QSTR_;
    }
    if (str_len > QSTR_MAX_LEN) {
        return 0;  // never interned
    }
    qstr_hash_t hash = 0;
    uint32_t hash32 = text_hash32(str, str_len);
    for (const qstr_pool_t *pool = QL_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        ptrdiff_t at = find_in_pool(pool, &hash, hash32, str, str_len);
        if (at >= 0) {
            return pool->total_prev_len + (qstr)at;
        }
    }
    return 0;
}

// Copies the text into the current chunk, growing it in place or starting a
// new one; chunks never move, so interned texts stay where they are.
static char *store_text(const char *str, size_t len) {
    size_t n = len + 1;
    char *chunk = QL_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && QL_STATE_VM(qstr_last_used) + n > QL_STATE_VM(qstr_last_alloc)) {
        if (m_realloc_maybe(chunk, QL_STATE_VM(qstr_last_alloc) + n, false) != nullptr) {
            QL_STATE_VM(qstr_last_alloc) += (ql_uint_t)n;
        } else {
            m_realloc_maybe(chunk, QL_STATE_VM(qstr_last_used), false);
            QL_STATE_VM(qstr_last_chunk) = nullptr;
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = n < 128 ? 128 : n;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        if (chunk == nullptr) {
            alloc = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        QL_STATE_VM(qstr_last_chunk) = chunk;
        QL_STATE_VM(qstr_last_alloc) = (ql_uint_t)alloc;
        QL_STATE_VM(qstr_last_used) = 0;
    }
    char *text = chunk + QL_STATE_VM(qstr_last_used);
    memcpy(text, str, len);
    text[len] = '\0';
    QL_STATE_VM(qstr_last_used) += (ql_uint_t)n;
    return text;
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != 0) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ql_raise_RuntimeError(QL_MSG(name_too_long));
    }
    char *text = store_text(str, len);
    qstr_hash_t hash = qstr_compute_hash((const uint8_t *)text, len);

    qstr_pool_t *pool = const_cast<qstr_pool_t *>(QL_STATE_VM(last_pool).get());
    if (pool->len >= pool->alloc) {
        // One block: the record, the text pointers, the hashes, the lengths,
        // the index.
        size_t new_alloc = (size_t)pool->alloc * 2;
        size_t index_size = new_alloc <= kIndexedPoolMax ? 2 * new_alloc * sizeof(uint16_t) : 0;
        size_t size = sizeof(qstr_pool_t) + new_alloc * (sizeof(ql_ptr<const char>) + 2) + index_size;
        qstr_pool_t *new_pool = static_cast<qstr_pool_t *>(m_malloc_maybe(size));
        if (new_pool == nullptr) {
            QL_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(size);
        }
        new_pool->prev = pool;
        new_pool->total_prev_len = pool->total_prev_len + pool->len;
        new_pool->is_sorted = 0;
        new_pool->alloc = (ql_uint_t)new_alloc;
        new_pool->len = 0;
        new_pool->hashes = reinterpret_cast<qstr_hash_t *>(new_pool->qstrs + new_alloc);
        new_pool->lengths = new_pool->hashes.get() + new_alloc;
        new_pool->blob = nullptr;
        new_pool->offsets = nullptr;
        QL_STATE_VM(last_pool) = new_pool;
        pool = new_pool;
    }
    size_t at = pool->len;
    size_t n_slots = 0;
    uint16_t *index = const_cast<uint16_t *>(pool_index(pool, &n_slots));
    if (index != nullptr) {
        index_entry(index, n_slots, at, text_hash32(text, len));
    }
    pool->hashes[at] = hash;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    pool->len++;
    return pool->total_prev_len + (qstr)at;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

qstr_hash_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->hashes[q];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool_len(pool, q);
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool_str(pool, q);
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_qstr(&q);
    *len = pool_len(pool, q);
    return (const uint8_t *)pool_str(pool, q);
}
