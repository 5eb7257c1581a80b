// The compiler's key index: open addressing with linear probing over a
// power-of-two table kept at most half full, hashed by multiplying the whole
// key (Fibonacci hashing), so that dense interned-string numbers and object
// words spread over the table.
#include "py/keyindex.h"

#include <cassert>
#include <limits>

#include "py/misc.h"

static constexpr uint32_t kInitialSlots = 16;

static inline size_t slot_of(uint32_t key, uint32_t alloc) {
    return (size_t)((key * UINT64_C(0x9E3779B97F4A7C15)) >> 32) & (alloc - 1);
}

template <typename Word>
void ql_key_index_init(ql_key_index_of<Word> *index) {
    index->slots = nullptr;
    index->alloc = 0;
    index->used = 0;
    index->off = false;
}

template <typename Word>
void ql_key_index_clear(ql_key_index_of<Word> *index) {
    m_free(index->slots.get());
    ql_key_index_init(index);
}

// The first empty slot of key's run, where a new entry goes.
template <typename Word>
static ql_key_index_slot_of<Word> *empty_slot(ql_key_index_slot_of<Word> *slots, uint32_t alloc, uint32_t key) {
    size_t pos = slot_of(key, alloc);
    while (slots[pos].value_plus_one != 0) {
        pos = (pos + 1) & (alloc - 1);
    }
    return &slots[pos];
}

template <typename Word>
static ql_key_index_slot_of<Word> *find_slot(ql_key_index_slot_of<Word> *slots, uint32_t alloc, uint32_t key) {
    size_t pos = slot_of(key, alloc);
    while (slots[pos].value_plus_one != 0 && slots[pos].key != key) {
        pos = (pos + 1) & (alloc - 1);
    }
    return &slots[pos];
}

template <typename Word>
bool ql_key_index_get(const ql_key_index_of<Word> *index, uint32_t key, uint32_t *value) {
    if (index->alloc == 0) {
        return false;
    }
    const ql_key_index_slot_of<Word> *slot = find_slot(index->slots.get(), index->alloc, key);
    if (slot->value_plus_one == 0) {
        return false;
    }
    *value = slot->value_plus_one - 1;
    return true;
}

// Doubles the table (or makes the first one); false when the heap has no
// room, the old table left as it was.
template <typename Word>
static bool grow(ql_key_index_of<Word> *index) {
    uint32_t new_alloc = index->alloc == 0 ? kInitialSlots : index->alloc * 2;
    if (new_alloc == 0) {
        return false;
    }
    // The table holds numbers, no references: the collector need not scan it.
    auto *slots = static_cast<ql_key_index_slot_of<Word> *>(
        m_malloc_maybe_without_collect(m_checked_size(new_alloc, sizeof(ql_key_index_slot_of<Word>))));
    if (slots == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < index->alloc; i++) {
        const ql_key_index_slot_of<Word> &old = index->slots[i];
        if (old.value_plus_one != 0) {
            *empty_slot(slots, new_alloc, old.key) = old;  // entries sharing a key stay apart
        }
    }
    m_free(index->slots.get());
    index->slots = slots;
    index->alloc = new_alloc;
    return true;
}

// Room for one more entry, or false with the index turned off.
template <typename Word>
static bool make_room(ql_key_index_of<Word> *index) {
    if (index->off) {
        return false;
    }
    if ((index->used + 1) * 2 > index->alloc && !grow(index)) {
        ql_key_index_clear(index);
        index->off = true;
        return false;
    }
    return true;
}

template <typename Word>
bool ql_key_index_put(ql_key_index_of<Word> *index, uint32_t key, uint32_t value) {
    assert(key <= std::numeric_limits<Word>::max() && value < std::numeric_limits<Word>::max());
    if (!make_room(index)) {
        return false;
    }
    ql_key_index_slot_of<Word> *slot = find_slot(index->slots.get(), index->alloc, key);
    if (slot->value_plus_one == 0) {
        index->used++;
    }
    slot->key = (Word)key;
    slot->value_plus_one = (Word)(value + 1);
    return true;
}

bool ql_key_index_add(ql_key_index_t *index, uint32_t key, uint32_t value) {
    assert(value < UINT32_MAX);
    if (!make_room(index)) {
        return false;
    }
    ql_key_index_slot_of<uint32_t> *slot = empty_slot(index->slots.get(), index->alloc, key);
    slot->key = key;
    slot->value_plus_one = value + 1;
    index->used++;
    return true;
}

bool ql_key_index_find(const ql_key_index_t *index, uint32_t key, bool (*match)(uint32_t value, const void *ctx),
                       const void *ctx, uint32_t *value) {
    if (index->alloc == 0) {
        return false;
    }
    for (size_t pos = slot_of(key, index->alloc); index->slots[pos].value_plus_one != 0;
         pos = (pos + 1) & (index->alloc - 1)) {
        const ql_key_index_slot_of<uint32_t> &slot = index->slots[pos];
        if (slot.key == key && match(slot.value_plus_one - 1, ctx)) {
            *value = slot.value_plus_one - 1;
            return true;
        }
    }
    return false;
}

template void ql_key_index_init(ql_key_index_t *);
template void ql_key_index_clear(ql_key_index_t *);
template bool ql_key_index_get(const ql_key_index_t *, uint32_t, uint32_t *);
template bool ql_key_index_put(ql_key_index_t *, uint32_t, uint32_t);
template void ql_key_index_init(ql_name_index_t *);
template void ql_key_index_clear(ql_name_index_t *);
template bool ql_key_index_get(const ql_name_index_t *, uint32_t, uint32_t *);
template bool ql_key_index_put(ql_name_index_t *, uint32_t, uint32_t);
