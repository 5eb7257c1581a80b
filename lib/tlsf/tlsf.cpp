// Two-level segregated fit: free blocks are kept in lists indexed by a first
// level (the power of two of their size) and a second level (that range cut
// into 32 parts); two bitmaps find a non-empty list in constant time.
#include "lib/tlsf/tlsf.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kAlignLog2 = 3;
constexpr size_t kAlign = size_t{1} << kAlignLog2;
constexpr unsigned kSlLog2 = 5;
// The second level has 32 lists, so a 32-bit word holds the bitmap of one first level.
constexpr unsigned kSlCount = 1u << kSlLog2;
constexpr unsigned kFlShift = kSlLog2 + kAlignLog2;
// Sizes below 256 share first level 0 in 8-byte steps; cutting such a range into 32 parts by
// powers of two would give steps finer than the alignment.
constexpr size_t kSmallBlock = size_t{1} << kFlShift;
constexpr unsigned kFlMaxLog2 = 32;
constexpr unsigned kFlCount = kFlMaxLog2 - kFlShift + 1;

// Sizes are multiples of 8, so the low bits of size_flags are spare and carry these two flags.
constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;

// Every block starts with its header; the link to the physically previous
// block is valid only while that block is free.  A free block keeps its list
// links in the first words of its payload.
struct block_t {
    block_t *prev_phys;
    size_t size_flags;
    block_t *next_free;
    block_t *prev_free;
};
// A used block pays only for the two words before next_free; the payload minimum keeps room for
// both list links once the block is freed.
constexpr size_t kHeader = offsetof(block_t, next_free);
constexpr size_t kMinPayload = sizeof(block_t) - kHeader;
constexpr size_t kMaxPayload = size_t{1} << (kFlMaxLog2 - 1);

struct control_t {
    // List terminator: an empty list head and the ends of every list point here, so unlinking can
    // write through both neighbours without a null test.
    block_t null_block;
    unsigned fl_bitmap;
    unsigned sl_bitmap[kFlCount];
    block_t *blocks[kFlCount][kSlCount];
    pool_t first_pool;
};

size_t block_size(const block_t *b) {
    return b->size_flags & ~(kFreeBit | kPrevFreeBit);
}
// Keeps both flags, so a fresh header must have size_flags cleared first or stale memory would
// leak into them.
void set_size(block_t *b, size_t size) {
    b->size_flags = size | (b->size_flags & (kFreeBit | kPrevFreeBit));
}
bool is_free(const block_t *b) {
    return b->size_flags & kFreeBit;
}
bool is_prev_free(const block_t *b) {
    return b->size_flags & kPrevFreeBit;
}
// Only the sentinel at the end of a pool has size zero.
bool is_last(const block_t *b) {
    return block_size(b) == 0;
}
void *payload(block_t *b) {
    return reinterpret_cast<uint8_t *>(b) + kHeader;
}
block_t *from_payload(const void *p) {
    return reinterpret_cast<block_t *>(const_cast<uint8_t *>(static_cast<const uint8_t *>(p)) - kHeader);
}
block_t *next_phys(block_t *b) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uint8_t *>(payload(b)) + block_size(b));
}
// Marks b free or used, and tells its physical successor.
void mark_free(block_t *b) {
    // The successor needs both the back link and the flag, because merge_prev reads prev_phys only
    // when the flag is set. Callers repeat this after a merge, since the successor has then
    // changed.
    block_t *next = next_phys(b);
    next->prev_phys = b;
    next->size_flags |= kPrevFreeBit;
    b->size_flags |= kFreeBit;
}
void mark_used(block_t *b) {
    next_phys(b)->size_flags &= ~kPrevFreeBit;
    b->size_flags &= ~kFreeBit;
}

unsigned fls(size_t x) {
    return x == 0 ? 0 : 63 - (unsigned)__builtin_clzll(x);
}
unsigned ffs32(unsigned x) {
    return (unsigned)__builtin_ctz(x);
}

size_t align_up(size_t x) {
    return (x + kAlign - 1) & ~(kAlign - 1);
}
size_t align_down(size_t x) {
    return x & ~(kAlign - 1);
}

