// Interned strings: constant pools made at build time, run-time pools and
// text chunks on the collected heap.
#include "py/qstr.h"

#include <cassert>
#include <cstring>
#include <limits>

#include "py/misc.h"
#include "py/qlstate.h"
#include "py/runtime.h"
#include "py/translate.h"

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
    // The last 0 to 7 bytes in at most two loads (they may overlap; the
    // length is already mixed in), without a call for a short copy.
    const uint8_t *p = reinterpret_cast<const uint8_t *>(str) + i;
    size_t rest = len - i;
    uint64_t tail = 0;
    if (rest >= 4) {
        uint32_t a, b;
        memcpy(&a, p, sizeof a);
        memcpy(&b, p + rest - 4, sizeof b);
        tail = (uint64_t)a << 32 | b;
    } else if (rest > 0) {
        tail = (uint64_t)p[0] << 16 | (uint64_t)p[rest / 2] << 8 | p[rest - 1];
    }
    h = (h ^ tail) * kMul;
    h ^= h >> 33;
    h *= kMul;
    h ^= h >> 33;
    return (uint32_t)(h >> 32);
}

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

// The index of a run-time pool; null for a constant pool or a run-time pool
// too large to have one.
static const uint16_t *pool_index(const qstr_pool_t *pool, size_t *n_slots) {
    if (pool->blob || pool->alloc > kIndexedPoolMax) {
        return nullptr;
    }
    *n_slots = 2 * (size_t)pool->alloc;
    return reinterpret_cast<uint16_t *>(pool->lengths.get() + pool->alloc);
}

// One index over every pool, numbers 0 up to `covered`, in static storage
// outside the collected heap: a lookup probes it once instead of each pool
// in turn.  A slot holds the number in its low kNumberBits and, above them,
// bits of the text's 32-bit hash, so most probes that meet another text are
// told apart without reading it.  The index follows the chain it was built
// for (`head`, `total`); any other chain, as after `qstr_reset`, makes the
// next lookup build it again.  Numbers beyond the capacity are left to the
// pools' own indexes.
static constexpr unsigned kNumberBits = 15;
static constexpr size_t kMaxSlots = (size_t)2 << kNumberBits;
static constexpr uint32_t kNumberMask = ((uint32_t)1 << kNumberBits) - 1;
struct global_index_t {
    const qstr_pool_t *head;  // the chain's newest pool when last brought up to date
    size_t total;             // the chain's count of numbers then
    size_t covered;           // numbers below this are in the index
    size_t n_slots;
    uint32_t slots[kMaxSlots];
};
static global_index_t global_index;

static size_t chain_total(const qstr_pool_t *pool) {
    return pool->total_prev_len + pool->len;
}

static uint32_t slot_tag(uint32_t hash32) {
    return hash32 << kNumberBits;
}

// Adds number q, whose text has the given hash; false when the index is full.
static bool global_index_add(qstr q, uint32_t hash32) {
    global_index_t &gi = global_index;
    if (q >= kNumberMask || 2 * (gi.covered + 1) > gi.n_slots) {
        return false;
    }
    size_t slot = first_slot(hash32, gi.n_slots);
    while (gi.slots[slot] != 0) {
        slot = slot + 1 == gi.n_slots ? 0 : slot + 1;
    }
    gi.slots[slot] = slot_tag(hash32) | (uint32_t)q;
    gi.covered = q + 1;
    return true;
}

// Fills the index from the whole chain, at a size with room for it to grow.
static void global_index_build(const qstr_pool_t *last) {
    global_index_t &gi = global_index;
    size_t total = chain_total(last);
    size_t n_slots = 4096;
    while (n_slots < 4 * total && n_slots < kMaxSlots) {
        n_slots *= 2;
    }
    memset(gi.slots, 0, n_slots * sizeof gi.slots[0]);
    gi.n_slots = n_slots;
    gi.covered = 1;  // the null string is never looked up
    gi.head = last;
    gi.total = total;
    // Pools from the oldest: walk the chain into a small stack of pointers.
    const qstr_pool_t *pools[48];
    size_t n_pools = 0;
    for (const qstr_pool_t *pool = last; pool != nullptr && n_pools < 48; pool = pool->prev) {
        pools[n_pools++] = pool;
    }
    while (n_pools > 0) {
        const qstr_pool_t *pool = pools[--n_pools];
        for (size_t at = 0; at < pool->len; ++at) {
            qstr q = pool->total_prev_len + (qstr)at;
            if (q < gi.covered) {
                continue;
            }
            if (!global_index_add(q, text_hash32(pool_str(pool, at), pool_len(pool, at)))) {
                return;
            }
        }
    }
}

