// String formatting: the % operator of str and bytes, and str.format with
// replacement fields whose format texts may nest further fields.
// Both write into one growable buffer through a print sink and leave the
// layout of numbers and padded text to the print routines.
#include <climits>
#include <cstring>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "py/unicode.h"

// Bools, small ints and long ints; not instances of int subclasses.
static bool arg_looks_integer(ql_obj_t arg) {
    return arg == ql_const_false || arg == ql_const_true || ql_obj_is_small_int(arg) ||
           ql_obj_is_type(arg, &ql_type_int);
}

// Decides the number route in format_value, and there also the defaults of right alignment and
// zero padding after the sign. A bool counts as a number.
static bool arg_looks_numeric(ql_obj_t arg) {
    return arg_looks_integer(arg) || ql_obj_is_float(arg);
}

// An instance of a class derived from int, float or str formats by its
// native value; anything else is taken as it is.  Only instances reach the
// helper.
__attribute__((noinline)) static ql_obj_t instance_native_value(ql_obj_t instance) {
    ql_obj_t native = ql_obj_instance_native(instance);
    // The null test must come first, since a class with no native value gives QL_OBJ_NULL. Native
    // values of other kinds, bytes for example, leave the instance itself to be formatted; the %s
    // case for bytes patterns unwraps those on its own.
    return native != QL_OBJ_NULL && (arg_looks_numeric(native) || ql_obj_is_exact_str(native)) ? native : instance;
}

QL_ALWAYSINLINE static ql_obj_t native_value(ql_obj_t arg) {
    return ql_obj_is_instance(arg) ? instance_native_value(arg) : arg;
}

// The byte length of the first max_chars characters of a str's text (all of
// it for a negative count), so that a precision never cuts a character.
static size_t text_prefix_len(const char *data, size_t len, int max_chars) {
    // A character takes at least one byte, so a limit that reaches the byte length can't cut
    // anything and the walk is skipped.
    if (max_chars < 0 || (size_t)max_chars >= len) {
        return len;
    }
    const uint8_t *p = (const uint8_t *)data;
    const uint8_t *top = p + len;
    // For a text of one two-byte character followed by "1" (3 bytes) and a limit of 1, p moves two
    // bytes and the result is 2.
    for (int n = 0; n < max_chars && p < top; n++) {
        p = utf8_next_char(p);
    }
    return p < top ? (size_t)(p - (const uint8_t *)data) : len;
}

// Prints a str's text in a field of width characters: the padding makes up
// the characters the text lacks, whatever its byte length.
static void print_text_field(const ql_print_t *print, const char *data, size_t len, unsigned int flags,
                             uint32_t fill, int width) {
    // Stays 0, meaning no padding, when no positive width was asked for or the text already fills
    // the field.
    int byte_width = 0;
    size_t chars = width > 0 ? utf8_charlen((const uint8_t *)data, len) : 0;
    if (width > 0 && (size_t)width > chars) {
        // ql_print_strn measures the field in bytes, so the width is restated in bytes. One
        // two-byte character in a field of 3 gives 2 + (3 - 1) = 4, which leaves two positions of
        // padding.
        size_t wide = len + ((size_t)width - chars);
        // The sum is made in size_t and capped, because the print routine takes an int and a plain
        // cast could turn negative.
        byte_width = wide > INT_MAX ? INT_MAX : (int)wide;
    }
    ql_print_strn(print, data, len, flags, fill, byte_width);
}

// Prints the code point of an int as UTF-8 in a padded field.
static void ql_print_char(const ql_print_t *print, ql_obj_t arg, unsigned int flags, uint32_t fill, int width) {
    // Read as unsigned, a negative int becomes a huge value, so the single upper bound test below
    // refuses it too.
    ql_uint_t c = (ql_uint_t)ql_obj_get_int(arg);
    if (c > 0x10ffff) {
        ql_raise_msg(&ql_type_OverflowError, QL_MSG(char_not_in_range));
    }
    // Four bytes hold the longest UTF-8 sequence for code points up to 0x10ffff. The buffer is
    // fixed, so the range check has to come before the character is added.
    char buf[4];
    vstr_t one;
    vstr_init_fixed_buf(&one, sizeof(buf), buf);
    vstr_add_char(&one, (uint32_t)c);
    print_text_field(print, one.buf, one.len, flags, fill, width);
}

