// Print sinks and formatted output.
#pragma once
#include <cstdarg>
#include "py/obj.h"

#define PRINT_FLAG_LEFT_ALIGN (0x001)
#define PRINT_FLAG_PLUS_SIGN (0x002)
#define PRINT_FLAG_SPACE_SIGN (0x004)
#define PRINT_FLAG_BASE_PREFIX (0x008)
#define PRINT_FLAG_SIGN_FIRST (0x010)
#define PRINT_FLAG_CENTRE (0x020)
#define PRINT_FLAG_PERCENT (0x040)
#define PRINT_FLAG_OCTAL_LETTER (0x080)
#define PRINT_FLAG_FLOAT_REPR (0x100)
#define PRINT_FLAG_GROUP_SHIFT (9)

typedef void (*ql_print_strn_t)(void *data, const char *str, size_t len);

struct ql_print_t {
    void *data;
    ql_print_strn_t print_strn;
};

// A sink for JSON output: separators between items and between key and value.
struct ql_print_ext_t {
    ql_print_t base;
    const char *item_separator;
    const char *key_separator;
};

struct compressed_string;
typedef const compressed_string *ql_rom_error_text_t;

extern const ql_print_t ql_plat_print;
extern const ql_print_t ql_sys_stdout_print;

int ql_print_str(const ql_print_t *print, const char *str);
// The fill of a field is one character, a code point written as UTF-8;
// the width counts bytes of the text and characters of the padding.
int ql_print_strn(const ql_print_t *print, const char *str, size_t len, unsigned int flags, uint32_t fill,
                  int width);
int ql_print_ql_int(const ql_print_t *print, ql_obj_t x, unsigned int base, int base_char, int flags, uint32_t fill,
                    int width, int prec);
int ql_print_float(const ql_print_t *print, ql_float_t f, char fmt, unsigned int flags, uint32_t fill, int width,
                   int prec);
// The flags, width and precision of one printf-style directive.
struct ql_print_spec_t {
    unsigned int flags = 0; // PRINT_FLAG_ bits of "-", "+", " " and "0"
    char fill = ' ';        // '0' with the "0" flag
    bool alt = false;       // the "#" flag
    int width = 0;
    int prec = -1;          // -1 when there is none
};

// True for the conversion letters that print a float: e, E, f, F, g and G.
inline bool ql_print_is_float_letter(char c) {
    char lower = (char)(c | 0x20);
    return lower == 'e' || lower == 'f' || lower == 'g';
}

// Reads the run of decimal digits at str (before top) into *num and answers
// the position after it; without a digit, *num is left alone.  A value too
// large for a machine integer saturates at INT_MAX, so that a huge field
// number is out of range instead of wrapping to a small one.
const char *ql_print_parse_uint(const char *str, const char *top, int *num);

// Reads the flags, the width and the precision after "." of the directive
// at str (after its "%"), up to top; a "*" width or precision takes its value
// from star(). Answers where the conversion letter stands (top when the
// text ends first).
template <typename Star>
const char *ql_print_parse_spec(const char *str, const char *top, ql_print_spec_t *spec, Star star) {
    for (; str < top; ++str) {
        if (*str == '-') {
            spec->flags |= PRINT_FLAG_LEFT_ALIGN;
        } else if (*str == '+') {
            spec->flags |= PRINT_FLAG_PLUS_SIGN;
        } else if (*str == ' ') {
            spec->flags |= PRINT_FLAG_SPACE_SIGN;
        } else if (*str == '#') {
            spec->alt = true;
        } else if (*str == '0') {
            spec->flags |= PRINT_FLAG_SIGN_FIRST;
            spec->fill = '0';
        } else {
            break;
        }
    }
    if (str < top && *str == '*') {
        spec->width = star();
        ++str;
    } else {
        str = ql_print_parse_uint(str, top, &spec->width);
    }
    if (str < top && *str == '.') {
        spec->prec = 0;
        if (++str < top && *str == '*') {
            spec->prec = star();
            ++str;
        } else {
            str = ql_print_parse_uint(str, top, &spec->prec);
        }
    }
    return str;
}

int ql_printf(const ql_print_t *print, const char *fmt, ...);
int ql_vprintf(const ql_print_t *print, const char *fmt, va_list args);
int ql_cprintf(const ql_print_t *print, ql_rom_error_text_t compressed_fmt, ...);
int ql_vcprintf(const ql_print_t *print, ql_rom_error_text_t compressed_fmt, va_list args);
