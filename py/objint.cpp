// The int type over small ints.  (Long ints, parsing and the int methods
// come with the numbers; this covers what the object model needs.)
#include "py/objint.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

ql_obj_t ql_obj_new_int(ql_int_t value) {
    if (QL_SMALL_INT_FITS(value)) {
        return QL_OBJ_NEW_SMALL_INT(value);
    }
    return ql_obj_new_int_from_ll(value);
}

ql_obj_t ql_obj_new_int_from_uint(ql_uint_t value) {
    if ((value & ~(ql_uint_t)QL_SMALL_INT_MAX) == 0) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)value);
    }
    return ql_obj_new_int_from_ull(value);
}

ql_obj_t ql_obj_new_int_from_ll(long long val) {
    if (val >= QL_SMALL_INT_MIN && val <= QL_SMALL_INT_MAX) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)val);
    }
    ql_raise_msg(&ql_type_OverflowError, QL_MSG(small_int_overflow));
}

ql_obj_t ql_obj_new_int_from_ull(unsigned long long val) {
    if (val <= (unsigned long long)QL_SMALL_INT_MAX) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)val);
    }
    ql_raise_msg(&ql_type_OverflowError, QL_MSG(small_int_overflow));
}

int ql_obj_int_sign(ql_obj_t self_in) {
    ql_int_t v = QL_OBJ_SMALL_INT_VALUE(self_in);
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

ql_int_t ql_obj_int_get_truncated(ql_const_obj_t self_in) {
    return QL_OBJ_SMALL_INT_VALUE(self_in);
}

ql_int_t ql_obj_int_get_checked(ql_const_obj_t self_in) {
    return QL_OBJ_SMALL_INT_VALUE(self_in);
}

ql_float_t ql_obj_int_as_float_impl(ql_obj_t self_in) {
    return (ql_float_t)QL_OBJ_SMALL_INT_VALUE(self_in);
}

size_t ql_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    assert(2 <= base && base <= 16);
    size_t num_digits = num_bits / (base == 2 ? 1 : base == 8 ? 3 : base == 16 ? 4 : 3) + 1;
    size_t num_commas = comma ? num_digits / 3 : 0;
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    return num_digits + num_commas + prefix_len + 2; // sign and terminator
}

// Digits are produced from the least significant end; separators every
// three digits ("," or "_" every four for bases other than ten is not asked
// here: grouping applies in whichever period the caller's character sets).
char *ql_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ql_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    ql_int_t num = QL_OBJ_SMALL_INT_VALUE(self_in);
    size_t needed = ql_int_format_size(sizeof(ql_int_t) * 8, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = static_cast<char *>(m_malloc(needed));
        *buf_size = needed;
    }
    char *b = *buf + *buf_size;
    *--b = '\0';
    char *last_comma = b;
    bool neg = num < 0;
    ql_uint_t u = neg ? (ql_uint_t)0 - (ql_uint_t)num : (ql_uint_t)num;
    int group = comma == '_' ? 4 : 3;
    if (u == 0) {
        *--b = '0';
    } else {
        do {
            int c = (int)(u % base);
            u /= base;
            *--b = (char)(c >= 10 ? c - 10 + base_char : c + '0');
            if (comma && u != 0 && last_comma - b == group) {
                *--b = comma;
                last_comma = b;
            }
        } while (u != 0);
    }
    if (prefix) {
        size_t prefix_len = strlen(prefix);
        b -= prefix_len;
        memcpy(b, prefix, prefix_len);
    }
    if (neg) {
        *--b = '-';
    }
    *fmt_size = (size_t)(*buf + *buf_size - b - 1);
    return b;
}

static void int_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_printf(print, "%d", (int)QL_OBJ_SMALL_INT_VALUE(self_in));
}

ql_obj_t ql_obj_int_unary_op(ql_unary_op_t op, ql_obj_t o_in) {
    ql_int_t v = QL_OBJ_SMALL_INT_VALUE(o_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(v != 0);
        case QL_UNARY_OP_HASH:
            return o_in;
        case QL_UNARY_OP_POSITIVE:
        case QL_UNARY_OP_INT_MAYBE:
            return o_in;
        case QL_UNARY_OP_NEGATIVE:
            return ql_obj_new_int_from_ll(-(long long)v);
        case QL_UNARY_OP_INVERT:
            return QL_OBJ_NEW_SMALL_INT(~v);
        case QL_UNARY_OP_ABS:
            return ql_obj_new_int_from_ll(v < 0 ? -(long long)v : v);
        case QL_UNARY_OP_FLOAT_MAYBE:
            return ql_obj_new_float((ql_float_t)v);
        default:
            return QL_OBJ_NULL;
    }
}

ql_obj_t ql_obj_int_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    return QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_int, QL_QSTR_int, QL_TYPE_FLAG_JSON, print, int_print, unary_op,
                         ql_obj_int_unary_op, binary_op, ql_obj_int_binary_op);