// The text of a value printed in the given kind, in a new buffer.
static vstr_t print_to_vstr(ql_obj_t arg, ql_print_kind_t kind) {
    // The caller owns the returned buffer and must either clear it or hand it to a new object.
    vstr_t vstr;
    ql_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ql_obj_print_helper(&print, arg, kind);
    return vstr;
}

// --- the % operator -------------------------------------------------------------------

QL_NORETURN static void needs_more_arguments(void) {
    ql_raise_TypeError(QL_MSG(format_string_needs_more_arguments));
}

QL_NORETURN static void incomplete_format(void) {
    ql_raise_ValueError(QL_MSG(incomplete_format));
}

// The next positional argument of a % conversion.
static ql_obj_t next_arg(const ql_obj_t *args, size_t n_args, size_t *arg_i) {
    // Starred widths and precisions draw from this same counter as the values do, so a tuple is
    // used up strictly from left to right.
    if (*arg_i >= n_args) {
        needs_more_arguments();
    }
    return args[(*arg_i)++];
}

// Copies the pattern to the buffer and replaces each conversion as it is met. The mapping in dict
// is QL_OBJ_NULL unless the right operand is a dict, in which case args holds that same dict as
// the one positional value.
static ql_obj_t str_modulo_format(ql_obj_t pattern, size_t n_args, const ql_obj_t *args, ql_obj_t dict) {
    size_t pattern_len;
    const char *start = ql_obj_str_get_data_no_check(pattern, &pattern_len);
    const char *top = start + pattern_len;
    bool is_bytes = ql_obj_is_type(pattern, &ql_type_bytes);
    size_t arg_i = 0;
    vstr_t vstr;
    ql_print_t print;
    vstr_init_print(&vstr, 16, &print);

    // Each pass leaves str on the last byte it used, and the loop's increment steps past it. Plain
    // text can be copied byte by byte because '%' never occurs inside a multi-byte UTF-8 sequence.
    for (const char *str = start; str < top; ++str) {
        if (*str != '%') {
            vstr_add_byte(&vstr, (uint8_t)*str);
            continue;
        }
        // A '%' as the last byte, as in "50%", has no conversion to apply and raises ValueError.
        if (++str >= top) {
            incomplete_format();
        }
        if (*str == '%') {
            vstr_add_byte(&vstr, '%');
            continue;
        }

        ql_obj_t arg = QL_OBJ_NULL;
        if (*str == '(') {
            if (dict == QL_OBJ_NULL) {
                ql_raise_TypeError(QL_MSG(format_needs_a_dict));
            }
            // With n_args at 1, a later conversion without a key finds nothing left: "%(a)s %s"
            // with a dict raises the TypeError for too few arguments.
            arg_i = 1; // the mapping is the one positional value, now used
            const char *key = ++str;
            // The key ends at the first closing parenthesis, so a key can't contain one.
            while (str < top && *str != ')') {
                ++str;
            }
            if (str >= top) {
                ql_raise_ValueError(QL_MSG(incomplete_format_key));
            }
            arg = ql_obj_dict_get(dict, ql_obj_new_str_via_qstr(key, (size_t)(str - key)));
            ++str;
        }

        ql_print_spec_t spec;
        // Values the parser asks for are taken while it runs, before the converted value is
        // fetched below. "%*d" with (5, 42) therefore takes 5 as the width and then prints 42.
        str = ql_print_parse_spec(str, top, &spec,
                                  [&] { return (int)ql_obj_get_int(next_arg(args, n_args, &arg_i)); });
        unsigned int flags = spec.flags;
        char fill = spec.fill;
        bool alt = spec.alt;
        int width = spec.width;
        int prec = spec.prec;
        if (str >= top) {
            incomplete_format();
        }
        // A keyed conversion already has its value; only the others consume a positional one.
        if (arg == QL_OBJ_NULL) {
            arg = next_arg(args, n_args, &arg_i);
        }

        switch (*str) {
            case 'c':
                arg = native_value(arg);
                if (ql_obj_is_exact_str(arg)) {
                    size_t len;
                    const char *s = ql_obj_str_get_data_no_check(arg, &len);
                    if (len != 1) {
                        ql_raise_TypeError(QL_MSG(percent_c_needs_int_or_char));
                    }
                    // The text conversions pad with spaces whatever fill was parsed; the fill from
                    // the format is meant for the number conversions.
                    print_text_field(&print, s, len, flags, ' ', width);
                } else if (arg_looks_integer(arg)) {
                    ql_print_char(&print, arg, flags, ' ', width);
                } else {
                    ql_raise_TypeError(QL_MSG(percent_c_needs_int_or_char));
                }
                break;
            case 'd':
            case 'i':
            case 'u':
                // Small ints, the common case, need no unwrapping. A float, or an instance with a
                // native float value, is turned into an int first; the octal and hexadecimal cases
                // do no such conversion.
                if (!ql_obj_is_small_int(arg)) {
                    arg = native_value(arg);
                    if (ql_obj_is_float(arg)) {
                        arg = ql_obj_new_int_from_float(ql_obj_float_get(arg));
                    }
                }
                ql_print_ql_int(&print, arg, 10, 'a', (int)flags, fill, width, prec);
                break;
            case 'o':
                if (alt) {
                    // Octal needs a second flag beside the base prefix, here and in format_value,
                    // while hexadecimal sets the prefix flag alone.
                    flags |= PRINT_FLAG_BASE_PREFIX | PRINT_FLAG_OCTAL_LETTER;
                }
                ql_print_ql_int(&print, native_value(arg), 8, 'a', (int)flags, fill, width, prec);
                break;
            case 'x':
            case 'X':
                if (alt) {
                    flags |= PRINT_FLAG_BASE_PREFIX;
                }
                // The letter passed is the first digit above 9, which sets the case: 255 prints as
                // ff for 'x' and FF for 'X'.
                ql_print_ql_int(&print, native_value(arg), 16, *str == 'x' ? 'a' : 'A', (int)flags, fill, width,
                                prec);
                break;
            case 'r':
            case 's': {
                ql_print_kind_t kind = *str == 'r' ? PRINT_REPR : PRINT_STR;
                if (*str == 's' && is_bytes) {
                    // The bytes of a bytes value, or of an instance of a
                    // class derived from bytes, go in as they are.
                    ql_obj_t native = ql_obj_is_instance(arg) ? ql_obj_instance_native(arg) : arg;
                    // Raw printing keeps the quoted form out of the result: the bytes pattern "%s"
                    // with the value b"ab" inserts the two bytes ab.
                    if (native != QL_OBJ_NULL && ql_obj_is_type(native, &ql_type_bytes)) {
                        arg = native;
                        kind = PRINT_RAW;
                    }
                }
                // The whole value is printed to a side buffer first, because precision and padding
                // both depend on its finished length.
                vstr_t arg_vstr = print_to_vstr(arg, kind);
                if (is_bytes) {
                    // Bytes count as bytes.
                    size_t len = prec >= 0 && (size_t)prec < arg_vstr.len ? (size_t)prec : arg_vstr.len;
                    ql_print_strn(&print, arg_vstr.buf, len, flags, ' ', width);
                } else {
                    // Precision and width count characters here: "%5.2s" with "abc" keeps "ab" and
                    // adds three spaces.
                    print_text_field(&print, arg_vstr.buf, text_prefix_len(arg_vstr.buf, arg_vstr.len, prec), flags,
                                     ' ', width);
                }
                vstr_clear(&arg_vstr);
                break;
            }
            default:
                // The remaining valid conversions are the float letters. The error gives the
                // character, its code and its byte offset in the pattern, which is 3 for "ab%y".
                if (!ql_print_is_float_letter(*str)) {
                    ql_raise_ValueError_varg(QL_MSG(unsupported_format_character), (int)(uint8_t)*str,
                                             (unsigned)(uint8_t)*str, (int)(str - start));
                }
                ql_print_float(&print, ql_obj_get_float(arg), *str, flags, fill, width, prec);
        }
    }

    // Values left over are an error, as in "%d" with (1, 2), where arg_i ends at 1 and n_args is
    // 2. With a dict the check is skipped, so a pattern need not use the mapping at all.
    if (dict == QL_OBJ_NULL && arg_i != n_args) {
        ql_raise_TypeError(QL_MSG(format_string_didnt_convert_all_arguments));
    }
    // The result takes over the buffer, so it isn't cleared here.
    return ql_obj_new_str_type_from_vstr(is_bytes ? &ql_type_bytes : &ql_type_str, &vstr);
}

