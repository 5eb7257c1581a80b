// str and bytes objects: creation, data access, comparison, printing,
// methods and formatting.
//
// A str is an interned-string handle or a heap ql_obj_str_t holding valid
// UTF-8; a bytes is always a heap ql_obj_str_t.  Heap objects never change
// after creation, so their data may be shared.  Their data is a pointer-free
// heap block with a zero byte after the text.
#pragma once
#include "py/misc.h"
#include "py/obj.h"
#include "py/qlprint.h"
#include "py/unicode.h"

// The one empty bytes object, handed out for every empty bytes result.
extern const ql_obj_str_t ql_const_empty_bytes_obj;
#define ql_const_empty_bytes (QL_OBJ_FROM_PTR(&ql_const_empty_bytes_obj))

// --- creation ----------------------------------------------------------------
// All raise MemoryError when the heap is exhausted.

// A str of valid UTF-8 (else UnicodeError): the interned string when the
// text is interned already, otherwise a heap copy.
ql_obj_t ql_obj_new_str(const char *data, size_t len);
ql_obj_t ql_obj_new_str_from_cstr(const char *str);
// The interned string of the text, interning it when needed.
ql_obj_t ql_obj_new_str_via_qstr(const char *data, size_t len);
// A heap object of the type holding a copy of the data (hash computed); with
// null data, room for len bytes left for the caller to fill (hash 0).
ql_obj_t ql_obj_new_str_copy(const ql_obj_type_t *type, const uint8_t *data, size_t len);
ql_obj_t ql_obj_new_bytes(const uint8_t *data, size_t len);
ql_obj_t ql_obj_new_bytes_of_zeros(size_t len);
// The empty result of a text kind: the interned empty string for str, the
// shared empty bytes for bytes and bytearray alike.
ql_obj_t ql_str_empty_of_type(const ql_obj_type_t *type);
// A str (UTF-8 checked, interned lookup), a bytearray or a bytes copy by
// type.
ql_obj_t ql_obj_new_str_of_type(const ql_obj_type_t *type, const uint8_t *data, size_t len);
// Objects that take over a growable buffer, which is left empty (or freed
// when an interned string is answered).  No UTF-8 check except in
// ql_obj_new_str_from_vstr.
ql_obj_t ql_obj_new_str_type_from_vstr(const ql_obj_type_t *type, vstr_t *vstr);
ql_obj_t ql_obj_new_str_from_vstr(vstr_t *vstr);
ql_obj_t ql_obj_new_str_from_utf8_vstr(vstr_t *vstr);
ql_obj_t ql_obj_new_bytes_from_vstr(vstr_t *vstr);

// --- data access -------------------------------------------------------------

// Data and byte length of an interned string or a str, bytes or bytearray
// record, with no type check.
const char *ql_obj_str_get_data_no_check(ql_obj_t self_in, size_t *len);
// The same for interned strings, str and bytes only; anything else raises the
// implicit-conversion TypeError.
const char *ql_obj_str_get_data(ql_obj_t self_in, size_t *len);
// The zero-terminated text, with the checks of ql_obj_str_get_data.
const char *ql_obj_str_get_str(ql_obj_t self_in);
// The text for a reader of C strings (a path, a host name, a key handed to
// the host or a library): as ql_obj_str_get_str, and ValueError "embedded
// null byte" when it holds a NUL, which would end it early and name
// something else.
const char *ql_obj_str_get_cstr(ql_obj_t self_in);
// The interned-string number of a str (interning a heap str's text); any
// other object raises the implicit-conversion TypeError.
qstr ql_obj_str_get_qstr(ql_obj_t self_in);
// The interned string of a str or bytes argument's text.
ql_obj_t ql_obj_str_intern_checked(ql_obj_t obj);
// True when o is an interned string, or of a type whose binary operator is
// the one of str and bytes.
bool ql_obj_is_str_or_bytes(ql_obj_t o);

