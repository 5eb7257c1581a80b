// The int type: its type object, printing, text in any base, conversion
// from floats, byte-field range checks, and the operations of ints with
// bools and sequences.  Long-int arithmetic lives in objint_mpz.cpp.
#include "py/objint.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/translate.h"

// floor(log2(base)) for bases 1 to 16, indexed by base - 1.
static constexpr uint8_t log_base2_floor[] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
static_assert(log_base2_floor[10 - 1] == 3);

size_t ql_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    assert(2 <= base && base <= 16 && "2 <= base && base <= 16");
    // Decimal, the common case, divides by a constant.
    size_t q = base == 10 ? num_bits / 3 : num_bits / log_base2_floor[base - 1];
    size_t num_digits = q + 1;
    size_t num_commas = comma ? (base == 10 ? (q + 1) / 3 : (q + 1) / 4) : 0;
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    // One byte for a sign, one for the terminator.
    return num_digits + num_commas + prefix_len + 2;
}

char *ql_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ql_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    if (!ql_obj_is_small_int(self_in)) {
        return ql_obj_int_formatted_impl(buf, buf_size, fmt_size, self_in, base, prefix, base_char, comma);
    }
    ql_int_t value = QL_OBJ_SMALL_INT_VALUE(self_in);
    // The magnitude of the most negative small int fits the unsigned word.
    ql_uint_t num = value < 0 ? (ql_uint_t)0 - (ql_uint_t)value : (ql_uint_t)value;

    size_t needed = ql_int_format_size(sizeof(ql_int_t) * 8, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = m_new<char>(needed);
        *buf_size = needed;
    }

    // Built from the end backwards.
    char *start = *buf;
    char *b = start + needed - 1;
    *b = '\0';
    char *last_comma = b;
    size_t group = base == 10 ? 3 : 4;
    if (num == 0) {
        *--b = '0';
    } else {
        do {
            // Decimal, the common case, divides by a constant.
            ql_uint_t digit = base == 10 ? num % 10 : num % (ql_uint_t)base;
            num = base == 10 ? num / 10 : num / (ql_uint_t)base;
            *--b = (char)(digit < 10 ? '0' + digit : base_char + digit - 10);
            if (comma && num != 0 && b > start && (size_t)(last_comma - b) == group) {
                *--b = comma;
                last_comma = b;
            }
        } while (num != 0 && b > start);
    }
    if (prefix) {
        size_t prefix_len = strlen(prefix);
        if ((size_t)(b - start) > prefix_len) {
            b -= prefix_len;
            memcpy(b, prefix, prefix_len);
        }
    }
    if (value < 0 && b > start) {
        *--b = '-';
    }
    *fmt_size = (size_t)(start + needed - 1 - b);
    return b;
}

// int(), int(x), int(text, base).
static ql_obj_t ql_obj_int_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return QL_OBJ_NEW_SMALL_INT(0);
    }
    if (n_args == 1) {
        ql_obj_t arg = args[0];
        if (ql_obj_is_exact_str(arg)) {
            // A str of the built-in type has no int conversion of its own
            // and lends its text as its buffer: the text is read at once.
            size_t len;
            const char *text = ql_obj_str_get_data(arg, &len);
            return ql_parse_num_integer(text, len, 10, nullptr);
        }
        ql_obj_t as_int = ql_unary_op(QL_UNARY_OP_INT_MAYBE, arg);
        if (as_int != QL_OBJ_NULL) {
            return as_int;
        }
        ql_buffer_info_t bufinfo;
        if (ql_get_buffer(arg, &bufinfo, QL_BUFFER_READ)) {
            return ql_parse_num_integer(static_cast<const char *>(bufinfo.buf), bufinfo.len, 10, nullptr);
        }
        if (ql_obj_is_float(arg)) {
            return ql_obj_new_int_from_float(ql_obj_float_get(arg));
        }
        ql_obj_t native = ql_obj_instance_native(arg);
        if (ql_obj_is_float(native)) {
            // An instance of a class derived from float truncates its value.
            return ql_obj_new_int_from_float(ql_obj_float_get(native));
        }
        ql_raise_TypeError_int_conversion(arg);
    }
    size_t len;
    const char *text = ql_obj_str_get_data(args[0], &len);
    return ql_parse_num_integer(text, len, ql_obj_get_int(args[1]), nullptr);
}