ql_obj_t ql_obj_str_modulo_format(ql_obj_t fmt, ql_obj_t rhs) {
    const ql_obj_type_t *type = ql_obj_get_type(rhs);
    // Testing the iter slot rather than the exact type also accepts other types that iterate as
    // tuples do. A list fails the test and is formatted as one value.
    if (QL_OBJ_TYPE_HAS_SLOT(type, iter) && QL_OBJ_TYPE_GET_SLOT(type, iter) == (const void *)ql_obj_tuple_getiter) {
        size_t n_args;
        ql_obj_t *args;
        ql_obj_tuple_get(rhs, &n_args, &args);
        return str_modulo_format(fmt, n_args, args, QL_OBJ_NULL);
    }
    // A dict serves both as the mapping for keyed conversions and as the single positional value,
    // so "%s" with a dict prints the dict itself.
    ql_obj_t dict = ql_obj_is_type(rhs, &ql_type_dict) ? rhs : QL_OBJ_NULL;
    return str_modulo_format(fmt, 1, &rhs, dict);
}

// --- str.format -----------------------------------------------------------------

QL_NORETURN static void unmatched(char brace) {
    ql_raise_ValueError_varg(QL_MSG(unmatched_in_format), (int)brace);
}

QL_NORETURN static void unknown_format_code(char type, ql_obj_t arg) {
    ql_raise_ValueError_varg(QL_MSG(unknown_format_code), (int)(uint8_t)type, (qstr)ql_obj_get_type(arg)->name);
}

