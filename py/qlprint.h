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
int ql_print_strn(const ql_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width);
int ql_print_ql_int(const ql_print_t *print, ql_obj_t x, unsigned int base, int base_char, int flags, char fill,
                    int width, int prec);
int ql_print_float(const ql_print_t *print, ql_float_t f, char fmt, unsigned int flags, char fill, int width,
                   int prec);
int ql_printf(const ql_print_t *print, const char *fmt, ...);
int ql_vprintf(const ql_print_t *print, const char *fmt, va_list args);
int ql_cprintf(const ql_print_t *print, ql_rom_error_text_t compressed_fmt, ...);
int ql_vcprintf(const ql_print_t *print, ql_rom_error_text_t compressed_fmt, va_list args);
