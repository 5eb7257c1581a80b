// The allocation front end over the collected heap, and growable byte strings.
#pragma once
#include <cstddef>
#include <cstdint>
#include "py/qlconfig.h"

// --- allocation (all on the collected heap; every block is zeroed) ---------

#define M_MALLOC_FLAG_RAISE (2)
#define M_MALLOC_FLAG_SCAN (4)
#define M_MALLOC_FLAG_FINALISE (8)

void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_helper(size_t num_bytes, uint8_t flags);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
QL_NORETURN void m_malloc_fail(size_t num_bytes);

void *m_tracked_calloc(size_t nmemb, size_t size);
void m_tracked_free(void *ptr_in);

// Checked element-count arithmetic: count * size + extra, or SIZE_MAX when
// it would wrap (an allocation of SIZE_MAX always fails as out of memory).
// In line: every m_new goes through it.
inline size_t m_checked_size(size_t count, size_t size, size_t extra = 0) {
    size_t product;
    if (__builtin_mul_overflow(count, size, &product) || __builtin_add_overflow(product, extra, &product)) {
        return SIZE_MAX;
    }
    return product;
}

template <class T>
T *m_new(size_t n) { return static_cast<T *>(m_malloc(m_checked_size(n, sizeof(T)))); }
template <class T>
T *m_new_maybe(size_t n) { return static_cast<T *>(m_malloc_maybe(m_checked_size(n, sizeof(T)))); }
template <class T>
T *m_renew(T *p, size_t n) { return static_cast<T *>(m_realloc(p, m_checked_size(n, sizeof(T)))); }
template <class T>
void m_del(T *p) { m_free(p); }

// --- growable byte strings ---------------------------------------------------

struct ql_print_t;

// A growable byte buffer.  It owns an unscanned block of the collected heap,
// or borrows a fixed array of the caller's that it never grows.  Lives in
// the caller's frame (or on the heap with vstr_new), never inside objects.
struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
};

#define VSTR_FIXED(vstr, alloc) \
    vstr_t vstr; \
    char vstr##_buf[(alloc)]; \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
// A buffer that holds nothing of the heap until its first byte is added, so
// making it cannot fail before the bytes it is for are read.
void vstr_init_empty(vstr_t *vstr);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, ql_print_t *print);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }
void vstr_hint_size(vstr_t *vstr, size_t size);
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, uint8_t v);
void vstr_add_char(vstr_t *vstr, uint32_t chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
// Appends len bytes (not from the buffer itself) exactly as len calls of
// vstr_add_byte would: the buffer grows at the same points by the same
// steps, only the bytes are copied in runs.
void vstr_add_bytes_stepwise(vstr_t *vstr, const char *str, size_t len);
// Writes len bytes to a print sink as len one-byte writes would: a growable
// string sink takes them through vstr_add_bytes_stepwise, any other sink
// byte by byte.
void vstr_print_bytes_stepwise(const ql_print_t *print, const char *str, size_t len);
char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
