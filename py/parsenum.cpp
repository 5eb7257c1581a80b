// Number text to number objects.
//
// Floats are single precision: decimal text is gathered in a 32-bit mantissa
// and a decimal exponent and then scaled once, so that the result does not
// depend on how many digits the text has.
#include "py/parsenum.h"

#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/parsenumbase.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "py/unicode.h"

// Raises `exc`; with a lexer as a SyntaxError located at its current token.
QL_NORETURN static void raise_exc(ql_obj_t exc, ql_lexer_t *lex) {
    if (lex != nullptr) {
        ql_obj_to_ptr<ql_obj_base_t>(exc)->type = &ql_type_SyntaxError;
        ql_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, QL_QSTRnull);
    }
    nlr_raise(exc);
}

static const uint8_t *skip_space(const uint8_t *str, const uint8_t *top) {
    while (str < top && unichar_isspace(*str)) {
        ++str;
    }
    return str;
}

// The value of a digit character in bases up to 36, or 36 for anything else.
static unsigned digit_value(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 36;
}

// A long int from the digits (and underscores) between start and end, all
// valid in `base`.  The long-int reader takes digits only.
static ql_obj_t long_int_from_digits(const uint8_t *start, const uint8_t *end, bool neg, int base) {
    size_t len = end - start;
    if (memchr(start, '_', len) == nullptr) {
        const char *s = reinterpret_cast<const char *>(start);
        return ql_obj_new_int_from_str_len(&s, len, neg, base);
    }
    vstr_t digits;
    vstr_init(&digits, len);
    for (const uint8_t *p = start; p < end; ++p) {
        if (*p != '_') {
            vstr_add_byte(&digits, *p);
        }
    }
    const char *s = digits.buf;
    ql_obj_t result = ql_obj_new_int_from_str_len(&s, digits.len, neg, base);
    vstr_clear(&digits);
    return result;
}

// Whether the underscore at p joins two digits of `base`: it must follow a
// digit (or, the first character, the base prefix) and come before one.
static bool underscore_joins(const uint8_t *p, const uint8_t *digits_start, const uint8_t *top, int base,
                             bool after_prefix) {
    bool follows = p > digits_start ? p[-1] != '_' : after_prefix;
    return follows && p + 1 < top && digit_value(p[1]) < (unsigned)base;
}

ql_obj_t ql_parse_num_integer(const char *str_, size_t len, int base, ql_lexer_t *lex) {
    const uint8_t *str = reinterpret_cast<const uint8_t *>(str_);
    const uint8_t *top = str + len;

    if (base != 0) {
        ql_arg_validate_int_range(base, 2, 36, QL_QSTR_base);
    }

    str = skip_space(str, top);
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    size_t prefix_len = ql_parse_num_base(reinterpret_cast<const char *>(str), top - str, &base);
    str += prefix_len;

    // Accumulate in a machine word while the value fits a small int; past
    // that, the long-integer reader starts again from the first digit.
    const uint8_t *digits_start = str;
    ql_int_t value = 0;
    ql_obj_t result = QL_OBJ_NULL;
    for (; str < top; ++str) {
        if (*str == '_') {
            if (!underscore_joins(str, digits_start, top, base, prefix_len != 0)) {
                break;
            }
            continue;
        }
        unsigned dig = digit_value(*str);
        if (dig >= (unsigned)base) {
            break;
        }
        ql_int_t next;
        if (__builtin_mul_overflow(value, (ql_int_t)base, &next) || !QL_SMALL_INT_FITS(next + (ql_int_t)dig)) {
            while (str < top && (*str == '_' ? underscore_joins(str, digits_start, top, base, prefix_len != 0)
                                              : digit_value(*str) < (unsigned)base)) {
                ++str;
            }
            result = long_int_from_digits(digits_start, str, neg, base);
            break;
        }
        value = next + (ql_int_t)dig;
    }

    if (str != digits_start) {
        str = skip_space(str, top);
        if (str == top) {
            if (result != QL_OBJ_NULL) {
                return result;
            }
            return QL_OBJ_NEW_SMALL_INT(neg ? -value : value);
        }
    }

    // The message shows the text from where reading stopped.
    ql_obj_t exc = ql_obj_new_exception_msg_varg(&ql_type_ValueError, QL_MSG(invalid_syntax_for_integer_with_base),
                                                 base == 1 ? 0 : base, (int)(top - str), str);
    raise_exc(exc, lex);
}

