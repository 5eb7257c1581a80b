// str and bytes objects: creation, data access, equality, the operators and
// constructors shared by both types, and the bytes type's own slots
// (indexing, iteration, printing).
#include "py/objstr.h"

#include <cassert>
#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objslice.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"

// Creates, reads, compares and prints text held in one of two forms: a qstr, which is a str kept
// in the string pool, or a record of length, hash and data used by both str and bytes. Checked str
// creation searches the pool first and falls back to a record, while builders fill a vstr whose
// buffer the new object takes over. Readers go through ql_obj_str_get_data_no_check, which hides
// the difference between the forms. A stored hash of 0 means not yet computed. Text of str and
// bytes objects stays constant once made, which lets objects share a buffer.
const ql_obj_str_t ql_const_empty_bytes_obj = {{&ql_type_bytes}, 0, 0, (const uint8_t *)""};

bool ql_obj_is_str_or_bytes(ql_obj_t o) {
    // A qstr has to be recognised before the slot test, because it is not an object with a record
    // behind it.
    if (ql_obj_is_qstr(o)) {
        return true;
    }
    if (!ql_obj_is_obj(o)) {
        return false;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    // The types are recognised by their shared operator function, not by name, so another type
    // given the same slot function would pass as well.
    return QL_OBJ_TYPE_HAS_SLOT(type, binary_op) && QL_OBJ_TYPE_GET_SLOT(type, binary_op) == ql_obj_str_binary_op;
}

ql_obj_t ql_str_empty_of_type(const ql_obj_type_t *type) {
    // Each type other than str gets the bytes constant, so this suits only the two immutable
    // types.
    return type == &ql_type_str ? QL_OBJ_NEW_QSTR(QL_QSTR_) : ql_const_empty_bytes;
}

// --- creation ----------------------------------------------------------------

ql_obj_t ql_obj_new_str_copy(const ql_obj_type_t *type, const uint8_t *data, size_t len) {
    ql_obj_str_t *o = ql_obj_malloc<ql_obj_str_t>(type);
    o->len = (ql_uint_t)len;
    // With null data only the type and length are filled in here; the caller must then supply both
    // data and hash.
    if (data != nullptr) {
        // One byte more than the text is requested for the closing zero, so a text of 3 bytes
        // takes 4.
        uint8_t *buf = static_cast<uint8_t *>(m_malloc_without_collect(m_checked_size(1, len, 1)));
        memcpy(buf, data, len);
        buf[len] = '\0';
        o->data = buf;
        o->hash = 0;  // computed on first need (hash(), ql_obj_str_hash)
    }
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_str(const char *data, size_t len) {
    if (!unicode_encoding_check(QL_ENCODING_UTF8, (const uint8_t *)data, len)) {
        ql_raise_msg(&ql_type_UnicodeError, QL_NO_MSG);
    }
    // The pool is searched but not extended, so ordinary strings do not make it grow.
    // ql_obj_new_str_via_qstr is the call that adds a missing text.
    qstr q = qstr_find_strn(data, len);
    if (q != QL_QSTRnull) {
        return QL_OBJ_NEW_QSTR(q);
    }
    return ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)data, len);
}

ql_obj_t ql_obj_new_str_from_cstr(const char *str) {
    return ql_obj_new_str(str, strlen(str));
}

ql_obj_t ql_obj_new_str_via_qstr(const char *data, size_t len) {
    return QL_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

ql_obj_t ql_obj_new_bytes(const uint8_t *data, size_t len) {
    // An empty buffer may have no data at all; the copy still gets its own
    // zero byte.
    return ql_obj_new_str_copy(&ql_type_bytes, data != nullptr || len != 0 ? data : (const uint8_t *)"", len);
}

ql_obj_t ql_obj_new_bytes_of_zeros(size_t len) {
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    memset(vstr.buf, 0, len);
    return ql_obj_new_bytes_from_vstr(&vstr);
}

ql_obj_t ql_obj_new_str_of_type(const ql_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &ql_type_str) {
        return ql_obj_new_str((const char *)data, len);
    }
    if (type == &ql_type_bytearray) {
        return ql_obj_new_bytearray(len, data);
    }
    return ql_obj_new_bytes(data, len);
}

