// The str type object and its code-point slots: length, indexing and
// slicing by code point over UTF-8 (scanning, no index cache), the
// character iterator, and printing with the repr escapes.
#include <cassert>

#include "py/loopcheck.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "py/unicode.h"

// Walks the text one code point at a time between quotes chosen by ql_str_quote_char. s marks the
// current character and next the first byte not yet handled, so each branch only prints and the
// shared step at the bottom advances.
static void uni_print_quoted(const ql_print_t *print, const uint8_t *data, size_t len) {
    char quote = ql_str_quote_char(data, len);
    ql_printf(print, "%c", quote);
    const uint8_t *s = data;
    const uint8_t *top = data + len;
    while (s < top) {
        // Each character or plain run a print call: a text of millions of
        // escapes is a long loop.
        ql_loop_turn();
        unichar ch = utf8_get_char(s);
        const uint8_t *next = utf8_next_char(s);
        // The quote and the backslash are tested first because both also fall in the printable
        // ASCII range below and would go out unescaped.
        if (ch == (unichar)quote) {
            ql_printf(print, "\\%c", quote);
        } else if (ch == '\\') {
            ql_print_str(print, "\\\\");
        } else if (ch >= 0x20 && ch < 0x7f) {
            // A run of such characters, written as one-byte writes would be.
            while (next < top && *next >= 0x20 && *next < 0x7f && *next != (uint8_t)quote && *next != '\\') {
                ++next;
            }
            // next now ends the run, so for abc followed by a newline one call writes three bytes
            // and the newline gets its own turn.
            vstr_print_bytes_stepwise(print, (const char *)s, (size_t)(next - s));
        } else if (ql_str_control_escape(ch) != nullptr) {
            // Must come before the hex branch, which covers the control characters too and would
            // take those that have an escape of their own.
            ql_print_str(print, ql_str_control_escape(ch));
        } else if (ch < 0x20 || ch == 0xad || (ch >= 0x7f && ch <= 0xa0)) {
            // Two hex digits are enough since the largest value here is 0xa0; 0x7f prints as \x7f.
            ql_printf(print, "\\x%02x", (unsigned)ch);
        } else if ((ch >= 0x2000 && ch <= 0x200f) || ch == 0x2028 || ch == 0x2029 || ch == 0xffff ||
                   (ch >= 0xd800 && ch <= 0xdfff)) {
            ql_printf(print, "\\u%04x", (unsigned)ch);
        } else if (ch == 0x1ffff || ch > 0x10ffff) {
            ql_printf(print, "\\U%08x", (unsigned)ch);
        } else {
            // All other characters are copied as their original UTF-8 bytes, without encoding ch
            // again.
            print->print_strn(print->data, (const char *)s, next - s);
        }
        s = next;
    }
    ql_printf(print, "%c", quote);
}

// Only PRINT_STR writes the raw text; a kind that is neither that nor PRINT_JSON gets the quoted
// form.
static void uni_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &len);
    if (kind == PRINT_STR) {
        print->print_strn(print->data, (const char *)data, len);
    } else if (kind == PRINT_JSON) {
        ql_str_print_json(print, data, len);
    } else {
        uni_print_quoted(print, data, len);
    }
}

static ql_obj_t uni_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &len);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            // The byte length answers this without a scan, as a text has no bytes exactly when it
            // has no characters.
            return ql_obj_new_bool(len != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)utf8_charlen(data, len));
        default:
            return QL_OBJ_NULL;
    }
}

// Turns an index into a pointer into data. With is_slice an out-of-range str index is clamped to
// data or to the end pointer, which must not be read; without it the same index raises IndexError.
const uint8_t *str_index_to_ptr(const ql_obj_type_t *type, const uint8_t *data, size_t len, ql_obj_t index,
                                bool is_slice) {
    if (type != &ql_type_str) {
        // bytes and bytearray count bytes.
        return data + ql_get_index(type, len, index, is_slice);
    }
    ql_int_t i;
    if (ql_obj_is_small_int(index)) {
        i = QL_OBJ_SMALL_INT_VALUE(index);
    } else if (!ql_obj_get_int_maybe(index, &i)) {
        ql_raise_TypeError_varg(QL_MSG(string_indices_must_be_integers), ql_obj_get_type_str(index));
    }
    const uint8_t *top = data + len;
    if (i < 0) {
        // Backwards from the last byte, one code point per lead byte.
        for (size_t pos = len; pos > 0;) {
            --pos;
            // For the bytes 61 C3 A9 and index -1, A9 is skipped as a continuation byte, then C3
            // raises i to 0 and its address is returned.
            if (!utf8_is_continuation(data[pos]) && ++i == 0) {
                return data + pos;
            }
        }
        if (is_slice) {
            return data;
        }
        ql_raise_IndexError(QL_MSG(string_index_out_of_range));
    }
    // Forwards from the start.
    for (const uint8_t *s = data;; s = utf8_next_char(s)) {
        // The end test precedes the count test, so an index equal to the length, such as 2 in a
        // two-character text, is out of range.
        if (s >= top) {
            if (is_slice) {
                return top;
            }
            ql_raise_IndexError(QL_MSG(string_index_out_of_range));
        }
        if (i-- == 0) {
            return s;
        }
    }
}