enum parse_dec_in_t {
    PARSE_DEC_IN_INTG,
    PARSE_DEC_IN_FRAC,
    PARSE_DEC_IN_EXP,
};

// Past this one more decimal digit could overflow the 32-bit mantissa.
#define DEC_VAL_MAX (429496727u)
// Exponent digits are taken while the exponent is at most this.
#define EXP_VAL_MAX (107374180u)
// An exponent beyond this scales any 32-bit mantissa to 0 or infinity.
#define EXP_CLAMP (1 << 30)

const char *ql_parse_float_internal(const char *str_, size_t len, ql_float_t *result) {
    const uint8_t *str = reinterpret_cast<const uint8_t *>(str_);
    const uint8_t *top = str + len;

    parse_dec_in_t in = PARSE_DEC_IN_INTG;
    uint32_t dec_val = 0;
    int64_t exp_extra = 0;
    int64_t pending_zeros_intg = 0;
    int64_t pending_zeros_frac = 0;
    uint32_t exp_val = 0;
    bool exp_neg = false;
    bool any_digit = false;

    while (str < top) {
        uint8_t c = *str;
        if (c >= '0' && c <= '9') {
            unsigned dig = c - '0';
            ++str;
            if (in == PARSE_DEC_IN_EXP) {
                if (exp_val <= EXP_VAL_MAX) {
                    exp_val = exp_val * 10 + dig;
                }
                continue;
            }
            any_digit = true;
            if (dig == 0 || dec_val > DEC_VAL_MAX) {
                // Zeros wait until a non-zero digit shows whether they count;
                // digits beyond the mantissa's reach count as zeros.
                if (in == PARSE_DEC_IN_INTG) {
                    ++pending_zeros_intg;
                } else {
                    ++pending_zeros_frac;
                }
                continue;
            }
            for (; pending_zeros_intg > 0; --pending_zeros_intg) {
                if (dec_val > DEC_VAL_MAX) {
                    ++exp_extra;
                } else {
                    dec_val *= 10;
                }
            }
            for (; pending_zeros_frac > 0; --pending_zeros_frac) {
                if (dec_val <= DEC_VAL_MAX) {
                    dec_val *= 10;
                    --exp_extra;
                }
            }
            if (dec_val > DEC_VAL_MAX) {
                if (in == PARSE_DEC_IN_INTG) {
                    ++exp_extra;
                }
            } else {
                dec_val = dec_val * 10 + dig;
                if (in == PARSE_DEC_IN_FRAC) {
                    --exp_extra;
                }
            }
        } else if (c == '.' && in == PARSE_DEC_IN_INTG) {
            ++str;
            in = PARSE_DEC_IN_FRAC;
        } else if ((c | 0x20) == 'e' && in != PARSE_DEC_IN_EXP) {
            ++str;
            if (str < top && (*str == '+' || *str == '-')) {
                exp_neg = *str == '-';
                ++str;
            }
            // An exponent needs a digit («1e», «1e », «1ej» are no number).
            if (str == top || !unichar_isdigit(*str)) {
                return nullptr;
            }
            in = PARSE_DEC_IN_EXP;
        } else if (c == '_' && str > reinterpret_cast<const uint8_t *>(str_) && unichar_isdigit(str[-1]) &&
                   str + 1 < top && unichar_isdigit(str[1])) {
            // An underscore only ever stands between two digits.
            ++str;
        } else {
            break;
        }
    }

    if (!any_digit && str != reinterpret_cast<const uint8_t *>(str_)) {
        // Punctuation without a number («.», «e5», «_»).
        return nullptr;
    }

    int64_t exp = pending_zeros_intg + exp_extra + (exp_neg ? -(int64_t)exp_val : (int64_t)exp_val);
    if (exp > EXP_CLAMP) {
        exp = EXP_CLAMP;
    } else if (exp < -EXP_CLAMP) {
        exp = -EXP_CLAMP;
    }
    ql_float_t mantissa = (ql_float_t)(dec_val >> 16) * 65536.0f + (ql_float_t)(dec_val & 0xffff);
    *result = ql_decimal_exp(mantissa, (int)exp);
    return reinterpret_cast<const char *>(str);
}