ql_obj_t ql_obj_new_str_type_from_vstr(const ql_obj_type_t *type, vstr_t *vstr) {
    if (type == &ql_type_str) {
        // Only a str may become a qstr, so bytes skip this search. On a hit the builder's buffer
        // is not needed; it is released and the fields are zeroed, leaving the caller an empty
        // vstr.
        qstr q = qstr_find_strn(vstr->buf, vstr->len);
        if (q != QL_QSTRnull) {
            vstr_clear(vstr);
            vstr->alloc = 0;
            vstr->len = 0;
            return QL_OBJ_NEW_QSTR(q);
        }
    }
    if (type == &ql_type_bytearray) {
        // A bytearray over the buffer itself could never grow: it gets a copy
        // in storage of its own.
        ql_obj_t o = ql_obj_new_bytearray(vstr->len, vstr->buf);
        vstr_clear(vstr);
        vstr->alloc = 0;
        vstr->len = 0;
        return o;
    }
    ql_obj_str_t *o = ql_obj_malloc<ql_obj_str_t>(type);
    uint8_t *data;
    if (vstr->fixed_buf) {
        // The caller's own storage cannot be taken over: copy it.
        data = static_cast<uint8_t *>(m_malloc_without_collect(m_checked_size(1, vstr->len, 1)));
        memcpy(data, vstr->buf, vstr->len);
    } else if (vstr->alloc != vstr->len + 1) {
        // The block is resized to the text plus its closing zero: with 5 bytes in a buffer of 16
        // it becomes 6. A buffer of exactly 6 is taken over as it stands in the branch below.
        data = static_cast<uint8_t *>(m_realloc(vstr->buf, m_checked_size(1, vstr->len, 1)));
    } else {
        data = reinterpret_cast<uint8_t *>(vstr->buf);
    }
    data[vstr->len] = '\0';
    o->len = (ql_uint_t)vstr->len;
    o->hash = 0;  // computed on first need (hash(), ql_obj_str_hash)
    o->data = data;
    // The object now owns the buffer, so the vstr must forget it; otherwise clearing the vstr
    // later would free text that is in use.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return QL_OBJ_FROM_PTR(o);
}

ql_obj_t ql_obj_new_str_from_vstr(vstr_t *vstr) {
    // The encoding is checked before the buffer is handed over, since
    // ql_obj_new_str_type_from_vstr does not check it.
    if (!unicode_encoding_check(QL_ENCODING_UTF8, (const uint8_t *)vstr->buf, vstr->len)) {
        ql_raise_msg(&ql_type_UnicodeError, QL_NO_MSG);
    }
    return ql_obj_new_str_type_from_vstr(&ql_type_str, vstr);
}

ql_obj_t ql_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    // No check is made here, so the caller must already know that the text is valid UTF-8.
    return ql_obj_new_str_type_from_vstr(&ql_type_str, vstr);
}

ql_obj_t ql_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return ql_obj_new_str_type_from_vstr(&ql_type_bytes, vstr);
}

// --- data access ---------------------------------------------------------------

const char *ql_obj_str_get_data_no_check(ql_obj_t self_in, size_t *len) {
    if (ql_obj_is_qstr(self_in)) {
        return (const char *)qstr_data(QL_OBJ_QSTR_VALUE(self_in), len);
    }
    ql_obj_str_t *self = ql_obj_to_ptr<ql_obj_str_t>(self_in);
    *len = self->len;
    // An empty bytearray (read through the same record) may have no
    // storage: its text is the empty one, never a null pointer.
    const uint8_t *data = self->data.get();
    return data != nullptr ? (const char *)data : "";
}

const char *ql_obj_str_get_data(ql_obj_t self_in, size_t *len) {
    if (!ql_obj_is_str_or_bytes(self_in)) {
        // This call raises TypeError and does not come back, so the read below sees only str or
        // bytes.
        bad_implicit_conversion(self_in);
    }
    return ql_obj_str_get_data_no_check(self_in, len);
}

const char *ql_obj_str_get_str(ql_obj_t self_in) {
    size_t len;
    // The length is dropped, so a caller that stops at the first zero byte would miss the rest of
    // a text such as "a\0b". ql_obj_str_get_cstr refuses such text.
    return ql_obj_str_get_data(self_in, &len);
}