static void ql_obj_int_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = ql_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, nullptr, 'a', '\0');
    ql_print_str(print, str);
    if (buf != stack_buf) {
        m_del(buf);
    }
}

// True when a float's value, truncated, fits a small int: the bits with the
// fraction cleared compare against those of 2**29 (for a negative value the
// exponent is first lowered by one, so that -2**30 itself passes).
static bool float_truncates_to_small_int(uint32_t bits) {
    uint32_t key;
    if ((bits >> 31) == 0) {
        key = bits & 0xff800000u;
    } else if (bits == 0x80000000u) {
        key = 0;
    } else {
        key = bits + 0x7f800000u;
    }
    return key <= 0x4e000000u;
}

ql_obj_t ql_obj_new_int_from_float(ql_float_t val) {
    uint32_t bits;
    memcpy(&bits, &val, sizeof(bits));
    if (((bits >> 23) & 0xff) == 0xff) {
        if ((bits & 0x7fffff) == 0) {
            ql_raise_msg_varg(&ql_type_OverflowError, QL_MSG(cant_convert_to_int), "inf");
        }
        ql_raise_ValueError_varg(QL_MSG(cant_convert_to_int), "NaN");
    }
    if (float_truncates_to_small_int(bits)) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)val);
    }
    ql_obj_int_t *o = ql_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, val);
    return QL_OBJ_FROM_PTR(o);
}

void ql_small_int_buffer_overflow_check(ql_int_t val, size_t nbytes, bool is_signed) {
    if (val == 0) {
        return;
    }
    if (val < 0 && !is_signed) {
        ql_raise_msg(&ql_type_OverflowError, QL_MSG(cant_convert_negative_int_to_unsigned));
    }
    if (nbytes >= 4) {
        return;
    }
    if (nbytes > 0) {
        int64_t bits = 8 * (int64_t)nbytes;
        if (is_signed) {
            int64_t limit = (int64_t)1 << (bits - 1);
            if (val >= -limit && val < limit) {
                return;
            }
        } else if ((int64_t)val < ((int64_t)1 << bits)) {
            return;
        }
    }
    ql_raise_msg_varg(&ql_type_OverflowError, QL_MSG(value_would_overflow_byte_buffer), (int)nbytes);
}

ql_obj_t ql_obj_int_binary_op_extra_cases(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    if (rhs_in == ql_const_false) {
        return ql_binary_op(op, lhs_in, QL_OBJ_NEW_SMALL_INT(0));
    }
    if (rhs_in == ql_const_true) {
        return ql_binary_op(op, lhs_in, QL_OBJ_NEW_SMALL_INT(1));
    }
    if (op == QL_BINARY_OP_MULTIPLY) {
        const ql_obj_type_t *type = ql_obj_get_type(rhs_in);
        bool is_text = QL_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
                       QL_OBJ_TYPE_GET_SLOT(type, binary_op) == ql_obj_str_binary_op;
        if (is_text || type == &ql_type_tuple || type == &ql_type_list) {
            // Repetition: the sequence does it with the operands swapped.
            return ql_binary_op(op, rhs_in, lhs_in);
        }
    }
    return QL_OBJ_NULL;
}