// The content hash of a str or bytes record, computed on first need and then
// kept in the record.
ql_uint_t ql_obj_str_hash(ql_obj_t self_in);
// Byte equality of two str (or two bytes) values; unequal hashes decide
// without reading the text.
bool ql_obj_str_equal(ql_obj_t s1, ql_obj_t s2);
// First (direction > 0) or last (direction <= 0) occurrence of the needle,
// or null.  An empty needle is found at the start, or at the end backwards.
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction);

// TypeError "can't convert '<type>' object to <str|bytes> implicitly".
QL_NORETURN void bad_implicit_conversion(ql_obj_t self_in);
// True when two types hold the same kind of text (bytearray counting as
// bytes).
bool ql_str_same_text_kind(const ql_obj_type_t *a, const ql_obj_type_t *b);
// Returns when arg has self_type (bytearray counting as bytes); otherwise
// raises the implicit-conversion TypeError naming arg.
void str_check_arg_type(const ql_obj_type_t *self_type, ql_obj_t arg);
// The encoding named by an interned string: utf-8 or ascii; LookupError
// otherwise.
ql_encoding_t parse_encoding_arg(qstr encoding);

// --- slots of the str and bytes types ------------------------------------------

ql_obj_t ql_obj_str_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
// Concatenation, repetition, comparison, containment and % formatting.
ql_obj_t ql_obj_str_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in);
// Read-only access to the bytes, type code 'B'; answers 0 on success.
ql_int_t ql_obj_str_get_buffer(ql_obj_t self_in, ql_buffer_info_t *bufinfo, ql_uint_t flags);
// Iterator over the bytes of a bytes object, yielding small ints.
ql_obj_t ql_obj_new_bytes_iterator(ql_obj_t bytes_in, ql_obj_iter_buf_t *iter_buf);

// The escape of line feed, carriage return and tab (a backslash and n, r or
// t), or null for any other character.
const char *ql_str_control_escape(unichar c);
// The quote of a quoted form: a double quote when the data hold a single
// quote and no double quote, else a single quote.
char ql_str_quote_char(const uint8_t *data, size_t len);
// The quoted form of bytes (is_bytes: bytes >= 0x80 escaped) or text, with
// the quote chosen to avoid escapes.
void ql_str_print_quoted(const ql_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
// The text as a JSON string literal.
void ql_str_print_json(const ql_print_t *print, const uint8_t *data, size_t len);

// --- methods ---------------------------------------------------------------------

// The locals dicts of str and bytes: windows on one method table.
extern const ql_obj_dict_t ql_obj_str_locals_dict;
extern const ql_obj_dict_t ql_obj_bytes_locals_dict;
// The hexadecimal text of a buffer (args[0]; args[1] an optional separator,
// of which one byte is used) as an object of the given type.
ql_obj_t ql_obj_bytes_hex(size_t n_args, const ql_obj_t *args, const ql_obj_type_t *type);
// An object of the class type_in from the hexadecimal digit pairs of a
// buffer; white space between pairs is skipped.
ql_obj_t ql_obj_bytes_fromhex(ql_obj_t type_in, ql_obj_t data);
// str.split: self, optional separator (None: runs of white space), optional
// limit.
ql_obj_t ql_obj_str_split(size_t n_args, const ql_obj_t *args);

// --- formatting ----------------------------------------------------------------

// The % operator: fmt (str or bytes) formatted with the value or tuple of
// values in rhs; a bytes result for a bytes fmt.
ql_obj_t ql_obj_str_modulo_format(ql_obj_t fmt, ql_obj_t rhs);
// str.format: args[0] is the format text, args[1..] the values; kwargs the
// keyword map.  The result has the type of args[0].
ql_obj_t ql_obj_str_format(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs);
// Expands the format text [str, top) into a new growable buffer; *arg_i is
// the automatic-numbering counter shared by nested format texts.
vstr_t ql_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args,
                                const ql_obj_t *args, ql_map_t *kwargs);