const char *ql_obj_str_get_cstr(ql_obj_t self_in) {
    size_t len;
    const char *text = ql_obj_str_get_data(self_in, &len);
    if (memchr(text, '\0', len) != nullptr) {
        ql_raise_ValueError(QL_MSG(embedded_null_byte));
    }
    return text;
}

qstr ql_obj_str_get_qstr(ql_obj_t self_in) {
    if (ql_obj_is_qstr(self_in)) {
        return QL_OBJ_QSTR_VALUE(self_in);
    }
    // Only an exact str can be interned as a name; bytes raise TypeError even when their content
    // matches.
    if (!ql_obj_is_type(self_in, &ql_type_str)) {
        bad_implicit_conversion(self_in);
    }
    ql_obj_str_t *self = ql_obj_to_ptr<ql_obj_str_t>(self_in);
    return qstr_from_strn((const char *)self->data.get(), self->len);
}

ql_obj_t ql_obj_str_intern_checked(ql_obj_t obj) {
    size_t len;
    const char *data = ql_obj_str_get_data(obj, &len);
    return ql_obj_new_str_via_qstr(data, len);
}

ql_uint_t ql_obj_str_hash(ql_obj_t self_in) {
    // Needs a record: a qstr must not be passed, because its hash is kept in the pool, as
    // stored_hash shows.
    ql_obj_str_t *self = ql_obj_to_ptr<ql_obj_str_t>(self_in);
    ql_uint_t hash = self->hash;
    if (hash == 0) {
        hash = qstr_compute_hash(self->data, self->len);
        // Kept for the next hash and for equality tests; records in constant
        // storage are left as they are.
        if (gc_ptr_on_heap(self)) {
            self->hash = hash;
        }
    }
    return hash;
}

// The stored hash of a string (pool or record); 0 when not yet computed.
static ql_uint_t stored_hash(ql_obj_t s) {
    if (ql_obj_is_qstr(s)) {
        return qstr_hash(QL_OBJ_QSTR_VALUE(s));
    }
    return ql_obj_to_ptr<ql_obj_str_t>(s)->hash;
}

// The types are not compared, so a str and a bytes object with the same content would count as
// equal; the caller has to tell them apart beforehand.
bool ql_obj_str_equal(ql_obj_t s1, ql_obj_t s2) {
    // The pool holds each text once, so two pooled strings are equal exactly when they are the
    // same qstr.
    if (ql_obj_is_qstr(s1) && ql_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    ql_uint_t h1 = stored_hash(s1);
    ql_uint_t h2 = stored_hash(s2);
    // Hashes can prove only that texts differ, and only when both are known. A missing one is not
    // computed here, since that would read the whole text; equal hashes still need the byte
    // comparison below.
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const char *d1 = ql_obj_str_get_data_no_check(s1, &l1);
    const char *d2 = ql_obj_str_get_data_no_check(s2, &l2);
    if (l1 != l2) {
        return false;
    }
    // Native loops compare strings through here (a count, a list
    // comparison, a probe of a set): the bytes read are a turn of theirs.
    ql_loop_turn_bytes(l1);
    return memcmp(d1, d2, l1) == 0;
}

const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction) {
    // This test comes first because hlen - nlen below would wrap around for a needle longer than
    // the text.
    if (hlen < nlen) {
        return nullptr;
    }
    // An empty needle matches at the near end of the search: the start going forward, the position
    // just past the last byte going backward.
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + hlen;
    }
    // Candidates are the places of the needle's first byte, found by
    // memchr/memrchr; the rest of the needle is compared at each, a turn of
    // up to the needle's length (text times needle in all, which the
    // program chooses).
    if (nlen == 1) {
        return static_cast<const uint8_t *>(direction > 0 ? memchr(haystack, needle[0], hlen)
                                                          : memrchr(haystack, needle[0], hlen));
    }
    // For "ana" in "banana" this is 6 - 3 = 3. A forward search meets 'a' at 1 and matches there;
    // a backward one looks at the first 4 bytes, meets 'a' at 3 and matches there.
    size_t last = hlen - nlen;  // the last position a match can start at
    if (direction > 0) {
        // The search stops after the last possible start, which keeps the memcmp of the remaining
        // needle inside the text.
        for (const uint8_t *p = haystack, *stop = haystack + last + 1; p < stop; ++p) {
            p = static_cast<const uint8_t *>(memchr(p, needle[0], (size_t)(stop - p)));
            if (p == nullptr) {
                return nullptr;
            }
            ql_loop_turn(nlen);
            if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
        }
    } else {
        for (size_t n = last + 1; n > 0;) {
            const uint8_t *p = static_cast<const uint8_t *>(memrchr(haystack, needle[0], n));
            if (p == nullptr) {
                return nullptr;
            }
            ql_loop_turn(nlen);
            if (memcmp(p + 1, needle + 1, nlen - 1) == 0) {
                return p;
            }
            // Shrinking the range to end just before the failed candidate makes the next memrchr
            // find an earlier one; a candidate at offset 0 ends the loop.
            n = (size_t)(p - haystack);
        }
    }
    return nullptr;
}

