// Single-precision float to decimal text in the 'e', 'f' and 'g' styles.
//
// The digits come from scaling the value by a power of ten into a 32-bit
// mantissa.  Single precision cannot scale exactly, so every candidate text
// is read back with the number parser and, when it does not give the value
// again, the last digits are searched for the closest text.  The value a
// float handle keeps has its two lowest bits dropped, so two floats that
// agree once those bits are cleared count as the same value.
#include "py/formatfloat.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "py/parsenum.h"

// Style flags; FMT_LOWER is the bit that makes a letter lower case.
#define FMT_MODE_E (1)
#define FMT_MODE_G (2)
#define FMT_MODE_F (4)
#define FMT_LOWER (0x20)

// No point among the digits (the text already has one).
#define DEC_NONE (255)

// The decimal exponent estimate: log10(2), in single precision.
static const ql_float_t FLOAT_LOG10_2 = 0.30103f;
static const ql_float_t FLOAT_MAX = 3.4028235e38f;

static uint32_t float_bits(ql_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// The value with the two bits a float handle drops cleared.
static ql_float_t float_kept(ql_float_t f) {
    uint32_t bits = float_bits(f) & ~3u;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

static uint32_t pow10_u32(int n) {
    uint32_t p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

static char *prepend_zeros(char *s, int n) {
    while (n-- > 0) {
        *s++ = '0';
    }
    return s;
}

int ql_format_mantissa(uint32_t mantissa, uint32_t mantissa_cap, char *buf, char *s, int num_digits,
                       int max_exp_zeros, int trailing_zeros, int dec, int e, int fmt_flags) {
    // Rounding carried into a new leading digit.
    if (mantissa != 0 && mantissa >= mantissa_cap) {
        if (fmt_flags & FMT_MODE_F) {
            ++num_digits;
            ++dec;
        } else {
            mantissa /= 10;
            ++e;
        }
    }

    bool has_point = dec >= DEC_NONE;
    if ((fmt_flags & FMT_MODE_G) && e != 0) {
        if (e > 0 && e < max_exp_zeros) {
            // Written out in full.
            dec += e;
            e = 0;
            if (dec >= num_digits) {
                trailing_zeros = dec - num_digits + 1;
            }
        } else if (e >= -4 && e < 0) {
            int e0 = e;
            while (e < 0 && mantissa % 10 == 0 && num_digits > 1) {
                mantissa /= 10;
                --num_digits;
                ++e;
            }
            *s++ = '0';
            *s++ = '.';
            s = prepend_zeros(s, -e0 - 1);
            dec = DEC_NONE;
            has_point = true;
            e = 0;
        }
    }

    // The digits, most significant first, with room for the point after
    // digit `dec`.
    bool point_in_digits = dec + 1 < num_digits;
    char *d = s + num_digits + (point_in_digits ? 1 : 0);
    char *end = d;
    for (int i = num_digits - 1; i >= 0; --i) {
        if (point_in_digits && i == dec) {
            *--d = '.';
        }
        *--d = (char)('0' + mantissa % 10);
        mantissa /= 10;
    }
    s = end;
    has_point = has_point || point_in_digits;

    for (int pos = num_digits; trailing_zeros > 0; --trailing_zeros, ++pos) {
        if (pos == dec + 1) {
            *s++ = '.';
            has_point = true;
        }
        *s++ = '0';
    }

    if ((fmt_flags & FMT_MODE_G) && has_point) {
        while (s[-1] == '0') {
            --s;
        }
        if (s[-1] == '.') {
            --s;
        }
    }

    if ((e != 0 || (fmt_flags & FMT_MODE_E)) && !(fmt_flags & FMT_MODE_F)) {
        *s++ = (char)('E' | (fmt_flags & FMT_LOWER));
        if (e < 0) {
            *s++ = '-';
            e = -e;
        } else {
            *s++ = '+';
        }
        if (e > 99) {
            *s++ = (char)('0' + e / 100);
        }
        *s++ = (char)('0' + (e / 10) % 10);
        *s++ = (char)('0' + e % 10);
    }
    *s = '\0';
    return (int)(s - buf);
}

int ql_format_float(ql_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    assert(buf_size >= QL_FLOAT_FORMAT_MIN_BUF_SIZE && "buf_size >= MIN_BUF_SIZE");

    if (std::signbit(f) && !std::isnan(f)) {
        sign = '-';
        f = -f;
    }
    int sign_len = 0;
    if (sign) {
        *buf++ = sign;
        --buf_size;
        sign_len = 1;
    }

    int fmt_flags = fmt & FMT_LOWER;
    switch (fmt | FMT_LOWER) {
        case 'f':
            fmt_flags |= FMT_MODE_F;
            break;
        case 'g':
            fmt_flags |= FMT_MODE_G;
            break;
        default:
            fmt_flags |= FMT_MODE_E;
            break;
    }

    if (std::isnan(f) || f > FLOAT_MAX) {
        const char *word = std::isnan(f) ? "NAN" : "INF";
        for (int i = 0; i < 3; ++i) {
            buf[i] = (char)(word[i] | (fmt_flags & FMT_LOWER));
        }
        buf[3] = '\0';
        return sign_len + 3;
    }

    int max_digits = (int)buf_size - 3;
    int max_exp_zeros;
    if (prec < 0) {
        prec = 6;
        max_exp_zeros = max_digits < 6 ? max_digits : 6;
    } else if (prec == QL_FLOAT_REPR_PREC) {
        prec = 9;
        max_exp_zeros = 16;
    } else {
        max_exp_zeros = prec < max_digits ? prec : max_digits;
    }

    // The decimal exponent: 10**e <= f < 10**(e + 1).
    int e = 0;
    if (f != 0) {
        bool big = f >= 1.0f;
        int bin_exp = (int)((float_bits(f) >> 23) & 0xff) - 127;
        e = (int)((ql_float_t)bin_exp * FLOAT_LOG10_2);
        ql_float_t p = ql_decimal_exp(1.0f, e + big);
        while ((f >= p) == big) {
            e += big ? 1 : -1;
            p = ql_decimal_exp(1.0f, e + big);
        }
    }

    // A fixed-style text too long for the buffer becomes the general style.
    if ((fmt_flags & FMT_MODE_F) && e > 0 && (int)buf_size < e + prec + 2) {
        fmt_flags = (fmt_flags & FMT_LOWER) | FMT_MODE_G;
        ++prec;
    }

    int lead_zeros = 0;
    int overhead;
    if (fmt_flags & FMT_MODE_F) {
        if (prec < (int)buf_size - 2) {
            max_digits = prec;
        }
        if (e >= 0) {
            prec = e + max_digits + 1;
        } else if (max_digits < 3 || e >= -2) {
            prec = max_digits + 1;
        } else {
            lead_zeros = (max_digits < -e ? max_digits : -e) - 2;
            prec = max_digits - lead_zeros;
        }
        overhead = 3;
    } else {
        if (fmt_flags & FMT_MODE_E) {
            ++prec;
        } else if (prec == 0) {
            prec = 1;
        }
        overhead = 7;
    }
    // A mantissa holds at most 9 digits; further positions are zeros.
    int extra_zeros = 0;
    if (prec >= 10) {
        extra_zeros = prec - 9;
        prec = 9;
    }
    if (extra_zeros > (int)buf_size - prec - overhead) {
        extra_zeros = (int)buf_size - prec - overhead;
    }

    int num_digits = prec < 6 ? prec : 6;
    int dec_base = num_digits - e - 1;
    ql_float_t f_kept = float_kept(f);
    uint32_t best_mantissa = 0;
    ql_float_t best_diff = 0;

    for (;;) {
        int trailing_zeros = extra_zeros + prec - num_digits;
        char *s = buf;
        int dec;
        int scale;
        if (f == 0) {
            dec = 0;
            scale = 0;
        } else if (!(fmt_flags & FMT_MODE_F)) {
            dec = 0;
            scale = dec_base;
        } else if (e >= 0) {
            dec = e;
            scale = dec_base;
        } else if (lead_zeros > 0) {
            *s++ = '0';
            *s++ = '.';
            s = prepend_zeros(s, lead_zeros);
            dec = DEC_NONE;
            scale = lead_zeros + num_digits;
        } else {
            dec = 0;
            scale = num_digits - 1;
        }
        uint32_t mantissa_cap = pow10_u32(num_digits);

        // Scale to at most about 7 digits, which single precision holds,
        // and append the remaining ones as zeros.
        uint32_t factor = 1;
        if (num_digits > 6 && scale >= 2) {
            if (num_digits == 7 || scale == 2) {
                scale -= 1;
                factor = 10;
            } else {
                scale -= 2;
                factor = 100;
            }
        }
        uint32_t mantissa = (uint32_t)(ql_decimal_exp(f, scale) + 0.5f) * factor;

        int reprlen = ql_format_mantissa(mantissa, mantissa_cap, buf, s, num_digits, max_exp_zeros,
                                         trailing_zeros, dec, e, fmt_flags);
        assert(reprlen + 1 <= (int)buf_size);

        ql_float_t read_back = 0;
        ql_parse_float_internal(buf, (size_t)reprlen, &read_back);
        ql_float_t diff = float_kept(read_back) - f_kept;
        if (diff == 0) {
            return sign_len + reprlen;
        }

        // Search the last digits for a text that reads back equal, keeping
        // the closest one seen.
        uint32_t err_range = num_digits > 6 ? 1u << (3 * num_digits - 18) : 1;
        best_mantissa = mantissa;
        best_diff = diff;
        bool left = false;
        for (int round = 0; round < 12; ++round) {
            if (diff < 0) {
                mantissa += err_range;
            } else {
                assert(mantissa >= err_range);
                mantissa -= err_range;
            }
            reprlen = ql_format_mantissa(mantissa, mantissa_cap, buf, s, num_digits, max_exp_zeros,
                                         trailing_zeros, dec, e, fmt_flags);
            assert(reprlen + 1 <= (int)buf_size);
            ql_parse_float_internal(buf, (size_t)reprlen, &read_back);
            diff = float_kept(read_back) - f_kept;
            if (diff == 0) {
                return sign_len + reprlen;
            }
            if (std::fabs(diff) < std::fabs(best_diff) ||
                (std::fabs(diff) == std::fabs(best_diff) && mantissa % 10 == 0)) {
                best_mantissa = mantissa;
                best_diff = diff;
            }
            if (err_range == 1) {
                left = true;
                break;
            }
            err_range /= 2;
        }
        if (!left) {
            return sign_len + reprlen;
        }

        ++dec_base;
        if (num_digits < prec) {
            ++num_digits;
            continue;
        }
        if (best_mantissa != mantissa) {
            reprlen = ql_format_mantissa(best_mantissa, mantissa_cap, buf, s, num_digits, max_exp_zeros,
                                         trailing_zeros, dec, e, fmt_flags);
        }
        return sign_len + reprlen;
    }
}
