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

static uint32_t text_hash32(const char *str, size_t len) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i) {
        h = (h ^ (uint8_t)str[i]) * 16777619u;
    }
    return h;
}

// The unsorted constant pool gets the same index, built once in static
// storage (its texts never change).
static uint16_t static_pool_index[2 * QL_QSTR_CONST_STATIC_COUNT];
static bool static_pool_indexed;

static uint16_t *pool_index(const qstr_pool_t *pool) {
    if (pool == &ql_qstr_const_pool_static) {
        return static_pool_index;
    }
    if (pool->alloc > kIndexedPoolMax) {
        return nullptr;
    }
    return reinterpret_cast<uint16_t *>(pool->lengths.get() + pool->alloc);
}

static size_t index_slots(const qstr_pool_t *pool) {
    return pool == &ql_qstr_const_pool_static ? 2 * (size_t)QL_QSTR_CONST_STATIC_COUNT : 2 * (size_t)pool->alloc;
}

static bool entry_is(const qstr_pool_t *pool, size_t at, qstr_hash_t hash, const char *str, size_t str_len) {
    return pool->hashes[at] == hash && pool_len(pool, at) == str_len && memcmp(pool_str(pool, at), str, str_len) == 0;
}

// The run-time pool's entry for the text, or -1.
static ptrdiff_t find_in_runtime_pool(const qstr_pool_t *pool, qstr_hash_t hash, uint32_t hash32, const char *str,
                                      size_t str_len) {
    const uint16_t *index = pool_index(pool);
    if (index == nullptr) {
        for (size_t at = 0; at < pool->len; ++at) {
            if (entry_is(pool, at, hash, str, str_len)) {
                return (ptrdiff_t)at;
            }
        }
        return -1;
    }
    size_t n_slots = index_slots(pool);
    for (size_t slot = hash32 % n_slots;; slot = slot + 1 == n_slots ? 0 : slot + 1) {
        if (index[slot] == 0) {
            return -1;
        }
        size_t at = index[slot] - 1u;
        if (entry_is(pool, at, hash, str, str_len)) {
            return (ptrdiff_t)at;
        }
    }
}

static void index_entry(const qstr_pool_t *pool, size_t at, uint32_t hash32) {
    uint16_t *index = pool_index(pool);
    if (index == nullptr) {
        return;
    }
    size_t n_slots = index_slots(pool);
    size_t slot = hash32 % n_slots;
    while (index[slot] != 0) {
        slot = slot + 1 == n_slots ? 0 : slot + 1;
    }
    index[slot] = (uint16_t)(at + 1);
}

static void index_static_pool(void) {
    const qstr_pool_t *pool = &ql_qstr_const_pool_static;
    for (size_t at = 1; at < pool->len; ++at) {  // entry 0 is the null string
        const char *text = pool->blob.get() + pool->offsets[at];
        index_entry(pool, at, text_hash32(text, (size_t)(pool->offsets[at + 1] - pool->offsets[at] - 1)));
    }
    static_pool_indexed = true;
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

// Byte order of a text against pool entry i: the order the sorted pools
// are in (a prefix before the longer text).
static int compare_entry(const qstr_pool_t *pool, size_t i, const char *str, size_t str_len) {
    size_t len = pool_len(pool, i);
    int c = memcmp(str, pool_str(pool, i), str_len < len ? str_len : len);
    if (c != 0) {
        return c;
    }
    return str_len < len ? -1 : str_len > len;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return QL_QSTR_;
    }
    if (str_len > QSTR_MAX_LEN) {
        return 0;  // never interned
    }
    qstr_hash_t hash = qstr_compute_hash((const uint8_t *)str, str_len);
    uint32_t hash32 = 0;
    bool have_hash32 = false;
    for (const qstr_pool_t *pool = QL_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (pool->is_sorted) {
            size_t low = 0, high = pool->len;
            while (low < high) {
                size_t mid = (low + high) / 2;
                int c = compare_entry(pool, mid, str, str_len);
                if (c == 0) {
                    return pool->total_prev_len + (qstr)mid;
                }
                if (c < 0) {
                    high = mid;
                } else {
                    low = mid + 1;
                }
            }
            continue;
        }
        if (!pool->blob || pool == &ql_qstr_const_pool_static) {
            if (pool == &ql_qstr_const_pool_static && !static_pool_indexed) {
                index_static_pool();
            }
            if (!have_hash32) {
                hash32 = text_hash32(str, str_len);
                have_hash32 = true;
            }
            ptrdiff_t at = find_in_runtime_pool(pool, hash, hash32, str, str_len);
            if (at >= 0) {
                return pool->total_prev_len + (qstr)at;
            }
            continue;
        }
        for (size_t at = 0; at < pool->len; ++at) {
            if (entry_is(pool, at, hash, str, str_len)) {
                return pool->total_prev_len + (qstr)at;
            }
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
    index_entry(pool, at, text_hash32(text, len));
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