// The value a replacement field names: a positional argument by number or
// automatic numbering, or a keyword argument by name.
static ql_obj_t field_value(const char *name, const char *name_top, int *arg_i, size_t n_args, const ql_obj_t *args,
                            ql_map_t *kwargs) {
    // A null name marks an empty field. The counter also records the numbering mode: positive is
    // the number of values taken automatically, -1 means explicit numbers were used, and 0 means
    // neither so far.
    if (name == nullptr) {
        if (*arg_i < 0) {
            ql_raise_ValueError(QL_MSG(cant_switch_manual_to_automatic));
        }
        // args[0] is the format text, so only n_args - 1 values exist; n_args must be at least 1
        // or the subtraction wraps round.
        if ((size_t)*arg_i >= n_args - 1) {
            ql_raise_IndexError_varg(QL_MSG(q_index_out_of_range), (qstr)QL_QSTR_tuple);
        }
        // Incrementing first skips the format text: a counter of 0 gives args[1] and becomes 1.
        return args[++*arg_i];
    }
    ql_obj_t value;
    if ('0' <= *name && *name <= '9') {
        if (*arg_i > 0) {
            ql_raise_ValueError(QL_MSG(cant_switch_automatic_to_manual));
        }
        int index = 0;
        name = ql_print_parse_uint(name, name_top, &index);
        // With two values n_args is 3, so indexes 0 and 1 pass and 2 raises IndexError.
        if ((ql_uint_t)index >= n_args - 1) {
            ql_raise_IndexError_varg(QL_MSG(q_index_out_of_range), (qstr)QL_QSTR_tuple);
        }
        value = args[index + 1];
        *arg_i = -1;
    } else {
        // Names leave the counter alone, so keyword fields mix with either numbering mode.
        const char *end = name;
        while (end < name_top && *end != '.' && *end != '[') {
            ++end;
        }
        ql_obj_t key = ql_obj_new_str_via_qstr(name, (size_t)(end - name));
        // A call without a keyword map fails just as a missing name does, with KeyError.
        ql_map_elem_t *elem = kwargs == nullptr ? nullptr : ql_map_lookup(kwargs, key, QL_MAP_LOOKUP);
        if (elem == nullptr) {
            ql_raise_type_arg(&ql_type_KeyError, key);
        }
        value = elem->value;
        name = end;
    }
    // Anything after the number or name, such as ".x" or "[0]", ends here. The value is looked up
    // first, so a missing argument is reported before this error.
    if (name < name_top) {
        ql_raise_msg(&ql_type_NotImplementedError, QL_MSG(attributes_not_supported));
    }
    return value;
}