// Size 1000 has its top bit at 9, so fl = 9 - 7 = 2 and sl = (1000 >> 4) ^ 32 = 30, the list for
// 992 to 1007. The xor drops the leading one bit.
void mapping_insert(size_t size, unsigned *fl, unsigned *sl) {
    if (size < kSmallBlock) {
        *fl = 0;
        *sl = (unsigned)(size / (kSmallBlock / kSlCount));
    } else {
        unsigned f = fls(size);
        *sl = (unsigned)(size >> (f - kSlLog2)) ^ kSlCount;
        *fl = f - (kFlShift - 1);
    }
}

// Rounds a request up to the next class boundary, so that every block of the
// class found is large enough.
void mapping_search(size_t size, unsigned *fl, unsigned *sl) {
    if (size >= kSmallBlock) {
        // Adding one step less one byte carries into the next class unless the size is already a
        // boundary: 1000 + 15 = 1015 maps to sl 31, whose blocks hold at least 1008.
        size += (size_t{1} << (fls(size) - kSlLog2)) - 1;
    }
    mapping_insert(size, fl, sl);
}

size_t class_lower_bound(unsigned fl, unsigned sl) {
    if (fl == 0) {
        return (size_t)sl * (kSmallBlock / kSlCount);
    }
    unsigned f = fl + kFlShift - 1;
    return (size_t{1} << f) + ((size_t)sl << (f - kSlLog2));
}

// Looks for a list at or above the given class and writes back the indices of the one found, which
// the caller needs for unlinking.
block_t *search_suitable(control_t *c, unsigned *fl, unsigned *sl) {
    unsigned sl_map = c->sl_bitmap[*fl] & (~0u << *sl);
    if (sl_map == 0) {
        // Nothing is left in this first level, so any block of a higher one will do; the lowest
        // set bit gives the closest size. The test avoids a shift by the full word width, which is
        // undefined.
        unsigned fl_map = c->fl_bitmap & (*fl + 1 >= 32 ? 0 : (~0u << (*fl + 1)));
        if (fl_map == 0) {
            return nullptr;
        }
        *fl = ffs32(fl_map);
        // Cannot be zero here: a first-level bit is set only while its second-level map has a bit,
        // and ffs32 is undefined for zero.
        sl_map = c->sl_bitmap[*fl];
    }
    *sl = ffs32(sl_map);
    return c->blocks[*fl][*sl];
}

// The indices must be those of the list b is in; otherwise a head that still points to b would not
// be moved on.
void remove_free(control_t *c, block_t *b, unsigned fl, unsigned sl) {
    block_t *prev = b->prev_free;
    block_t *next = b->next_free;
    next->prev_free = prev;
    prev->next_free = next;
    if (c->blocks[fl][sl] == b) {
        c->blocks[fl][sl] = next;
        // The list is now empty, so its bit goes, and the first-level bit follows when it was the
        // last one there.
        if (next == &c->null_block) {
            c->sl_bitmap[fl] &= ~(1u << sl);
            if (c->sl_bitmap[fl] == 0) {
                c->fl_bitmap &= ~(1u << fl);
            }
        }
    }
}

void insert_free(control_t *c, block_t *b, unsigned fl, unsigned sl) {
    block_t *current = c->blocks[fl][sl];
    b->next_free = current;
    b->prev_free = &c->null_block;
    current->prev_free = b;
    c->blocks[fl][sl] = b;
    c->fl_bitmap |= 1u << fl;
    c->sl_bitmap[fl] |= 1u << sl;
}

// The list is found from the current size, so a block must be removed before its size is changed
// and inserted only after its size is final.
void block_remove(control_t *c, block_t *b) {
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    remove_free(c, b, fl, sl);
}
void block_insert(control_t *c, block_t *b) {
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    insert_free(c, b, fl, sl);
}

// Splits `size` payload bytes off the front of b; answers the remainder.
block_t *split(block_t *b, size_t size) {
    block_t *rest = reinterpret_cast<block_t *>(reinterpret_cast<uint8_t *>(payload(b)) + size);
    size_t rest_size = block_size(b) - (size + kHeader);
    // These bytes were payload until now and may hold anything.
    rest->size_flags = 0;
    set_size(rest, rest_size);
    set_size(b, size);
    mark_free(rest);
    return rest;
}