// Adds the number just appended to the chain's newest pool `last` when the
// index followed the chain up to it; otherwise the next lookup rebuilds it.
static void global_index_note(const qstr_pool_t *last, qstr q, uint32_t hash32) {
    global_index_t &gi = global_index;
    if (gi.total != q || (gi.head != last && gi.head != last->prev.get())) {
        return;
    }
    gi.head = last;
    gi.total = q + 1;
    if (gi.covered == q && !global_index_add(q, hash32) && gi.n_slots < kMaxSlots) {
        global_index_build(last);
    }
}

// Brings the index up to date with the chain that ends at `last`.
static void global_index_sync(const qstr_pool_t *last) {
    global_index_t &gi = global_index;
    if (gi.head != last || gi.total != chain_total(last) || gi.n_slots == 0) {
        global_index_build(last);
    }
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
    global_index.head = nullptr;
    QL_STATE_VM(last_pool) = &ql_qstr_const_pool;
    QL_STATE_VM(qstr_last_chunk) = nullptr;
}

void qstr_init(void) {
    qstr_reset();
}

// Finds the pool holding number *q and turns *q into the index within it.
static const qstr_pool_t *find_qstr_pool(qstr *q) {
    const qstr_pool_t *pool;
    if (*q >= QL_QSTRnumber_of) {
        pool = QL_STATE_VM(last_pool);
        while (*q < pool->total_prev_len) {
            pool = pool->prev;
        }
    } else {
        // The constant pools hold the first numbers in every run.
        pool = *q >= QL_QSTR_CONST_STATIC_COUNT ? &ql_qstr_const_pool : &ql_qstr_const_pool_static;
    }
    *q -= pool->total_prev_len;
    assert(*q < pool->len && "*q < pool->len");
    return pool;
}

// The number of the text (hash32 its 32-bit hash), or 0.  Pools beyond the
// global index's reach are searched first, through their own indexes.
static qstr find_text(const char *str, size_t str_len, uint32_t hash32) {
    const qstr_pool_t *last = QL_STATE_VM(last_pool);
    global_index_sync(last);
    const global_index_t &gi = global_index;
    if (gi.covered < gi.total) {
        qstr_hash_t hash = 0;
        for (const qstr_pool_t *pool = last; chain_total(pool) > gi.covered; pool = pool->prev) {
            ptrdiff_t at = find_in_pool(pool, &hash, hash32, str, str_len);
            if (at >= 0) {
                return pool->total_prev_len + (qstr)at;
            }
        }
    }
    uint32_t tag = slot_tag(hash32);
    for (size_t slot = first_slot(hash32, gi.n_slots);; slot = slot + 1 == gi.n_slots ? 0 : slot + 1) {
        uint32_t word = gi.slots[slot];
        if (word == 0) {
            return 0;
        }
        if ((word & ~kNumberMask) == tag) {
            qstr q = word & kNumberMask;
            size_t len;
            const uint8_t *data = qstr_data(q, &len);
            if (len == str_len && memcmp(data, str, str_len) == 0) {
                return q;
            }
        }
    }
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return QL_QSTR_;
    }
    if (str_len > QSTR_MAX_LEN) {
        return 0;  // never interned
    }
    return find_text(str, str_len, text_hash32(str, str_len));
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
    if (len == 0) {
        return QL_QSTR_;
    }
    if (len > QSTR_MAX_LEN) {
        ql_raise_RuntimeError(QL_MSG(name_too_long));
    }
    uint32_t hash32 = text_hash32(str, len);
    qstr q = find_text(str, len, hash32);
    if (q != 0) {
        return q;
    }
    // Compiled and loaded code name interned strings by 16-bit numbers (a
    // module's string table): a number past them would name another string.
    const qstr_pool_t *last = QL_STATE_VM(last_pool);
    if (last->total_prev_len + last->len > (size_t)std::numeric_limits<qstr_short_t>::max()) {
        ql_raise_RuntimeError(QL_MSG(too_many_names));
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
        index_entry(index, n_slots, at, hash32);
    }
    pool->hashes[at] = hash;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    pool->len++;
    q = pool->total_prev_len + (qstr)at;
    global_index_note(pool, q, hash32);
    return q;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

qstr_hash_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_qstr_pool(&q);
    return pool->hashes[q];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_qstr_pool(&q);
    return pool_len(pool, q);
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_qstr_pool(&q);
    return pool_str(pool, q);
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_qstr_pool(&q);
    *len = pool_len(pool, q);
    return (const uint8_t *)pool_str(pool, q);
}