void bad_implicit_conversion(ql_obj_t self_in) {
    // The message names the other text type as the target: bytes for an exact str, str for
    // anything else.
    qstr target = ql_obj_is_exact_str(self_in) ? QL_QSTR_bytes : QL_QSTR_str;
    ql_raise_TypeError_varg(QL_MSG(cant_convert_implicitly), (qstr)ql_obj_get_type(self_in)->name, target);
}

// Maps bytearray onto bytes, so the two can be mixed as method arguments while str matches only
// itself.
static const ql_obj_type_t *text_kind(const ql_obj_type_t *type) {
    return type == &ql_type_bytearray ? &ql_type_bytes : type;
}

bool ql_str_same_text_kind(const ql_obj_type_t *a, const ql_obj_type_t *b) {
    return text_kind(a) == text_kind(b);
}

void str_check_arg_type(const ql_obj_type_t *self_type, ql_obj_t arg) {
    if (!ql_str_same_text_kind(ql_obj_get_type(arg), self_type)) {
        bad_implicit_conversion(arg);
    }
}

ql_encoding_t parse_encoding_arg(qstr encoding) {
    // Two spellings are compared as pooled strings and the upper-case one by its text. Any other
    // name apart from ascii, "latin-1" for example, ends in LookupError.
    if (encoding == QL_QSTR_utf_hyphen_8 || encoding == QL_QSTR_utf8 || strcmp(qstr_str(encoding), "UTF-8") == 0) {
        return QL_ENCODING_UTF8;
    }
    if (encoding == QL_QSTR_ascii) {
        return QL_ENCODING_ASCII;
    }
    ql_raise_msg_varg(&ql_type_LookupError, QL_MSG(unknown_encoding), encoding);
}

// --- operators -------------------------------------------------------------------

