// The struct module's format walk.  A format is an optional byte-order
// prefix, then items of an optional decimal count and a code; alignment in
// native mode counts from where the record starts.
#include "shared-module/struct/__init__.h"

#include <cstddef>
#include <cstring>

#include "py/binary.h"
#include "py/loopcheck.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/translate.h"

// The byte order of a format: '@' native (aligned), '<', '>' (for '>' and
// '!') or '='; any other first character means '@' and is not consumed.
static char get_fmt_type(const char **fmt) {
    char t = **fmt;
    switch (t) {
        case '!':
            t = '>';
            break;
        case '@':
        case '=':
        case '<':
        case '>':
            break;
        default:
            return '@';
    }
    (*fmt)++;
    return t;
}

static inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The count before a code (1 when there are no digits).  Counts of up to
// nine digits are read in place; longer ones go through the integer parser,
// which raises for a count no machine word holds.
static ql_uint_t get_fmt_num(const char **p) {
    const char *num = *p;
    size_t len = 1;
    ql_uint_t val = (ql_uint_t)(*num - '0');
    while (is_digit(*++num)) {
        val = val * 10 + (ql_uint_t)(*num - '0');
        len++;
    }
    if (len > 9) {
        val = (ql_uint_t)ql_obj_get_int(ql_parse_num_integer(*p, len, 10, nullptr));
    }
    *p = num;
    return val;
}

static ql_uint_t get_item_count(const char **fmt) {
    if (is_digit(**fmt)) {
        return get_fmt_num(fmt);
    }
    return 1;
}

// One item of a format: a count and a code with the size and alignment of
// one value ('s': one byte each).
struct field_t {
    ql_uint_t count;
    char code;
    uint8_t size;
    uint8_t align;
};

// Reads the next item at *fmt (not the end); ValueError for a code the
// byte order does not know.
static field_t next_field(const char **fmt, char fmt_type) {
    field_t field;
    field.count = get_item_count(fmt);
    field.code = *(*fmt)++;
    if (field.code == 0) {
        ql_raise_ValueError(QL_MSG(bad_typecode));
    }
    if (field.code == 's') {
        field.size = 1;
        field.align = 1;
    } else {
        size_t align;
        field.size = (uint8_t)ql_binary_get_size(fmt_type, field.code, &align);
        field.align = (uint8_t)align;
    }
    return field;
}

// A format read once: the byte order, the record size, the number of values
// and, when the text is short, its items.  A longer text keeps only where
// its items start and is read again on each walk.
static constexpr size_t kShortFormat = 32;
struct format_t {
    char type;
    uint8_t n_fields;
    bool fields_kept;
    size_t size;
    size_t n_items;
    const char *items_text;
    field_t fields[kShortFormat];
};

// The last few short formats read, by their text, so that a program packing
// the same format again and again reads it once.  An entry is copied out
// before use: a value's conversion may run Python code that packs other
// formats and replaces entries.
struct format_cache_entry_t {
    uint8_t text_len;
    char text[kShortFormat];
    format_t format;
};
static constexpr size_t kCachedFormats = 4;
static format_cache_entry_t format_cache[kCachedFormats];
static size_t format_cache_next;

static void read_format_text(const char *text, format_t *format) {
    const char *fmt = text;
    format->type = get_fmt_type(&fmt);
    format->items_text = fmt;
    size_t size = 0;
    size_t items = 0;
    size_t n_fields = 0;
    while (*fmt != 0) {
        ql_loop_turn();
        field_t field = next_field(&fmt, format->type);
        if (n_fields < kShortFormat) {
            format->fields[n_fields] = field;
        }
        n_fields++;
        if (field.code == 's') {
            size += field.count;
            items++;
            continue;
        }
        if (field.code != 'x') {
            items += field.count;
        }
        // Every field size is a multiple of its alignment, so only the
        // first repetition can need padding.
        if (field.count > 0) {
            size = ((size + field.align - 1) & ~(size_t)(field.align - 1)) + (size_t)field.count * field.size;
        }
    }
    format->fields_kept = n_fields <= kShortFormat;
    format->n_fields = format->fields_kept ? (uint8_t)n_fields : 0;
    format->size = size;
    format->n_items = items;
}

// Copies a format with only the items it holds.
static void copy_format(format_t *to, const format_t &from) {
    memcpy(to, &from, offsetof(format_t, fields) + from.n_fields * sizeof(field_t));
}

// Reads the format object (str or bytes) into *format.
static void read_format(ql_obj_t fmt_in, format_t *format) {
    size_t len;
    const char *text = ql_obj_str_get_data(fmt_in, &len);
    if (len > kShortFormat || strlen(text) != len) {
        read_format_text(text, format);
        return;
    }
    for (const format_cache_entry_t &entry : format_cache) {
        if (entry.text_len == len && len != 0 && memcmp(entry.text, text, len) == 0) {
            copy_format(format, entry.format);
            format->items_text = text + (entry.format.items_text - entry.text);
            return;
        }
    }
    read_format_text(text, format);
    format_cache_entry_t &entry = format_cache[format_cache_next];
    format_cache_next = (format_cache_next + 1) % kCachedFormats;
    entry.text_len = (uint8_t)len;
    memcpy(entry.text, text, len);
    copy_format(&entry.format, *format);
    entry.format.items_text = entry.text + (format->items_text - text);
}