static ql_obj_t str_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    // Only a load passes the sentinel; any other value is declined with a null result, as str is
    // immutable.
    if (value != QL_OBJ_SENTINEL) {
        return QL_OBJ_NULL;
    }
    const ql_obj_type_t *type = ql_obj_get_type(self_in);
    // str_index_to_ptr counts code points for this exact type only and would count bytes for
    // another.
    assert(type == &ql_type_str && "type == &ql_type_str");
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &len);
    if (ql_obj_is_type(index, &ql_type_slice)) {
        ql_obj_slice_t *slice = ql_obj_to_ptr<ql_obj_slice_t>(index);
        if (slice->step != ql_const_none && slice->step != QL_OBJ_NEW_SMALL_INT(1)) {
            ql_raise_msg(&ql_type_NotImplementedError, QL_MSG(only_slices_with_step_1));
        }
        const uint8_t *start = data;
        const uint8_t *stop = data + len;
        if (slice->start != ql_const_none) {
            start = str_index_to_ptr(type, data, len, slice->start, true);
        }
        if (slice->stop != ql_const_none) {
            stop = str_index_to_ptr(type, data, len, slice->stop, true);
        }
        // An empty or reversed range, such as 3 to 1, ends here, so the subtraction below stays
        // positive.
        if (stop <= start) {
            return QL_OBJ_NEW_QSTR(QL_QSTR_);
        }
        return ql_obj_new_str_of_type(type, start, (size_t)(stop - start));
    }
    const uint8_t *s = str_index_to_ptr(type, data, len, index, false);
    size_t char_len = 1;
    if (*s >= 0x80) {
        // Each set bit after the top one adds a byte: for E2, bits 0x40 and 0x20 are set and 0x10
        // is clear, giving a length of 3.
        for (uint8_t mask = 0x40; (*s & mask) != 0 && mask != 0; mask >>= 1) {
            ++char_len;
        }
    }
    return ql_obj_new_str_via_qstr((const char *)s, char_len);
}

// The str iterator, built in the caller's four-word buffer: the string and
// the byte offset of the next code point.
struct ql_obj_str_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_obj_t str;
    ql_uint_t cur;
};
static_assert(sizeof(ql_obj_str_it_t) <= sizeof(ql_obj_iter_buf_t));

// Returns null at the end and leaves cur unchanged, so further calls also return null.
static ql_obj_t str_it_iternext(ql_obj_t self_in) {
    ql_obj_str_it_t *self = ql_obj_to_ptr<ql_obj_str_it_t>(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(self->str, &len);
    if (self->cur >= len) {
        return QL_OBJ_NULL;
    }
    const uint8_t *s = data + self->cur;
    size_t char_len = (size_t)(utf8_next_char(s) - s);
    self->cur += (ql_uint_t)char_len;
    return ql_obj_new_str_via_qstr((const char *)s, char_len);
}

// Allocates nothing: the iterator lives in iter_buf and is valid only as long as that buffer.
ql_obj_t ql_obj_new_str_iterator(ql_obj_t str, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_str_it_t *it = reinterpret_cast<ql_obj_str_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = str_it_iternext;
    it->str = str;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_str, QL_QSTR_str, QL_TYPE_FLAG_JSON, make_new, ql_obj_str_make_new, print, uni_print,
                         unary_op, uni_unary_op, binary_op, ql_obj_str_binary_op, subscr, str_subscr, iter,
                         ql_obj_new_str_iterator, buffer, ql_obj_str_get_buffer, locals_dict,
                         &ql_obj_str_locals_dict);