// The remainder must hold a header and the minimum payload; otherwise the caller leaves the spare
// bytes in the block.
bool can_split(block_t *b, size_t size) {
    return block_size(b) >= size + sizeof(block_t);
}

// Gives back the unused end of a block as a free block.
void trim_free_tail(control_t *c, block_t *b, size_t size) {
    if (can_split(b, size)) {
        block_t *rest = split(b, size);
        rest->size_flags |= kPrevFreeBit; // b is still free here
        block_t *next = next_phys(rest);
        if (is_free(next)) {
            block_remove(c, next);
            set_size(rest, block_size(rest) + block_size(next) + kHeader);
            mark_free(rest);
        }
        block_insert(c, rest);
    }
}

// Answers the block that now owns the memory, which may start earlier than b. One step is enough,
// as free neighbours are merged on every free.
block_t *merge_prev(control_t *c, block_t *b) {
    if (is_prev_free(b)) {
        block_t *prev = b->prev_phys;
        block_remove(c, prev);
        // The absorbed block's header becomes payload too, hence the extra kHeader.
        set_size(prev, block_size(prev) + block_size(b) + kHeader);
        mark_free(prev);
        b = prev;
    }
    return b;
}

block_t *merge_next(control_t *c, block_t *b) {
    block_t *next = next_phys(b);
    // The sentinel is never marked free, so merging stops at the pool's end.
    if (is_free(next)) {
        block_remove(c, next);
        set_size(b, block_size(b) + block_size(next) + kHeader);
        mark_free(b);
    }
    return b;
}

// Answers 0 for a request that cannot be served, which callers treat as failure; 20 becomes 24.
size_t adjust_request(size_t size) {
    if (size == 0 || size > kMaxPayload) {
        return 0;
    }
    size_t adjusted = align_up(size);
    return adjusted < kMinPayload ? kMinPayload : adjusted;
}

} // namespace

pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    control_t *c = static_cast<control_t *>(tlsf);
    uintptr_t start = align_up(reinterpret_cast<uintptr_t>(mem));
    uintptr_t end = align_down(reinterpret_cast<uintptr_t>(mem) + bytes);
    // One block header for the pool's block, one for the zero-sized sentinel.
    if (end <= start || end - start < 2 * kHeader + kMinPayload) {
        return nullptr;
    }
    size_t pool_bytes = end - start - 2 * kHeader;
    if (pool_bytes > kMaxPayload) {
        pool_bytes = align_down(kMaxPayload);
    }
    // The pool's first header sits one word before `start`, so that its
    // never-used prev_phys field lies outside the pool.
    block_t *b = reinterpret_cast<block_t *>(start - sizeof(block_t *));
    b->size_flags = 0;
    set_size(b, pool_bytes);
    b->size_flags |= kFreeBit;
    block_t *sentinel = next_phys(b);
    sentinel->prev_phys = b;
    // Size zero and not free: it ends walks and blocks merging, and its flag records that the
    // pool's single block is free.
    sentinel->size_flags = kPrevFreeBit;
    block_insert(c, b);
    return reinterpret_cast<void *>(start);
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes) {
    uintptr_t start = align_up(reinterpret_cast<uintptr_t>(mem));
    size_t control_bytes = align_up(sizeof(control_t));
    if (bytes < control_bytes + (start - reinterpret_cast<uintptr_t>(mem))) {
        return nullptr;
    }
    control_t *c = reinterpret_cast<control_t *>(start);
    memset(c, 0, sizeof(*c));
    c->null_block.next_free = &c->null_block;
    c->null_block.prev_free = &c->null_block;
    for (unsigned i = 0; i < kFlCount; ++i) {
        for (unsigned j = 0; j < kSlCount; ++j) {
            c->blocks[i][j] = &c->null_block;
        }
    }
    size_t used = control_bytes + (start - reinterpret_cast<uintptr_t>(mem));
    c->first_pool = tlsf_add_pool(c, reinterpret_cast<uint8_t *>(start) + control_bytes, bytes - used);
    if (c->first_pool == nullptr) {
        return nullptr;
    }
    return c;
}