ql_obj_t ql_obj_str_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    // Formatting comes first because its right operand may be any value, not just text or a count.
    if (op == QL_BINARY_OP_MODULO) {
        return ql_obj_str_modulo_format(lhs_in, rhs_in);
    }
    const ql_obj_type_t *lhs_type = ql_obj_get_type(lhs_in);
    size_t lhs_len;
    const uint8_t *lhs_data = (const uint8_t *)ql_obj_str_get_data_no_check(lhs_in, &lhs_len);

    if (op == QL_BINARY_OP_MULTIPLY) {
        ql_int_t n;
        // A right operand that is no integer declines the operator instead of raising.
        if (!ql_obj_get_int_maybe(rhs_in, &n)) {
            return QL_OBJ_NULL;
        }
        // Zero and negative counts both give the empty text, and the cast to size_t below relies
        // on n being positive.
        if (n <= 0) {
            return ql_str_empty_of_type(lhs_type);
        }
        // For "ab" * 3 the lengths are 2 and 6: ql_seq_multiply writes the two bytes three times
        // into a buffer of that size.
        size_t new_len = ql_seq_multiply_len(lhs_len, (size_t)n);
        vstr_t vstr;
        vstr_init_len(&vstr, new_len);
        ql_seq_multiply(lhs_data, 1, lhs_len, (size_t)n, vstr.buf);
        return ql_obj_new_str_type_from_vstr(lhs_type, &vstr);
    }

    // The right operand's bytes: the same type's text, or for bytes any
    // readable buffer; str takes nothing else.
    const uint8_t *rhs_data;
    size_t rhs_len;
    if (ql_obj_get_type(rhs_in) == lhs_type) {
        rhs_data = (const uint8_t *)ql_obj_str_get_data_no_check(rhs_in, &rhs_len);
    } else if (lhs_type == &ql_type_bytes) {
        ql_buffer_info_t bufinfo;
        if (!ql_get_buffer(rhs_in, &bufinfo, QL_BUFFER_READ)) {
            return QL_OBJ_NULL;
        }
        rhs_data = static_cast<const uint8_t *>(bufinfo.buf);
        rhs_len = bufinfo.len;
    } else {
        // For str, a membership test with a foreign operand such as 5 in "abc" raises TypeError,
        // while the other operators decline.
        if (op == QL_BINARY_OP_CONTAINS) {
            bad_implicit_conversion(rhs_in);
        }
        return QL_OBJ_NULL;
    }

    switch (op) {
        case QL_BINARY_OP_ADD:
        case QL_BINARY_OP_INPLACE_ADD: {
            // Operands are immutable, so the other one can be the result without a copy. The type
            // test matters for b"" + bytearray(b"x"), which must give a new bytes object and not
            // the bytearray itself.
            if (lhs_len == 0 && ql_obj_get_type(rhs_in) == lhs_type) {
                return rhs_in;
            }
            if (rhs_len == 0) {
                return lhs_in;
            }
            vstr_t vstr;
            vstr_init_len(&vstr, m_checked_size(1, lhs_len, rhs_len));
            memcpy(vstr.buf, lhs_data, lhs_len);
            memcpy(vstr.buf + lhs_len, rhs_data, rhs_len);
            return ql_obj_new_str_type_from_vstr(lhs_type, &vstr);
        }
        case QL_BINARY_OP_CONTAINS:
            return ql_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case QL_BINARY_OP_LESS:
        case QL_BINARY_OP_LESS_EQUAL:
        case QL_BINARY_OP_MORE:
        case QL_BINARY_OP_MORE_EQUAL:
        case QL_BINARY_OP_EQUAL:
            return ql_obj_new_bool(ql_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return QL_OBJ_NULL;
    }
}

ql_int_t ql_obj_str_get_buffer(ql_obj_t self_in, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    // A nonzero result refuses the request. The text may be shared with other objects, so no form
    // of write access is granted.
    if (flags != QL_BUFFER_READ) {
        return 1;
    }
    size_t len;
    // The const is cast away only to fit the field's type; the flag test above has limited the
    // buffer to reading.
    bufinfo->buf = const_cast<char *>(ql_obj_str_get_data_no_check(self_in, &len));
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// --- constructors ------------------------------------------------------------------

// The text of str(obj, encoding[, errors]): the bytes of a buffer, checked
// for the encoding; a heap bytes object's data is shared, not copied.
static ql_obj_t str_decode(const ql_obj_type_t *type, ql_obj_t obj, ql_obj_t encoding) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(obj, &bufinfo, QL_BUFFER_READ);
    ql_encoding_t enc = parse_encoding_arg(ql_obj_str_get_qstr(encoding));
    const uint8_t *data = static_cast<const uint8_t *>(bufinfo.buf);
    if (!unicode_encoding_check(enc, data, bufinfo.len)) {
        ql_raise_msg(&ql_type_UnicodeError, QL_NO_MSG);
    }
    // Once the bytes are known to be valid, a pooled text is preferred, and then nothing is copied
    // or allocated.
    qstr q = qstr_find_strn((const char *)data, bufinfo.len);
    if (q != QL_QSTRnull) {
        return QL_OBJ_NEW_QSTR(q);
    }
    // An exact bytes object never changes, so the new string can point at its data. Other buffers,
    // a bytearray for instance, may change later and are copied below.
    if (ql_obj_is_type(obj, &ql_type_bytes)) {
        ql_obj_str_t *bytes = ql_obj_to_ptr<ql_obj_str_t>(obj);
        ql_obj_str_t *o = ql_obj_malloc<ql_obj_str_t>(type);
        o->len = bytes->len;
        // The hash depends only on the bytes, so one already computed for the bytes object holds
        // for the string too.
        o->hash = bytes->hash != 0 ? bytes->hash : qstr_compute_hash(data, bufinfo.len);
        o->data = bytes->data;
        return QL_OBJ_FROM_PTR(o);
    }
    return ql_obj_new_str_copy(type, data, bufinfo.len);
}