// int.bit_length(): the number of bits of the magnitude.
static ql_obj_t int_bit_length(ql_obj_t self_in) {
    if (!ql_obj_is_small_int(self_in)) {
        return ql_obj_int_bit_length_impl(self_in);
    }
    ql_int_t v = QL_OBJ_SMALL_INT_VALUE(self_in);
    if (v == 0) {
        return QL_OBJ_NEW_SMALL_INT(0);
    }
    ql_uint_t magnitude = v < 0 ? (ql_uint_t)0 - (ql_uint_t)v : (ql_uint_t)v;
    return ql_obj_new_int_from_uint(32 - __builtin_clz(magnitude));
}
static QL_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// int.to_bytes(length=1, byteorder="big", *, signed=False).  Any byte order
// other than "little" means big-endian.
static ql_obj_t int_to_bytes(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_length, QL_ARG_INT, {.u_int = 1}},
        {QL_QSTR_byteorder, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_QSTR(QL_QSTR_big)}},
        {QL_QSTR_signed, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);

    ql_int_t length = args[ARG_length].u_int;
    if (length < 0) {
        ql_raise_ValueError(QL_NO_MSG);
    }
    bool big_endian = args[ARG_byteorder].u_obj != QL_OBJ_NEW_QSTR(QL_QSTR_little);
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)length);
    uint8_t *data = reinterpret_cast<uint8_t *>(vstr.buf);
    ql_obj_int_to_bytes(pos_args[0], (size_t)length, data, big_endian, args[ARG_signed].u_bool, true);
    ql_obj_t result = ql_obj_new_bytes(data, (size_t)length);
    vstr_clear(&vstr);
    return result;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

// int.from_bytes(bytes, byteorder="big", *, signed=False), a class method
// whose class argument is ignored: the result is always a plain int.
static ql_obj_t int_from_bytes(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bytes, QL_ARG_REQUIRED | QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_byteorder, QL_ARG_OBJ, {.u_obj = QL_OBJ_NEW_QSTR(QL_QSTR_big)}},
        {QL_QSTR_signed, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);

    if (args[ARG_signed].u_bool) {
        ql_raise_NotImplementedError_varg(QL_MSG(keyword_argument_value_not_implemented), QL_QSTR_signed,
                                          QL_QSTR_True);
    }
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[ARG_bytes].u_obj, &bufinfo, QL_BUFFER_READ);
    const uint8_t *buf = static_cast<const uint8_t *>(bufinfo.buf);
    bool big_endian;
    if (args[ARG_byteorder].u_obj == QL_OBJ_NEW_QSTR(QL_QSTR_little)) {
        big_endian = false;
    } else if (args[ARG_byteorder].u_obj == QL_OBJ_NEW_QSTR(QL_QSTR_big)) {
        big_endian = true;
    } else {
        ql_arg_error_invalid(QL_QSTR_byteorder);
    }
    // Most significant byte first, in a machine word while another byte
    // cannot leave the small-int range.
    ql_uint_t value = 0;
    for (size_t i = 0; i < bufinfo.len; ++i) {
        if (value > 0x3fffff) {
            return ql_obj_int_from_bytes_impl(big_endian, bufinfo.len, buf);
        }
        value = (value << 8) | buf[big_endian ? i : bufinfo.len - 1 - i];
    }
    return ql_obj_new_int_from_uint(value);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
static QL_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, QL_OBJ_FROM_PTR(&int_from_bytes_fun_obj));

static const ql_rom_map_elem_t int_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_bit_length), QL_ROM_PTR(&int_bit_length_obj)},
    {QL_ROM_QSTR(QL_QSTR_from_bytes), QL_ROM_PTR(&int_from_bytes_obj)},
    {QL_ROM_QSTR(QL_QSTR_to_bytes), QL_ROM_PTR(&int_to_bytes_obj)},
};
static QL_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_int, QL_QSTR_int, QL_TYPE_FLAG_JSON, make_new, ql_obj_int_make_new, print,
                         ql_obj_int_print, unary_op,
                         ql_obj_int_unary_op, binary_op, ql_obj_int_binary_op, locals_dict, &int_locals_dict);