// Calls visit(field) for each item of the format in order.
template <class Visit>
static void for_each_field(const format_t &format, Visit &&visit) {
    if (format.fields_kept) {
        for (size_t i = 0; i < format.n_fields; ++i) {
            visit(format.fields[i]);
        }
        return;
    }
    const char *fmt = format.items_text;
    while (*fmt != 0) {
        visit(next_field(&fmt, format.type));
    }
}

// The start of the next value of the field at *p, aligned from the record's
// start in native mode; *p moves past the value.  Each value packed or
// unpacked is a turn: a count in the format makes a record of any length.
static uint8_t *place_value(const format_t &format, const field_t &field, uint8_t *p_base, uint8_t **p) {
    ql_loop_turn();
    uint8_t *at = *p;
    if (format.type == '@') {
        size_t offset = (size_t)(at - p_base);
        at = p_base + ((offset + field.align - 1) & ~(size_t)(field.align - 1));  // alignments are powers of 2
    }
    *p = at + field.size;
    return at;
}

size_t shared_modules_struct_calcsize(ql_obj_t fmt_in) {
    format_t format;
    read_format(fmt_in, &format);
    return format.size;
}

ql_obj_t *shared_modules_struct_plain_values(ql_obj_t fmt_in, size_t n_args, const ql_obj_t *args) {
    format_t format;
    read_format(fmt_in, &format);
    ql_obj_t *items = m_new<ql_obj_t>(n_args > 0 ? n_args : 1);
    memcpy(items, args, n_args * sizeof(ql_obj_t));
    size_t i = 0;
    for_each_field(format, [&](const field_t &field) {
        if (field.code == 's') {
            i++;
        } else if (field.code != 'x') {
            for (ql_uint_t cnt = field.count; cnt > 0 && i < n_args; cnt--, i++) {
                ql_loop_turn();
                items[i] = ql_binary_plain_val(field.code, items[i]);
            }
        }
    });
    return items;
}

void shared_modules_struct_pack_into(ql_obj_t fmt_in, uint8_t *p, uint8_t *end_p, size_t n_args,
                                     const ql_obj_t *args) {
    format_t format;
    read_format(fmt_in, &format);
    if (end_p < p || (size_t)(end_p - p) < format.size) {
        ql_raise_RuntimeError(QL_MSG(buffer_too_small_offset));
    }
    uint8_t *p_base = p;
    size_t i = 0;
    for_each_field(format, [&](const field_t &field) {
        ql_uint_t cnt = field.count;
        if (field.code == 's') {
            if (i < n_args) {
                ql_buffer_info_t bufinfo;
                ql_get_buffer_raise(args[i], &bufinfo, QL_BUFFER_READ);
                size_t to_copy = bufinfo.len < cnt ? bufinfo.len : cnt;
                memcpy(p, bufinfo.buf, to_copy);
                memset(p + to_copy, 0, cnt - to_copy);
            }
            i++;
            p += cnt;
        } else if (field.code == 'x') {
            while (cnt--) {
                *place_value(format, field, p_base, &p) = 0;
            }
        } else {
            while (cnt--) {
                // A missing value leaves its field, and the place of the
                // next, where they are: the count error follows.
                if (i < n_args) {
                    ql_binary_set_field(format.type, field.code, field.size, args[i],
                                        place_value(format, field, p_base, &p));
                }
                i++;
            }
        }
    });
    if (n_args != i) {
        ql_raise_msg_varg(&ql_type_ValueError, QL_MSG(arg_length_must_be), (qstr)QL_QSTR_values, (int)i);
    }
}

ql_obj_t shared_modules_struct_unpack_from(ql_obj_t fmt_in, const uint8_t *p, const uint8_t *end_p,
                                           bool exact_size) {
    format_t format;
    read_format(fmt_in, &format);
    ql_obj_tuple_t *res = static_cast<ql_obj_tuple_t *>(QL_OBJ_TO_PTR(ql_obj_new_tuple(format.n_items, nullptr)));
    if (exact_size) {
        if (end_p < p || (size_t)(end_p - p) != format.size) {
            ql_raise_RuntimeError(QL_MSG(buffer_size_must_match_format));
        }
    } else if (end_p < p || (size_t)(end_p - p) < format.size) {
        ql_raise_RuntimeError(QL_MSG(buffer_too_small));
    }
    uint8_t *p_base = const_cast<uint8_t *>(p);
    uint8_t *pos = p_base;
    size_t i = 0;
    for_each_field(format, [&](const field_t &field) {
        ql_uint_t cnt = field.count;
        if (field.code == 's') {
            res->items[i++] = ql_obj_new_bytes(pos, cnt);
            pos += cnt;
        } else if (field.code == 'x') {
            pos += cnt;  // pad bytes, never aligned
        } else {
            while (cnt--) {
                res->items[i++] = ql_binary_get_field(format.type, field.code, field.size,
                                                      place_value(format, field, p_base, &pos));
            }
        }
    });
    return QL_OBJ_FROM_PTR(res);
}