ql_obj_t ql_obj_str_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    if (n_kw != 0) {
        ql_arg_error_unimpl_kw();
    }
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return QL_OBJ_NEW_QSTR(QL_QSTR_);
    }
    if (n_args == 1) {
        vstr_t vstr;
        ql_print_t print;
        vstr_init_print(&vstr, 16, &print);
        // str(x) is whatever x prints in PRINT_STR mode: the output gathers in the vstr, whose
        // buffer then becomes the new string's text.
        ql_obj_print_helper(&print, args[0], PRINT_STR);
        return ql_obj_new_str_type_from_vstr(type_in, &vstr);
    }
    return str_decode(type_in, args[0], args[1]);
}

// bytes(str, encoding[, errors]): the string's own text, shared.
static ql_obj_t bytes_encode(ql_obj_t str, ql_obj_t encoding) {
    ql_encoding_t enc = parse_encoding_arg(ql_obj_str_get_qstr(encoding));
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(str, &len);
    // The text of a str is already UTF-8, so only ASCII needs a check; "é" encoded as ascii raises
    // UnicodeError.
    if (enc == QL_ENCODING_ASCII && !unicode_encoding_check(enc, data, len)) {
        ql_raise_msg(&ql_type_UnicodeError, QL_NO_MSG);
    }
    ql_uint_t hash = ql_obj_is_qstr(str) ? qstr_hash(QL_OBJ_QSTR_VALUE(str)) : ql_obj_to_ptr<ql_obj_str_t>(str)->hash;
    ql_obj_str_t *o = ql_obj_malloc<ql_obj_str_t>(&ql_type_bytes);
    o->len = (ql_uint_t)len;
    // A pooled string brings its hash along, while a record may still hold 0, and then the hash is
    // computed now.
    o->hash = hash != 0 ? hash : qstr_compute_hash(data, len);
    o->data = data;
    return QL_OBJ_FROM_PTR(o);
}

// bytes(iterable): each item an int of 0 to 255.
static ql_obj_t bytes_from_iterable(ql_obj_t iterable) {
    vstr_t vstr;
    ql_obj_t len_in = ql_obj_len_maybe(iterable);
    // A known length only sets the initial room and 16 is used without one; the loop still runs
    // until the iterator ends, whatever length was reported.
    vstr_init(&vstr, len_in == QL_OBJ_NULL ? 16 : (size_t)QL_OBJ_SMALL_INT_VALUE(len_in));
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iterable_it = ql_getiter(iterable, &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iterable_it)) != QL_OBJ_NULL) {
        ql_int_t value = ql_obj_get_int(item);
        // The unsigned cast turns a negative value into a huge one, so a single comparison rejects
        // both -1 and 256.
        if ((ql_uint_t)value > 255) {
            ql_raise_ValueError(QL_MSG(bytes_value_out_of_range));
        }
        vstr_add_byte(&vstr, (uint8_t)value);
    }
    return ql_obj_new_bytes_from_vstr(&vstr);
}