static bool is_align(char c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Prints one value by its expanded format text [spec, spec_top); errors name
// the type of the value as given, `named`.
static void format_value(const ql_print_t *print, ql_obj_t arg, ql_obj_t named, const char *spec,
                         const char *spec_top) {
    // Lies outside the Unicode range, so it can't equal a fill given in the format text. It lets
    // the '0' prefix below tell an explicit fill from none.
    constexpr uint32_t kNoFill = UINT32_MAX;
    uint32_t fill = kNoFill;
    char align = '\0';
    int width = -1;
    int precision = -1;
    char type = '\0';
    unsigned int flags = 0;

    // An alignment first is taken as such; otherwise a fill is any one
    // character before an alignment, a whole UTF-8 sequence of the format
    // text.
    const char *s = spec;
    if (s < spec_top) {
        const char *after = (const char *)utf8_next_char((const uint8_t *)s);
        // In "<<5" the first character is already the alignment, so the second is left unparsed
        // and ends as an invalid specifier.
        if (is_align(*s)) {
            align = *s++;
        } else if (after < spec_top && is_align(*after)) {
            // "*^7" gives fill '*', alignment '^' and then width 7.
            fill = utf8_get_char((const uint8_t *)s);
            s = after;
            align = *s++;
        }
    }
    // A '-' is accepted and sets no flag, as it asks for the default of showing only minus signs.
    if (s < spec_top && (*s == '+' || *s == '-' || *s == ' ')) {
        if (*s == '+') {
            flags |= PRINT_FLAG_PLUS_SIGN;
        } else if (*s == ' ') {
            flags |= PRINT_FLAG_SPACE_SIGN;
        }
        ++s;
    }
    if (s < spec_top && *s == '#') {
        flags |= PRINT_FLAG_BASE_PREFIX;
        ++s;
    }
    // The zero isn't consumed, as it reads harmlessly as the first digit of the width. "05" prints
    // -3 as -0003, because '=' puts the zeros after the sign. An explicit alignment or fill is
    // kept, and text stays left-aligned.
    if (s < spec_top && *s == '0') {
        if (align == '\0' && arg_looks_numeric(arg)) {
            align = '=';
        }
        if (fill == kNoFill) {
            fill = '0';
        }
    }
    s = ql_print_parse_uint(s, spec_top, &width);
    if (s < spec_top && (*s == ',' || *s == '_')) {
        // The separator character itself is stored in the upper flag bits, so the one flags
        // argument carries it to the print routines.
        flags |= (unsigned int)(uint8_t)*s << PRINT_FLAG_GROUP_SHIFT;
        ++s;
    }
    if (s < spec_top && *s == '.') {
        s = ql_print_parse_uint(s + 1, spec_top, &precision);
    }
    // The test for a zero byte is needed because strchr also finds the terminator of its string
    // and would accept NUL as a type.
    if (s < spec_top && *s != '\0' && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        type = *s++;
    }
    // Parts are accepted in one fixed order only, so whatever remains, such as the "x" in "5dx",
    // is an error.
    if (s < spec_top) {
        ql_raise_ValueError(QL_MSG(invalid_format_specifier));
    }

    if (align == '\0') {
        align = arg_looks_numeric(arg) ? '>' : '<';
    }
    if (fill == kNoFill) {
        fill = ' ';
    }
    if (flags & (PRINT_FLAG_PLUS_SIGN | PRINT_FLAG_SPACE_SIGN)) {
        if (type == 's') {
            ql_raise_ValueError(QL_MSG(sign_not_allowed_in_string_format));
        }
        if (type == 'c') {
            ql_raise_ValueError(QL_MSG(sign_not_allowed_with_c));
        }
    }
    // '>' sets no flag, since right alignment is what the print routines do without one.
    if (align == '<') {
        flags |= PRINT_FLAG_LEFT_ALIGN;
    } else if (align == '=') {
        flags |= PRINT_FLAG_SIGN_FIRST;
    } else if (align == '^') {
        flags |= PRINT_FLAG_CENTRE;
    }

    if (arg_looks_integer(arg)) {
        switch (type) {
            case 'b':
                ql_print_ql_int(print, arg, 2, 'a', (int)flags, fill, width, 0);
                return;
            case 'c':
                ql_print_char(print, arg, flags, fill, width);
                return;
            case '\0':
            case 'n':
            case 'd':
                ql_print_ql_int(print, arg, 10, 'a', (int)flags, fill, width, 0);
                return;
            case 'o':
                if (flags & PRINT_FLAG_BASE_PREFIX) {
                    flags |= PRINT_FLAG_OCTAL_LETTER;
                }
                ql_print_ql_int(print, arg, 8, 'a', (int)flags, fill, width, 0);
                return;
            case 'x':
            case 'X':
                ql_print_ql_int(print, arg, 16, type == 'x' ? 'a' : 'A', (int)flags, fill, width, 0);
                return;
            default:
                // Float letters and '%' leave the switch with an integer value, so 3 with ".2f"
                // prints as 3.00; 's' raises instead.
                if (type != '%' && !ql_print_is_float_letter(type)) {
                    unknown_format_code(type, named);
                }
                break; // printed as a float
        }
    }

    if (arg_looks_numeric(arg)) {
        if (type == '\0' || type == 'n') {
            type = 'g';
        }
        if (type == '%') {
            // The value is scaled by 100 and printed in 'f' form with the percent flag: 0.25 with
            // ".1%" gives 25.0%.
            ql_print_float(print, ql_obj_get_float(arg) * (ql_float_t)100.0, 'f', flags | PRINT_FLAG_PERCENT,
                           fill, width, precision);
        } else if (ql_print_is_float_letter(type)) {
            ql_print_float(print, ql_obj_get_float(arg), type, flags, fill, width, precision);
        } else {
            unknown_format_code(type, named);
        }
        return;
    }

    // Only an explicit '=' gets here, as the defaults above give it to numbers alone.
    if (align == '=') {
        ql_raise_ValueError(QL_MSG(eq_alignment_not_allowed_in_string));
    }
    if (type != '\0' && type != 's') {
        unknown_format_code(type, named);
    }
    size_t len;
    // A value that is neither str nor bytes, such as a list with the format text "5", raises
    // TypeError here.
    const char *data = ql_obj_str_get_data(arg, &len);
    // The text is cut before it is padded: "abcdef" with "5.3" becomes "abc" and two spaces.
    print_text_field(print, data, text_prefix_len(data, len, precision), flags, fill, width);
}

// Calls itself for format texts that contain fields, and the caller must clear or hand over the
// buffer it returns. Sharing arg_i makes automatic numbering run on through nested fields.
vstr_t ql_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args, const ql_obj_t *args,
                                ql_map_t *kwargs) {
    vstr_t vstr;
    ql_print_t print;
    vstr_init_print(&vstr, 16, &print);

    for (; str < top; ++str) {
        if (*str == '}') {
            if (++str < top && *str == '}') {
                vstr_add_byte(&vstr, '}');
                continue;
            }
            unmatched('}');
        }
        if (*str != '{') {
            vstr_add_byte(&vstr, (uint8_t)*str);
            continue;
        }
        if (++str < top && *str == '{') {
            vstr_add_byte(&vstr, '{');
            continue;
        }

        // A replacement field: {[name][!conversion][:format]}
        const char *name = nullptr;
        const char *name_top = nullptr;
        if (str < top && *str != '}' && *str != '!' && *str != ':') {
            name = str;
            while (str < top && *str != '}' && *str != '!' && *str != ':') {
                ++str;
            }
            name_top = str;
        }
        // Catches both a lone '{' at the end and a name that runs to the end of the text.
        if (str >= top) {
            unmatched('{');
        }
        char conversion = '\0';
        if (*str == '!') {
            if (++str >= top || (*str != 'r' && *str != 's')) {
                ql_raise_ValueError(QL_MSG(bad_conversion_specifier));
            }
            conversion = *str++;
            if (str >= top) {
                unmatched('{');
            }
        }
        const char *spec = nullptr;
        const char *spec_top = nullptr;
        if (*str == ':') {
            if (++str >= top) {
                unmatched('{');
            }
            // "{:}" leaves spec null and so behaves exactly like "{}".
            if (*str != '}') {
                spec = str;
                // Counting braces finds the one that closes this field: in "{:{}}" the inner pair
                // raises depth to 2 and back to 1, and the format text is "{}".
                for (int depth = 1; str < top; ++str) {
                    if (*str == '{') {
                        ++depth;
                    } else if (*str == '}' && --depth == 0) {
                        break;
                    }
                }
                if (str >= top) {
                    unmatched('{');
                }
                spec_top = str;
            }
        }
        if (*str != '}') {
            ql_raise_ValueError(QL_MSG(expected_colon_after_format_specifier));
        }

        // The value is taken before any nested field. "{:{}}" with 7 and 5 formats 7 with the
        // width 5.
        ql_obj_t arg = field_value(name, name_top, arg_i, n_args, args, kwargs);
        // With a conversion, or with no format text, the value becomes a str first and is then
        // laid out as text, so "{!r:>5}" pads the printed form.
        if (conversion != '\0' || spec == nullptr) {
            vstr_t arg_vstr = print_to_vstr(arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            arg = ql_obj_new_str_from_utf8_vstr(&arg_vstr);
        }
        if (spec == nullptr) {
            format_value(&print, arg, arg, "", "");
            continue;
        }
        // The format text after the colon may hold fields of its own, which
        // take arguments like top-level fields.
        ql_cstack_check();
        vstr_t spec_vstr = ql_obj_str_format_helper(spec, spec_top, arg_i, n_args, args, kwargs);
        // The native value is formatted, while the original is passed along so that errors name
        // its own class.
        format_value(&print, native_value(arg), arg, spec_vstr.buf, spec_vstr.buf + spec_vstr.len);
        // format_value reads the expanded text in place, so the buffer may be released only after
        // it returns.
        vstr_clear(&spec_vstr);
    }
    return vstr;
}

ql_obj_t ql_obj_str_format(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    size_t len;
    const char *str = ql_obj_str_get_data_no_check(args[0], &len);
    // Numbering starts afresh for each call, with no mode chosen yet.
    int arg_i = 0;
    vstr_t vstr = ql_obj_str_format_helper(str, str + len, &arg_i, n_args, args, kwargs);
    return ql_obj_new_str_type_from_vstr(ql_obj_get_type(args[0]), &vstr);
}
