// Growable byte strings over an unscanned heap block or a fixed caller buffer.
#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/qlprint.h"
#include "py/runtime.h"

// Keeps a byte string as buf, len and alloc, with len bytes in use out of alloc. Code that adds
// bytes goes through vstr_ensure_extra, which grows the heap block or raises RuntimeError for a
// fixed caller buffer, then writes at the old end and moves len on. Cutting only lowers len and
// gives no memory back. Growth may move the block, so a pointer into buf holds only until the next
// call that may grow it. A vstr needs one of the init functions before use and vstr_clear or
// vstr_free at the end.
void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc_without_collect(alloc));
    vstr->fixed_buf = false;
}

// Takes no memory yet: with alloc at 0, the first byte added makes vstr_ensure_extra call
// m_realloc on the null buf.
void vstr_init_empty(vstr_t *vstr) {
    vstr->alloc = 0;
    vstr->len = 0;
    vstr->buf = nullptr;
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // For the largest size_t, len + 1 wraps to 0; vstr_init would then allocate one byte while len
    // claimed the full size.
    if (len + 1 == 0) {
        m_malloc_fail(len);
    }
    // The extra byte leaves room for the terminator of vstr_null_terminated_str without a growth.
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

void vstr_init_print(vstr_t *vstr, size_t alloc, ql_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// len and alloc keep their old values, so the vstr must be initialised again before reuse.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = static_cast<vstr_t *>(m_malloc(sizeof(vstr_t)));
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// Grows the capacity by exactly `size` bytes; answers the first new byte.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        ql_raise_msg(&ql_type_RuntimeError, QL_NO_MSG);
    }
    size_t new_alloc = m_checked_size(1, vstr->alloc, size);
    char *new_buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    char *p = new_buf + vstr->alloc;
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
    return p;
}

// Makes room for `size` more bytes, with 17 to 24 spare bytes after a growth.
static void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // The second test catches a len + size that wraps around, whose small sum would pass the
    // first.
    if (vstr->len + size <= vstr->alloc && vstr->len + size >= vstr->len) {
        return;
    }
    if (vstr->fixed_buf) {
        ql_raise_msg(&ql_type_RuntimeError, QL_NO_MSG);
    }
    size_t needed = m_checked_size(1, vstr->len, size);
    // Rounds down to a multiple of 8, then adds 24: 10 needed bytes give 8 + 24 = 32, 16 give 40,
    // and 15 give 32, the tightest case with 17 spare.
    size_t new_alloc = needed == SIZE_MAX ? SIZE_MAX : m_checked_size(1, needed & ~(size_t)7, 24);
    char *new_buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    vstr->alloc = new_alloc;
    vstr->buf = new_buf;
}

void vstr_hint_size(vstr_t *vstr, size_t size) {
    vstr_ensure_extra(vstr, size);
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *buf = vstr->buf + vstr->len;
    vstr->len += len;
    return buf;
}

// The terminator is not counted in len, so the next append overwrites it. On a full fixed buffer
// vstr_extend raises.
char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    *vstr_add_len(vstr, 1) = (char)b;
}

// Writes the code point as UTF-8, six bits to each byte after the first: 0xe9 becomes c3 a9, and
// 0x20ac becomes e2 82 ac.
void vstr_add_char(vstr_t *vstr, uint32_t c) {
    assert(c < 0x110000 && "c < 0x110000");
    if (c < 0x80) {
        vstr_add_byte(vstr, (uint8_t)c);
    } else if (c < 0x800) {
        char *buf = vstr_add_len(vstr, 2);
        buf[0] = (char)(0xc0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        char *buf = vstr_add_len(vstr, 3);
        buf[0] = (char)(0xe0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[2] = (char)(0x80 | (c & 0x3f));
    } else {
        char *buf = vstr_add_len(vstr, 4);
        buf[0] = (char)(0xf0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3f));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[3] = (char)(0x80 | (c & 0x3f));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;  // an empty text may come without data (an empty buffer's)
    }
    // The source may lie inside the buffer itself, which may move.
    bool inside = str >= vstr->buf && str < vstr->buf + vstr->alloc;
    // Kept as an offset because the old address is useless once m_realloc has moved the block.
    size_t offset = inside ? (size_t)(str - vstr->buf) : 0;
    vstr_ensure_extra(vstr, len);
    if (inside) {
        str = vstr->buf + offset;
    }
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

// Ends with the capacity that adding byte by byte would give: 40 bytes into an empty vstr grow it
// to 24 and then 48, where vstr_add_strn would go straight to 64. A fixed buffer is filled to its
// end before the error is raised. The source must not lie in this vstr.
void vstr_add_bytes_stepwise(vstr_t *vstr, const char *str, size_t len) {
    while (len > 0) {
        if (vstr->len == vstr->alloc) {
            vstr_ensure_extra(vstr, 1);  // the growth one more byte would take
        }
        size_t run = vstr->alloc - vstr->len;
        if (run > len) {
            run = len;
        }
        memcpy(vstr->buf + vstr->len, str, run);
        vstr->len += run;
        str += run;
        len -= run;
    }
}

void vstr_print_bytes_stepwise(const ql_print_t *print, const char *str, size_t len) {
    // The function pointer tells a printer set up by vstr_init_print, whose data is then known to
    // be a vstr; other printers get one call per byte.
    if (print->print_strn == vstr_print_strn) {
        vstr_add_bytes_stepwise(static_cast<vstr_t *>(print->data), str, len);
        return;
    }
    for (size_t i = 0; i < len; ++i) {
        print->print_strn(print->data, str + i, 1);
    }
}

// Opens a gap and answers its first byte: for "abcd" with position 1 and length 2, "bcd" moves to
// position 3 and len becomes 6. The gap keeps its old bytes until the caller fills it.
char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (byte_len > 0) {
        vstr_ensure_extra(vstr, byte_len);
        memmove(vstr->buf + byte_pos + byte_len, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += byte_len;
    }
    return vstr->buf + byte_pos;
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the bytes left, not adding to byte_pos, keeps a huge count from overflowing.
    // Cutting 2 at position 1 of "abcdef" moves "def" down and leaves len at 4.
    if (bytes_to_cut < vstr->len - byte_pos) {
        memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    } else {
        vstr->len = byte_pos;
    }
}