static ql_obj_t bytes_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type_in;
    if (n_kw != 0) {
        ql_arg_error_unimpl_kw();
    }
    if (n_args == 0) {
        return ql_const_empty_bytes;
    }
    ql_obj_t arg = args[0];
    if (ql_obj_is_type(arg, &ql_type_bytes)) {
        return arg;
    }
    // Strings are handled before the argument count is tested, because only they take an encoding.
    // Without one, bytes("abc") raises TypeError.
    if (ql_obj_is_exact_str(arg)) {
        if (n_args < 2 || n_args > 3) {
            ql_raise_TypeError(QL_MSG(string_argument_without_encoding));
        }
        return bytes_encode(arg, args[1]);
    }
    if (n_args > 1) {
        ql_raise_TypeError(QL_MSG(wrong_number_of_arguments));
    }
    // An integer is a size, not a value: bytes(3) is three zero bytes, and a negative size raises
    // ValueError.
    if (ql_obj_is_small_int(arg)) {
        ql_int_t len = QL_OBJ_SMALL_INT_VALUE(arg);
        if (len < 0) {
            ql_raise_ValueError(QL_NO_MSG);
        }
        return ql_obj_new_bytes_of_zeros((size_t)len);
    }
    ql_obj_t dest[2];
    // An object's own __bytes__ goes ahead of its integer value, its buffer and its iteration.
    ql_load_method_maybe(arg, QL_QSTR___bytes__, dest);
    if (dest[0] != QL_OBJ_NULL) {
        return ql_call_method_n_kw(0, 0, dest);
    }
    // An instance of a class derived from int counts zero bytes as its value
    // would.
    if (ql_obj_is_instance(arg)) {
        ql_obj_t native = ql_obj_instance_native(arg);
        if (native != QL_OBJ_NULL && ql_obj_is_small_int(native)) {
            // The call goes only one level deep, since a small int is dealt with by the size
            // branch above.
            return bytes_make_new(type_in, 1, 0, &native);
        }
    }
    ql_buffer_info_t bufinfo;
    // A buffer is copied as raw memory in one piece; only objects without one are walked item by
    // item.
    if (ql_get_buffer(arg, &bufinfo, QL_BUFFER_READ)) {
        return ql_obj_new_bytes(static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    }
    return bytes_from_iterable(arg);
}

// --- the bytes type's indexing, iteration and printing ----------------------------

static ql_obj_t bytes_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    // The sentinel marks a read. Stores and deletes arrive with another value and are declined,
    // since bytes cannot be changed.
    if (value != QL_OBJ_SENTINEL) {
        return QL_OBJ_NULL;
    }
    const ql_obj_type_t *type = ql_obj_get_type(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &len);
    if (ql_obj_is_type(index, &ql_type_slice)) {
        ql_bound_slice_t slice;
        if (!ql_seq_get_fast_slice_indexes(len, index, &slice)) {
            ql_raise_msg(&ql_type_NotImplementedError, QL_MSG(only_slices_with_step_1));
        }
        // For b"hello"[1:3] the slice resolves to 1 and 3, so 2 bytes are taken from data + 1.
        return ql_obj_new_str_of_type(type, data + slice.start, (size_t)(slice.stop - slice.start));
    }
    size_t i = ql_get_index(type, len, index, false);
    // A single index gives an integer, not a one-byte text: b"A"[0] is 65.
    return QL_OBJ_NEW_SMALL_INT(data[i]);
}

// The bytes iterator, built in the caller's four-word buffer.  The length is
// read afresh at each step.
struct ql_obj_bytes_it_t {
    ql_obj_base_t base;
    ql_code_ref<ql_fun_1_t> iternext;
    ql_obj_t bytes;
    ql_uint_t cur;
};
// The iterator is written over the caller's buffer, so any field added to it must still fit there.
static_assert(sizeof(ql_obj_bytes_it_t) <= sizeof(ql_obj_iter_buf_t));

static ql_obj_t bytes_it_iternext(ql_obj_t self_in) {
    ql_obj_bytes_it_t *self = ql_obj_to_ptr<ql_obj_bytes_it_t>(self_in);
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(self->bytes, &len);
    // At the end cur is left equal to the length, so further calls report the end again.
    if (self->cur < len) {
        return QL_OBJ_NEW_SMALL_INT(data[self->cur++]);
    }
    return QL_OBJ_NULL;
}