pool_t tlsf_get_pool(tlsf_t tlsf) {
    return static_cast<control_t *>(tlsf)->first_pool;
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    control_t *c = static_cast<control_t *>(tlsf);
    size_t size = adjust_request(bytes);
    if (size == 0) {
        return nullptr;
    }
    unsigned fl, sl;
    mapping_search(size, &fl, &sl);
    if (fl >= kFlCount) {
        return nullptr;
    }
    block_t *b = search_suitable(c, &fl, &sl);
    if (b == nullptr || b == &c->null_block) {
        return nullptr;
    }
    // The search has updated fl and sl to the list b came from. Trimming uses the unrounded size,
    // so the class rounding does not waste memory, and marking b used comes last to clear the flag
    // that trimming set on the remainder.
    remove_free(c, b, fl, sl);
    trim_free_tail(c, b, size);
    mark_used(b);
    return payload(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    control_t *c = static_cast<control_t *>(tlsf);
    block_t *b = from_payload(ptr);
    // The block joins a list only after both merges, because its size decides which list.
    mark_free(b);
    b = merge_prev(c, b);
    b = merge_next(c, b);
    block_insert(c, b);
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size) {
    control_t *c = static_cast<control_t *>(tlsf);
    if (ptr == nullptr) {
        return tlsf_malloc(tlsf, size);
    }
    if (size == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    block_t *b = from_payload(ptr);
    size_t cur = block_size(b);
    size_t adjusted = adjust_request(size);
    // The request is too large; the old block stays allocated and unchanged.
    if (adjusted == 0) {
        return nullptr;
    }
    block_t *next = next_phys(b);
    // What b could hold after absorbing a free successor: with 64-bit pointers, 64 bytes beside a
    // free 48 give 64 + 48 + 16 = 128, so a request for 100 grows in place.
    size_t combined = cur + (is_free(next) ? block_size(next) + kHeader : 0);
    if (adjusted > cur && adjusted > combined) {
        void *p = tlsf_malloc(tlsf, size);
        if (p != nullptr) {
            memcpy(p, ptr, cur < size ? cur : size);
            tlsf_free(tlsf, ptr);
        }
        return p;
    }
    if (adjusted > cur) {
        merge_next(c, b);
        // merge_next marks b free when it merges, but b is in no list and still belongs to the
        // caller.
        mark_used(b);
    }
    // Give back what is no longer needed.
    if (can_split(b, adjusted)) {
        block_t *rest = split(b, adjusted);
        // When shrinking, the block after the cut may be free and has to be joined, or two free
        // blocks would lie side by side.
        rest = merge_next(c, rest);
        block_insert(c, rest);
    }
    return ptr;
}

size_t tlsf_block_size(void *ptr) {
    return ptr == nullptr ? 0 : block_size(from_payload(ptr));
}

// For 1000 the answer is 992: a request for 992 searches from the very class that holds this
// block, while one for 993 would start at the next.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size) {
    (void)tlsf;
    if (size < kMinPayload) {
        return 0;
    }
    unsigned fl, sl;
    mapping_insert(size, &fl, &sl);
    return class_lower_bound(fl, sl);
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    block_t *b = reinterpret_cast<block_t *>(static_cast<uint8_t *>(pool) - sizeof(block_t *));
    while (!is_last(b)) {
        walker(payload(b), block_size(b), !is_free(b), user);
        // Read after the callback returns, so the walker must not free or resize the block it is
        // given.
        b = next_phys(b);
    }
}

int tlsf_check(tlsf_t tlsf) {
    control_t *c = static_cast<control_t *>(tlsf);
    int faults = 0;
    for (unsigned i = 0; i < kFlCount; ++i) {
        for (unsigned j = 0; j < kSlCount; ++j) {
            bool listed = (c->fl_bitmap & (1u << i)) && (c->sl_bitmap[i] & (1u << j));
            block_t *b = c->blocks[i][j];
            // The bitmaps and the list head must agree on whether the list is empty.
            faults += listed != (b != &c->null_block);
            for (; b != &c->null_block; b = b->next_free) {
                unsigned fl, sl;
                mapping_insert(block_size(b), &fl, &sl);
                // Adds at most one fault per listed block: wrong flag, wrong list, an unmerged
                // free successor, or a successor that does not point back. Used blocks are not
                // visited.
                faults += !is_free(b) || fl != i || sl != j || is_free(next_phys(b)) ||
                          !is_prev_free(next_phys(b)) || next_phys(b)->prev_phys != b;
            }
        }
    }
    return faults;
}
