// Print sinks: the padded field writer, integer and float fields, and a small
// printf with the directives the system's messages use.
#include "py/loopcheck.h"
#include "py/qlprint.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "py/formatfloat.h"
#include "py/misc.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/translate.h"

// Its length less the terminator becomes pad_size, so adding or removing spaces here changes the
// longest run one sink call gets and nothing else.
static const char pad_spaces[] = "                ";
// 16 zeros, then the period-5 pattern for "_" grouping (from offset 12,
// "0000_") and the period-4 pattern for "," grouping (from offset 17, "000,").
static const char pad_common[] = "0000000000000000_000,00";

static void plat_print_strn(void *env, const char *str, size_t len) {
    (void)env;
    ql_hal_stdout_tx_strn_cooked(str, len);
}

// The sink carries no state of its own: data is null and the print function ignores it, so callers
// may share this one constant.
const ql_print_t ql_plat_print = {nullptr, plat_print_strn};

// Hands the text to the sink in one call and answers its length in bytes. An empty string does not
// reach the sink.
int ql_print_str(const ql_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// A field as wide as a program may ask (a format's width, up to the heap's
// size) grows its text a run at a time: Ctrl-C stops it.  Narrow fields,
// as the board's own messages print, take no turn, so that their printing
// never raises.
static void pad_turn(int pad, int run) {
    // pad is the whole padding in characters, both sides together, not what is left of it. A field
    // that qualifies therefore takes a turn before each run, down to the last short one. The turn
    // may raise, and by then the earlier runs have already gone to the sink.
    if (pad >= (1 << 16)) {
        ql_loop_turn_bytes((size_t)run * 64);
    }
}

// Chooses a run of padding text for the fill, splits the padding between left and right by the
// alignment flags, then writes left padding, text and right padding. Text at least as long as the
// width goes out uncut. The answer counts bytes, so a fill character of three bytes adds three for
// each position.
int ql_print_strn(const ql_print_t *print, const char *str, size_t len, unsigned int flags, uint32_t fill,
                  int width) {
    char fill_run[64];
    int unit = 1; // bytes of one padding character
    int left_pad = 0;
    int right_pad = 0;
    // Zero or negative when the text fills the field by itself; the padding loops below then do
    // not run.
    int pad = width - (int)len;
    int pad_size;
    int total_chars_printed = 0;
    const char *pad_chars;
    // The top bits of flags hold the separator character itself, zero when digits are not grouped.
    char grouping = (char)(flags >> PRINT_FLAG_GROUP_SHIFT);

    if (fill == ' ') {
        pad_chars = pad_spaces;
        pad_size = sizeof(pad_spaces) - 1;
    } else if (fill == '0' && !grouping) {
        pad_chars = pad_common;
        pad_size = 16;
    } else if (fill == '0') {
        // Continue the separators of the digits into the padding: one falls
        // on every position whose distance from the field's right end is a
        // multiple of the period, and the field never starts with one.
        int period = grouping == '_' ? 5 : 4;
        pad_chars = pad_common + (grouping == '_' ? 12 : 17);
        // With "," a width of 8 would put a separator first, so the field grows to 9: "1,234" gets
        // a padding of 4, which starts at offset 19, "0,00", and gives "0,001,234". A width of 10
        // starts at offset 18, "00,0", and five characters of padding give "00,001,234". The table
        // runs on past one period because a run may start up to period - 2 characters into it.
        if (width % period == 0) {
            width++;
            pad++;
        }
        pad_chars += period - 1 - (width % period);
        pad_size = period;
    } else if (fill < 0x80) {
        // A run of the fill byte, written a run at a time: a wide field
        // (a width the program chose, up to the heap's size) costs its
        // length in bytes copied, not a call per byte.
        memset(fill_run, (int)fill, sizeof(fill_run));
        pad_chars = fill_run;
        pad_size = (int)sizeof(fill_run);
    } else {
        // The same with the UTF-8 bytes of a wider character.
        vstr_t one;
        vstr_init_fixed_buf(&one, sizeof(fill_run), fill_run);
        vstr_add_char(&one, fill);
        // From here pad_size counts characters while the sink wants bytes, hence the p * unit in
        // the loops. A three-byte character gives 64 / 3 = 21 whole copies a run, so no run ends
        // inside a character.
        unit = (int)one.len;
        pad_size = (int)sizeof(fill_run) / unit;
        for (int i = 1; i < pad_size; i++) {
            memcpy(fill_run + i * unit, fill_run, (size_t)unit);
        }
        pad_chars = fill_run;
    }

    if (flags & PRINT_FLAG_CENTRE) {
        // An odd padding puts the extra character on the right: 5 splits into 2 and 3.
        left_pad = pad / 2;
        right_pad = pad - left_pad;
    } else if (flags & PRINT_FLAG_LEFT_ALIGN) {
        right_pad = pad;
    } else {
        left_pad = pad;
    }

    if (left_pad > 0) {
        while (left_pad > 0) {
            int p = left_pad < pad_size ? left_pad : pad_size;
            pad_turn(pad, p * unit);
            print->print_strn(print->data, pad_chars, (size_t)(p * unit));
            total_chars_printed += p * unit;
            left_pad -= p;
        }
    }
    if (len) {
        print->print_strn(print->data, str, len);
        total_chars_printed += (int)len;
    }
    if (right_pad > 0) {
        while (right_pad > 0) {
            int p = right_pad < pad_size ? right_pad : pad_size;
            pad_turn(pad, p * unit);
            print->print_strn(print->data, pad_chars, (size_t)(p * unit));
            total_chars_printed += p * unit;
            right_pad -= p;
        }
    }
    return total_chars_printed;
}

// Prints an unsigned machine integer for ql_vprintf: digits from the least
// significant end into a 16-byte buffer, the sign attached or written first.
static int print_int_digits(const ql_print_t *print, uint64_t x, bool negative, int base, int base_char,
                            int flags, uint32_t fill, int width) {
    char sign = 0;
    if (negative) {
        sign = '-';
    } else if (flags & PRINT_FLAG_PLUS_SIGN) {
        sign = '+';
    } else if (flags & PRINT_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // The longest text is a 64-bit value in base 10: 20 digits, a sign and the terminator, 22
    // bytes in all.
    char buf[24];
    char *b = buf + sizeof(buf);
    *--b = '\0';
    if (x == 0) {
        *--b = '0';
    } else {
        do {
            int c = (int)(x % base);
            x /= base;
            if (c >= 10) {
                // base_char is the letter for ten, so it also selects the case: with 'a', a digit
                // of 12 becomes 'c'.
                c += base_char - 10;
            } else {
                c += '0';
            }
            *--b = (char)c;
        } while (b > buf && x != 0);
    }
    int len = 0;
    // Decides on which side of the padding the sign falls. For -5 in a width of 4 filled with '0',
    // writing the sign first and shrinking the width gives "-005"; with the sign attached to the
    // digits, the padding goes before it and gives "00-5".
    if (flags & PRINT_FLAG_SIGN_FIRST) {
        if (sign) {
            len += ql_print_strn(print, &sign, 1, flags, fill, 1);
            width--;
        }
    } else if (sign) {
        *--b = sign;
    }
    len += ql_print_strn(print, b, strlen(b), flags, fill, width);
    return len;
}

// Prints an int object in three stages: build the sign and base prefix, have the digits formatted,
// then lay out the parts. The layout has three forms: digits padded to a precision, sign and
// prefix ahead of the padding, or one text with everything attached. The answer is the number of
// bytes written.
int ql_print_ql_int(const ql_print_t *print, ql_obj_t x, unsigned int base, int base_char, int flags, uint32_t fill,
                    int width, int prec) {
    assert((base == 2 || base == 8 || base == 10 || base == 16) &&
           "base == 2 || base == 8 || base == 10 || base == 16");
    // Other objects are converted first, so the sign test and the digit formatting below meet only
    // small ints and int objects.
    if (!ql_obj_is_small_int(x) && !ql_obj_is_type(x, &ql_type_int)) {
        x = ql_obj_new_int(ql_obj_get_int(x));
    }
    // With zeros filling from the left, precision and width ask for the same thing, so the larger
    // becomes the width: width 5 and precision 8 give width 8. Clearing prec keeps the precision
    // layout below from running as well.
    if ((flags & (PRINT_FLAG_LEFT_ALIGN | PRINT_FLAG_CENTRE)) == 0 && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    // Exactly large enough for the longest case: a sign, '0', the base letter and the terminator.
    char prefix_buf[4];
    char *prefix = prefix_buf;
    // Only a plus or a space is put here. The minus of a negative value arrives with the formatted
    // digits and is taken off them further down when the sign has to stand alone.
    if (ql_obj_int_sign(x) >= 0) {
        if (flags & PRINT_FLAG_PLUS_SIGN) {
            *prefix++ = '+';
        } else if (flags & PRINT_FLAG_SPACE_SIGN) {
            *prefix++ = ' ';
        }
    }
    if (flags & PRINT_FLAG_BASE_PREFIX) {
        if (base == 2) {
            *prefix++ = '0';
            *prefix++ = (char)(base_char + 1);
        } else if (base == 8) {
            *prefix++ = '0';
            if (flags & PRINT_FLAG_OCTAL_LETTER) {
                *prefix++ = (char)(base_char + 14);
            }
        } else if (base == 16) {
            *prefix++ = '0';
            *prefix++ = (char)(base_char + 23);
        }
    }
    *prefix = '\0';
    int prefix_len = (int)(prefix - prefix_buf);
    prefix = prefix_buf;

    char comma = (char)(flags >> PRINT_FLAG_GROUP_SHIFT);
    // Zeros added for the precision must come between the sign and the digits, so sign and prefix
    // have to be written apart. A precision of 1 or less asks for no added zeros.
    if (prec > 1) {
        flags |= PRINT_FLAG_SIGN_FIRST;
    }
    char sign = 0;
    if (flags & PRINT_FLAG_SIGN_FIRST) {
        // Sign and prefix go before the padding: the digits come alone.
        if (prefix_len > 0 && (prefix_buf[0] == '+' || prefix_buf[0] == ' ')) {
            sign = prefix_buf[0];
            prefix++;
            prefix_len--;
        }
    }

    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    // May replace buf with a larger heap block when the digits do not fit the stack buffer, which
    // is why the end of the function compares the two. The prefix is passed only when it is to be
    // attached to the digits.
    char *str = ql_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base,
                                     (flags & PRINT_FLAG_SIGN_FIRST) ? "" : prefix, (char)base_char, comma);
    if (flags & PRINT_FLAG_SIGN_FIRST) {
        if (*str == '-') {
            sign = *str++;
            fmt_size--;
        }
    } else {
        // The prefix is already part of str, so its length is cleared to keep it from being
        // counted or written twice.
        prefix_len = 0;
        prefix = prefix_buf + sizeof(prefix_buf) - 1;
    }

    int len = 0;
    if (prec > 1) {
        // Digits zero-padded to the precision; spaces fill the rest of the width.
        int digits = (int)fmt_size > prec ? (int)fmt_size : prec;
        int field = digits + (sign ? 1 : 0) + prefix_len;
        int spaces = width > field ? width - field : 0;
        bool left = (flags & PRINT_FLAG_LEFT_ALIGN) != 0;
        if (spaces && !left) {
            len += ql_print_strn(print, "", 0, 0, ' ', spaces);
        }
        // The alignment has been used for the spaces. Left in flags, it would put the precision's
        // zeros after the digits.
        flags &= ~PRINT_FLAG_LEFT_ALIGN;
        if (sign) {
            len += ql_print_strn(print, &sign, 1, 0, 0, 1);
        }
        if (prefix_len) {
            len += ql_print_strn(print, prefix, prefix_len, 0, 0, 0);
        }
        len += ql_print_strn(print, str, fmt_size, flags, '0', prec);
        if (spaces && left) {
            len += ql_print_strn(print, "", 0, 0, ' ', spaces);
        }
    } else if (flags & PRINT_FLAG_SIGN_FIRST) {
        if (sign) {
            len += ql_print_strn(print, &sign, 1, flags, fill, 1);
            width--;
        }
        if (prefix_len) {
            // A width of 1 can't exceed the prefix, so it gets no padding; its length then comes
            // off the width of the digits. 255 in base 16 with "0x", fill '0' and width 8 leaves 6
            // for the digits and gives "0x0000ff".
            len += ql_print_strn(print, prefix, prefix_len, flags, fill, 1);
            width -= prefix_len;
        }
        len += ql_print_strn(print, str, fmt_size, flags, fill, width);
    } else {
        len += ql_print_strn(print, str, fmt_size, flags, fill, width);
    }
    // Released only after the last print, since str may point into this block.
    if (buf != stack_buf) {
        m_del(buf);
    }
    return len;
}

// Formats the number into a local buffer, adds the suffixes the flags ask for, and pads the result
// as one text or, with the sign written first, as sign and remainder.
int ql_print_float(const ql_print_t *print, ql_float_t f, char fmt, unsigned int flags, uint32_t fill, int width,
                   int prec) {
    char buf[36];
    char sign = '\0';
    if (flags & PRINT_FLAG_PLUS_SIGN) {
        sign = '+';
    } else if (flags & PRINT_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    // The three bytes held back are for the ".0" and the '%' that may be appended below.
    int len = ql_format_float(f, buf, sizeof(buf) - 3, fmt, prec, sign);
    char *s = buf;
    // Makes a whole number read as a float: "1" becomes "1.0". An exponent already marks one, and
    // the 'n' test leaves "inf" and "nan" alone.
    if ((flags & PRINT_FLAG_FLOAT_REPR) && !memchr(buf, '.', len) && !memchr(buf, 'e', len) &&
        !memchr(buf, 'n', len)) {
        buf[len++] = '.';
        buf[len++] = '0';
        buf[len] = '\0';
    }
    if (flags & PRINT_FLAG_PERCENT) {
        buf[len++] = '%';
        buf[len] = '\0';
    }
    int printed = 0;
    // The sign characters '+', '-' and ' ' all sort below '0', while digits and the letters of
    // "inf" and "nan" do not. With fill '0' and width 7, -1.5 is written as "-" and then "0001.5".
    if ((flags & PRINT_FLAG_SIGN_FIRST) && *s && *s < '0') {
        printed += ql_print_strn(print, s, 1, 0, 0, 1);
        s++;
        len--;
        width--;
    }
    printed += ql_print_strn(print, s, len, flags, fill, width);
    return printed;
}

// Reads decimal digits up to top and answers the position after them. Without a digit *num keeps
// its value, so the caller must set its default beforehand.
const char *ql_print_parse_uint(const char *str, const char *top, int *num) {
    if (str < top && '0' <= *str && *str <= '9') {
        int value = 0;
        do {
            int digit = *str - '0';
            // Stops at INT_MAX instead of overflowing: 214748364 followed by 7 still fits exactly,
            // followed by 8 it does not. Once there the value stays there, and the remaining
            // digits are still consumed.
            value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
            ++str;
        } while (str < top && '0' <= *str && *str <= '9');
        *num = value;
    }
    return str;
}

int ql_printf(const ql_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = ql_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

// Alternates between copying literal text up to the next '%' and printing one directive. The
// arguments are taken strictly in the order of the format, each with the type its letter names, so
// a mismatch also misplaces the arguments after it. The answer counts bytes.
int ql_vprintf(const ql_print_t *print, const char *fmt, va_list args) {
    const char *top = fmt + strlen(fmt);
    int chrs = 0;
    for (;;) {
        {
            const char *f = fmt;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            if (f > fmt) {
                print->print_strn(print->data, fmt, f - fmt);
                chrs += (int)(f - fmt);
                fmt = f;
            }
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt; // the '%'
        // A format that ends inside a directive ends the output there, without an error; the same
        // test follows the flags and the "l" below.
        if (*fmt == '\0') {
            break;
        }
        if (*fmt == '%') {
            print->print_strn(print->data, fmt, 1);
            ++chrs;
            ++fmt;
            continue;
        }

        // A "*" takes an int argument; a negative one counts as 0.
        ql_print_spec_t spec;
        // The callback takes the "*" arguments from the same list while the directive is parsed,
        // so they must stand before the value being printed.
        fmt = ql_print_parse_spec(fmt, top, &spec, [&] {
            int value = va_arg(args, int);
            return value < 0 ? 0 : value;
        });
        int flags = (int)spec.flags;
        char fill = spec.fill;
        int width = spec.width;
        int prec = spec.prec;
        // "l" takes a host long: sizes of the 64-bit process may pass 32 bits.
        bool long_arg = *fmt == 'l';
        if (long_arg) {
            ++fmt;
        }
        if (*fmt == '\0') {
            break;
        }

        switch (*fmt) {
            case '%':
                // Flags and width are ignored for a literal percent sign.
                print->print_strn(print->data, fmt, 1);
                ++chrs;
                break;
            case 'b':
                if (va_arg(args, int)) {
                    chrs += ql_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += ql_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char str = (char)va_arg(args, int);
                chrs += ql_print_strn(print, &str, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr qst = va_arg(args, qstr);
                size_t len;
                const char *str = (const char *)qstr_data(qst, &len);
                // A negative prec means that none was given. Otherwise it limits the text in
                // bytes, not in characters.
                if (prec >= 0 && (size_t)prec < len) {
                    len = prec;
                }
                chrs += ql_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'S': {
                ql_rom_error_text_t arg = va_arg(args, ql_rom_error_text_t);
                size_t len_with_nul = decompress_length(arg);
                // The text is unpacked on the machine stack, so the stack used grows with the
                // message. The length includes the terminator, which is taken off again before
                // printing.
                char str[len_with_nul];
                decompress(arg, str);
                size_t len = len_with_nul - 1;
                if (prec >= 0 && (size_t)prec < len) {
                    len = prec;
                }
                chrs += ql_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 's': {
                const char *str = va_arg(args, const char *);
                size_t len;
                if (str == nullptr) {
                    str = "(null)";
                    len = prec == 0 ? 0 : 6;
                } else {
                    // The length is measured before the precision cuts it, so the string must be
                    // zero-terminated even when a precision is given.
                    len = strlen(str);
                    if (prec >= 0 && (size_t)prec < len) {
                        len = prec;
                    }
                }
                chrs += ql_print_strn(print, str, len, flags, fill, width);
                break;
            }
            case 'd': {
                int64_t val = long_arg ? va_arg(args, long) : va_arg(args, int);
                bool neg = val < 0;
                // Negating in unsigned arithmetic also holds for the most negative 64-bit value,
                // whose magnitude no int64_t can represent.
                uint64_t mag = neg ? (uint64_t)0 - (uint64_t)val : (uint64_t)val;
                chrs += print_int_digits(print, mag, neg, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                chrs += print_int_digits(print, long_arg ? va_arg(args, unsigned long) : va_arg(args, unsigned int),
                                         false, 10, 'a',
                                         flags & ~(PRINT_FLAG_PLUS_SIGN | PRINT_FLAG_SPACE_SIGN), fill, width);
                break;
            case 'x':
            case 'X':
                chrs += print_int_digits(print, long_arg ? va_arg(args, unsigned long) : va_arg(args, unsigned int),
                                         false, 16, *fmt - ('x' - 'a'),
                                         flags & ~(PRINT_FLAG_PLUS_SIGN | PRINT_FLAG_SPACE_SIGN), fill, width);
                break;
            case 'p':
            case 'P': {
                // Pointers are printed as their full host address.
                uintptr_t p = (uintptr_t)va_arg(args, void *);
                chrs += ql_print_strn(print, "0x", 2, flags, fill, width);
                char buf[24];
                char *b = buf + sizeof(buf);
                *--b = '\0';
                int base_char = *fmt == 'p' ? 'a' : 'A';
                do {
                    int c = (int)(p % 16);
                    p /= 16;
                    *--b = (char)(c >= 10 ? c - 10 + base_char : c + '0');
                } while (p != 0);
                chrs += ql_print_strn(print, b, strlen(b), flags, fill, width);
                break;
            }
            default:
                if (ql_print_is_float_letter(*fmt)) {
                    // A float passed through "..." arrives as a double, so it is read as one and
                    // narrowed back to the board's float.
                    ql_float_t f = (ql_float_t)va_arg(args, double);
                    chrs += ql_print_float(print, f, *fmt, flags, fill, width, prec);
                } else {
                    assert(!"unsupported printf directive");
                }
                break;
        }
        ++fmt;
    }
    return chrs;
}

int ql_cprintf(const ql_print_t *print, ql_rom_error_text_t compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int ret = ql_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}

// Unpacks the format onto the machine stack, terminator included, because ql_vprintf finds its end
// with strlen. The copy lives only for this call.
int ql_vcprintf(const ql_print_t *print, ql_rom_error_text_t compressed_fmt, va_list args) {
    char fmt[decompress_length(compressed_fmt)];
    decompress(compressed_fmt, fmt);
    return ql_vprintf(print, fmt, args);
}
