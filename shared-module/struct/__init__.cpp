// The struct module's format walk.  A format is an optional byte-order
// prefix, then items of an optional decimal count and a code; alignment in
// native mode counts from where the record starts.
#include "shared-module/struct/__init__.h"

#include <cstring>

#include "py/binary.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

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

// The count before a code (1 when there are no digits).
static ql_uint_t get_fmt_num(const char **p) {
    const char *num = *p;
    size_t len = 1;
    while (is_digit(*++num)) {
        len++;
    }
    ql_uint_t val = (ql_uint_t)ql_obj_get_int(ql_parse_num_integer(*p, len, 10, nullptr));
    *p = num;
    return val;
}

static ql_uint_t get_item_count(const char **fmt) {
    if (is_digit(**fmt)) {
        return get_fmt_num(fmt);
    }
    return 1;
}

// The size of the record after the prefix; the number of values it takes
// when n_items is given.
static size_t calc_size_items(const char *fmt, char fmt_type, size_t *n_items) {
    size_t size = 0;
    size_t items = 0;
    while (*fmt != 0) {
        ql_uint_t cnt = get_item_count(&fmt);
        char code = *fmt++;
        if (code == 0) {
            ql_raise_ValueError(QL_MSG(bad_typecode));
        }
        if (code == 's') {
            size += cnt;
            items++;
            continue;
        }
        size_t align;
        size_t field = ql_binary_get_size(fmt_type, code, &align);
        if (code != 'x') {
            items += cnt;
        }
        // Every field size is a multiple of its alignment, so only the
        // first repetition can need padding.
        if (cnt > 0) {
            size = ((size + align - 1) & ~(align - 1)) + (size_t)cnt * field;
        }
    }
    if (n_items != nullptr) {
        *n_items = items;
    }
    return size;
}

size_t shared_modules_struct_calcsize(ql_obj_t fmt_in) {
    const char *fmt = ql_obj_str_get_str(fmt_in);
    char fmt_type = get_fmt_type(&fmt);
    return calc_size_items(fmt, fmt_type, nullptr);
}

void shared_modules_struct_pack_into(ql_obj_t fmt_in, uint8_t *p, uint8_t *end_p, size_t n_args,
                                     const ql_obj_t *args) {
    const char *fmt = ql_obj_str_get_str(fmt_in);
    char fmt_type = get_fmt_type(&fmt);
    size_t size = calc_size_items(fmt, fmt_type, nullptr);
    if (end_p < p || (size_t)(end_p - p) < size) {
        ql_raise_RuntimeError(QL_MSG(buffer_too_small_offset));
    }
    uint8_t *p_base = p;
    size_t i = 0;
    while (*fmt != 0) {
        ql_uint_t cnt = get_item_count(&fmt);
        char code = *fmt++;
        if (code == 's') {
            if (i < n_args) {
                ql_buffer_info_t bufinfo;
                ql_get_buffer_raise(args[i], &bufinfo, QL_BUFFER_READ);
                size_t to_copy = bufinfo.len < cnt ? bufinfo.len : cnt;
                memcpy(p, bufinfo.buf, to_copy);
                memset(p + to_copy, 0, cnt - to_copy);
            }
            i++;
            p += cnt;
        } else if (code == 'x') {
            while (cnt--) {
                ql_binary_set_val(fmt_type, code, QL_OBJ_NEW_SMALL_INT(0), p_base, &p);
            }
        } else {
            while (cnt--) {
                if (i < n_args) {
                    ql_binary_set_val(fmt_type, code, args[i], p_base, &p);
                }
                i++;
            }
        }
    }
    if (n_args != i) {
        ql_raise_msg_varg(&ql_type_ValueError, QL_MSG(arg_length_must_be), (qstr)QL_QSTR_values, (int)i);
    }
}

ql_obj_t shared_modules_struct_unpack_from(ql_obj_t fmt_in, const uint8_t *p, const uint8_t *end_p,
                                           bool exact_size) {
    const char *fmt = ql_obj_str_get_str(fmt_in);
    char fmt_type = get_fmt_type(&fmt);
    size_t num_items;
    size_t size = calc_size_items(fmt, fmt_type, &num_items);
    ql_obj_tuple_t *res = static_cast<ql_obj_tuple_t *>(QL_OBJ_TO_PTR(ql_obj_new_tuple(num_items, nullptr)));
    if (exact_size) {
        if (end_p < p || (size_t)(end_p - p) != size) {
            ql_raise_RuntimeError(QL_MSG(buffer_size_must_match_format));
        }
    } else if (end_p < p || (size_t)(end_p - p) < size) {
        ql_raise_RuntimeError(QL_MSG(buffer_too_small));
    }
    uint8_t *p_base = const_cast<uint8_t *>(p);
    uint8_t *pos = p_base;
    size_t i = 0;
    while (i < num_items) {
        ql_uint_t cnt = get_item_count(&fmt);
        char code = *fmt++;
        if (code == 's') {
            res->items[i++] = ql_obj_new_bytes(pos, cnt);
            pos += cnt;
            continue;
        }
        while (cnt--) {
            ql_obj_t item = ql_binary_get_val(fmt_type, code, p_base, &pos);
            if (code != 'x') {
                res->items[i++] = item;
            }
        }
    }
    return QL_OBJ_FROM_PTR(res);
}