ql_float_t ql_decimal_exp(ql_float_t value, int exp) {
    if (exp == 0 || value == 0) {
        return value;
    }
    // 10**exp = 2**exp * 5**exp; the power of two is exact.
    value = ldexpf(value, exp);
    if (exp >= -10 && exp < 0) {
        // Powers of five up to 5**10 are exact, so divide rather than
        // multiply by an inexact reciprocal.
        return value / powf(5.0f, (ql_float_t)-exp);
    }
    return value * powf(5.0f, (ql_float_t)exp);
}

static bool has_prefix_nocase(const uint8_t *str, const uint8_t *top, const char *word) {
    size_t n = strlen(word);
    if ((size_t)(top - str) < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((str[i] | 0x20) != (uint8_t)word[i]) {
            return false;
        }
    }
    return true;
}

ql_obj_t ql_parse_num_decimal(const char *str_, size_t len, bool allow_imag, bool force_complex, ql_lexer_t *lex) {
    const uint8_t *str = reinterpret_cast<const uint8_t *>(str_);
    const uint8_t *top = str + len;

    ql_float_t real = 0;
    bool have_real = false;
    for (;;) {
        ql_float_t value = 0;
        str = skip_space(str, top);
        bool neg = false;
        if (str < top && (*str == '+' || *str == '-')) {
            neg = *str == '-';
            ++str;
            if (have_real) {
                // «1 - 2j»: the sign of the imaginary part is an operator.
                str = skip_space(str, top);
            }
        }
        const uint8_t *value_start = str;

        if (has_prefix_nocase(str, top, "inf")) {
            value = INFINITY;
            str += has_prefix_nocase(str, top, "infinity") ? 8 : 3;
        } else if (has_prefix_nocase(str, top, "nan")) {
            // The default quiet NaN: sign clear, only the top fraction bit set.
            uint32_t bits = 0x7fc00000;
            memcpy(&value, &bits, sizeof(value));
            str += 3;
        } else {
            const char *end = ql_parse_float_internal(reinterpret_cast<const char *>(str), top - str, &value);
            if (end == nullptr) {
                break;
            }
            str = reinterpret_cast<const uint8_t *>(end);
        }

        bool is_imag = false;
        if (allow_imag && str < top && (*str | 0x20) == 'j') {
            if (str == value_start) {
                value = 1; // a bare «j»
            }
            ++str;
            is_imag = true;
        }
        if (neg) {
            value = -value;
        }
        if (str == value_start) {
            break;
        }

        str = skip_space(str, top);
        if (str == top) {
            if (have_real && !is_imag) {
                break;
            }
            if (is_imag) {
                return ql_obj_new_complex(real, value);
            }
            if (force_complex) {
                return ql_obj_new_complex(value, 0);
            }
            return ql_obj_new_float(value);
        }
        // Only a complex may go on: a real part, then an imaginary one.
        if (!force_complex || have_real || is_imag) {
            break;
        }
        real = value;
        have_real = true;
    }

    raise_exc(ql_obj_new_exception_msg(&ql_type_ValueError, QL_MSG(invalid_syntax_for_number)), lex);
}