ql_obj_t ql_obj_new_bytes_iterator(ql_obj_t bytes_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_bytes_it_t *it = reinterpret_cast<ql_obj_bytes_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = bytes_it_iternext;
    it->bytes = bytes_in;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

const char *ql_str_control_escape(unichar c) {
    switch (c) {
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            // A null result tells the printers to fall back on a numeric escape.
            return nullptr;
    }
}

char ql_str_quote_char(const uint8_t *data, size_t len) {
    bool has_single = false;
    for (size_t i = 0; i < len; ++i) {
        // A double quote anywhere settles the matter for single quotes. The text it's is therefore
        // printed in double quotes, while a text holding both kinds gets single ones, with each
        // inner single quote escaped.
        if (data[i] == '"') {
            return '\'';
        }
        has_single |= data[i] == '\'';
    }
    return has_single ? '"' : '\'';
}

// Prints the bytes from *s on that `plain` accepts, as one-byte writes would
// (vstr_print_bytes_stepwise), and leaves *s on the last of them.
template <class Plain>
static void print_plain_run(const ql_print_t *print, const uint8_t **s, const uint8_t *top, Plain plain) {
    const uint8_t *run = *s;
    // The caller has already found the byte at *s to be plain, so the test looks one ahead.
    // Stopping on the last plain byte, not past it, is needed because the caller's loop then
    // advances by one itself.
    while (*s + 1 < top && plain((*s)[1])) {
        ++*s;
    }
    vstr_print_bytes_stepwise(print, (const char *)run, (size_t)(*s + 1 - run));
}

void ql_str_print_quoted(const ql_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    char quote = ql_str_quote_char(data, len);
    ql_printf(print, "%c", quote);
    auto plain = [quote, is_bytes](uint8_t c) {
        // Bytes from 0x80 up belong to UTF-8 sequences in a str and pass unchanged, while in bytes
        // they are escaped. Control characters and 0x7f are plain in neither.
        return c != (uint8_t)quote && c != '\\' && ((c >= 0x20 && c < 0x7f) || (c >= 0x80 && !is_bytes));
    };
    for (const uint8_t *s = data, *top = data + len; s < top; ++s) {
        // Each byte or plain run a print call, as in the str's form.
        ql_loop_turn();
        uint8_t c = *s;
        if (plain(c)) {
            print_plain_run(print, &s, top, plain);
        } else if (c == quote || c == '\\') {
            // Only the chosen quote is escaped; the other kind counts as plain and is printed as
            // it is.
            ql_printf(print, "\\%c", c);
        } else if (ql_str_control_escape(c) != nullptr) {
            ql_print_str(print, ql_str_control_escape(c));
        } else {
            // Two hex digits always suffice for one byte: 0x07 is printed as \x07 and 0xff in
            // bytes as \xff.
            ql_printf(print, "\\x%02x", c);
        }
    }
    ql_printf(print, "%c", quote);
}

void ql_str_print_json(const ql_print_t *print, const uint8_t *data, size_t len) {
    ql_print_str(print, "\"");
    // JSON strings always use double quotes, so a single quote needs no escape. Bytes from 0x7f up
    // are plain here, which keeps UTF-8 sequences whole.
    auto plain = [](uint8_t c) { return c >= 0x20 && c != '"' && c != '\\'; };
    for (const uint8_t *s = data, *top = data + len; s < top; ++s) {
        uint8_t c = *s;
        if (plain(c)) {
            print_plain_run(print, &s, top, plain);
        } else if (c == '"' || c == '\\') {
            ql_printf(print, "\\%c", c);
        } else if (ql_str_control_escape(c) != nullptr) {
            ql_print_str(print, ql_str_control_escape(c));
        } else {
            ql_printf(print, "\\u%04x", c);
        }
    }
    ql_print_str(print, "\"");
}

static void str_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &len);
    // Only PRINT_RAW writes the bare bytes. PRINT_STR goes on to the quoted form, so str(b"a")
    // gives the text b'a' with its prefix and quotes.
    if (kind == PRINT_RAW) {
        print->print_strn(print->data, (const char *)data, len);
        return;
    }
    ql_print_str(print, "b");
    ql_str_print_quoted(print, data, len, true);
}

// The binary_op entry does double duty: it runs the operators, and ql_obj_is_str_or_bytes compares
// it to recognise the type, so a wrapper put in its place would make bytes fail that test.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytes, QL_QSTR_bytes, QL_TYPE_FLAG_NONE, make_new, bytes_make_new, print, str_print,
                         binary_op, ql_obj_str_binary_op, subscr, bytes_subscr, iter, ql_obj_new_bytes_iterator,
                         buffer, ql_obj_str_get_buffer, locals_dict, &ql_obj_bytes_locals_dict);
