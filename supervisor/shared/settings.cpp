// The settings file's reader: a small subset of TOML, scanned byte by byte
// from the start of /settings.toml at every lookup.
#include "supervisor/shared/settings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/nlr.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/objstr.h"
#include "py/qlprint.h"
#include "py/translate.h"

namespace {

constexpr size_t kIntBuffer = 16;
constexpr size_t kFloatBuffer = 48;
constexpr size_t kObjBuffer = 32;
// The least heap and frame stack an interpreter starts in.
constexpr double kLeastHeapSize = 4096;
constexpr double kLeastPystackSize = 1024;

// The value being collected.  A fixed buffer keeps counting once full
// without storing, so the caller can tell that the value did not fit.
struct collector_t {
    vstr_t *vstr;
    size_t len;
};

void collect_byte(collector_t *out, uint8_t byte) {
    vstr_t *v = out->vstr;
    if (!v->fixed_buf) {
        vstr_add_byte(v, byte);
    } else if (out->len < v->alloc) {
        v->buf[out->len] = (char)byte;
        v->len = out->len + 1;
    }
    out->len++;
}

void collect_char(collector_t *out, uint32_t chr) {
    uint8_t utf8[4];
    size_t n;
    if (chr < 0x80) {
        utf8[0] = (uint8_t)chr;
        n = 1;
    } else if (chr < 0x800) {
        utf8[0] = (uint8_t)(0xC0 | (chr >> 6));
        utf8[1] = (uint8_t)(0x80 | (chr & 0x3F));
        n = 2;
    } else if (chr < 0x10000) {
        utf8[0] = (uint8_t)(0xE0 | (chr >> 12));
        utf8[1] = (uint8_t)(0x80 | ((chr >> 6) & 0x3F));
        utf8[2] = (uint8_t)(0x80 | (chr & 0x3F));
        n = 3;
    } else {
        utf8[0] = (uint8_t)(0xF0 | (chr >> 18));
        utf8[1] = (uint8_t)(0x80 | ((chr >> 12) & 0x3F));
        utf8[2] = (uint8_t)(0x80 | ((chr >> 6) & 0x3F));
        utf8[3] = (uint8_t)(0x80 | (chr & 0x3F));
        n = 4;
    }
    vstr_t *v = out->vstr;
    // A fixed buffer takes a character whole or not at all.
    if (v->fixed_buf && out->len + n >= v->alloc) {
        out->len += n;
        return;
    }
    for (size_t i = 0; i < n; i++) {
        collect_byte(out, utf8[i]);
    }
}

// The scan over the open file.  `c` is the current byte; 0 stands for the
// end of the file (a NUL byte in the file ends it too).
struct scan_t {
    int c;
};

void advance(scan_t *s) {
    if (s->c == 0) {
        return;
    }
    int byte = settings_file_read_byte();
    s->c = byte <= 0 ? 0 : byte;
}

bool is_space(int c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

bool is_blank(int c) {
    return c == ' ' || c == '\t';
}

void skip_line(scan_t *s) {
    while (s->c != '\n' && s->c != 0) {
        advance(s);
    }
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Single-character escapes of quoted strings.
struct escape_t {
    char letter;
    char byte;
};
const escape_t escapes[] = {
    {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'v', '\v'},
};

// After the opening quote: the string up to the closing one, then only
// blanks and a comment may follow on the line.
settings_err_t scan_quoted(scan_t *s, collector_t *out) {
    for (;;) {
        advance(s);
        int c = s->c;
        if (c == '"') {
            break;
        }
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c != '\\') {
            collect_byte(out, (uint8_t)c);
            continue;
        }
        advance(s);
        c = s->c;
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == 'u' || c == 'U') {
            int digits = c == 'u' ? 4 : 8;
            uint32_t code_point = 0;
            for (int i = 0; i < digits; i++) {
                advance(s);
                int d = hex_value(s->c);
                if (d < 0) {
                    return SETTINGS_ERR_BAD_VALUE;
                }
                code_point = code_point * 16 + (uint32_t)d;
            }
            if (code_point > 0x10FFFF) {
                return SETTINGS_ERR_UNICODE;
            }
            collect_char(out, code_point);
            continue;
        }
        char byte = (char)c;
        for (const escape_t &e : escapes) {
            if (e.letter == c) {
                byte = e.byte;
                break;
            }
        }
        collect_byte(out, (uint8_t)byte);
    }
    advance(s);
    while (is_space(s->c) && s->c != '\n') {
        advance(s);
    }
    if (s->c != '\n' && s->c != 0 && s->c != '#') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

// A bare value: up to the line's end or a comment, trailing blanks removed.
settings_err_t scan_bare(scan_t *s, collector_t *out) {
    size_t kept = out->len;  // length without the trailing blanks seen so far
    while (s->c != '\n' && s->c != 0 && s->c != '#') {
        collect_byte(out, (uint8_t)s->c);
        if (s->c != ' ' && s->c != '\t' && s->c != '\r') {
            kept = out->len;
        }
        advance(s);
    }
    out->len = kept;
    if (out->vstr->len > kept) {
        out->vstr->len = kept;
    }
    return SETTINGS_OK;
}

// A file saved with a UTF-8 byte-order mark starts with EF BB BF: the mark
// is passed over, so the first key is read.  A line that starts with only
// part of it holds no key (keys are ASCII) and is skipped.
void skip_byte_order_mark(scan_t *s) {
    static const uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
    for (uint8_t byte : kMark) {
        if (s->c != byte) {
            if (byte != kMark[0]) {
                skip_line(s);
            }
            return;
        }
        advance(s);
    }
}

// Finds the first top-level line that assigns `key` and reads its value.
settings_err_t scan_for_key(const char *key, collector_t *out, bool *quoted) {
    scan_t s = {1};
    advance(&s);
    skip_byte_order_mark(&s);
    for (;;) {
        while (is_space(s.c)) {
            advance(&s);
        }
        if (s.c == '[' || s.c == 0) {
            return SETTINGS_ERR_NOT_FOUND;
        }
        const char *k = key;
        while (*k != '\0' && s.c == (uint8_t)*k) {
            advance(&s);
            k++;
        }
        if (*k != '\0') {
            skip_line(&s);
            continue;
        }
        while (is_blank(s.c)) {
            advance(&s);
        }
        if (s.c != '=') {
            skip_line(&s);
            continue;
        }
        advance(&s);
        while (is_blank(s.c)) {
            advance(&s);
        }
        if (s.c == '\n' || s.c == '\r' || s.c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        *quoted = s.c == '"';
        return *quoted ? scan_quoted(&s, out) : scan_bare(&s, out);
    }
}

settings_err_t lookup(const char *key, collector_t *out, bool *quoted) {
    if (!settings_file_open()) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = scan_for_key(key, out, quoted);
    settings_file_close();
    return result;
}

// A value into a fixed buffer, NUL-terminated.
settings_err_t get_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, len, buf);
    collector_t out = {&vstr, 0};
    settings_err_t result = lookup(key, &out, quoted);
    if (result == SETTINGS_OK) {
        if (out.len + 1 > len) {
            return SETTINGS_ERR_LENGTH;
        }
        buf[out.len] = '\0';
    }
    return result;
}

void print_warning(const char *key, settings_err_t result) {
    ql_rom_error_text_t reason;
    switch (result) {
        case SETTINGS_ERR_UNICODE:
            reason = QL_MSG(settings_invalid_unicode);
            break;
        case SETTINGS_ERR_BAD_VALUE:
            reason = QL_MSG(settings_invalid_format);
            break;
        case SETTINGS_ERR_LENGTH:
            reason = QL_MSG(settings_internal_error);
            break;
        default:
            return;
    }
    ql_cprintf(&ql_plat_print, QL_MSG(settings_error_retrieving), key);
    ql_printf(&ql_plat_print, "%S\n", reason);
}

// An unquoted value of a typed getter, into a stack buffer.
settings_err_t get_unquoted(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t result = get_terminated(key, buf, len, &quoted);
    if (result == SETTINGS_OK && quoted) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return result;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

// Integer text: sign, base prefix, digits with underscores after the first,
// trailing white space.  Answers whether the syntax holds; *fits tells
// whether the value fits 32 signed bits (then it is in *value).
bool scan_int(const char *p, int32_t *value, bool *fits) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    int base = 10;
    if (p[0] == '0') {
        char prefix = (char)(p[1] | 0x20);
        if (prefix == 'o' || prefix == 'x' || prefix == 'b') {
            base = prefix == 'o' ? 8 : prefix == 'x' ? 16 : 2;
            p += 2;
        } else if (p[1] >= '0' && p[1] <= '9') {
            return false;
        }
    }
    uint32_t magnitude = 0;
    bool any_digit = false;
    *fits = true;
    for (;; p++) {
        if (*p == '_' && any_digit) {
            continue;
        }
        int d = digit_value(*p);
        if (d >= base) {
            break;
        }
        if (magnitude > (UINT32_MAX - (uint32_t)d) / (uint32_t)base) {
            *fits = false;
        }
        magnitude = magnitude * (uint32_t)base + (uint32_t)d;
        any_digit = true;
    }
    if (!any_digit) {
        return false;
    }
    while (is_space((uint8_t)*p)) {
        p++;
    }
    if (*p != '\0') {
        return false;
    }
    if (magnitude > (negative ? 2147483648u : 2147483647u)) {
        *fits = false;
    }
    if (*fits) {
        *value = negative ? (int32_t)(0u - magnitude) : (int32_t)magnitude;
    }
    return true;
}

// An integer beyond 32 bits as a long integer; false when the interpreter's
// parser refuses the text (underscores where Python allows none).
bool parse_long_int(const char *text, ql_obj_t *value) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        *value = ql_parse_num_integer(text, strlen(text), 0, nullptr);
        nlr_pop();
        return true;
    }
    return false;
}

settings_err_t parse_bool(const char *text, bool *value) {
    if (strcmp(text, "true") == 0) {
        *value = true;
        return SETTINGS_OK;
    }
    if (strcmp(text, "false") == 0) {
        *value = false;
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with single underscores between them, copied without the
// underscores; the count of digits.
size_t copy_digits(const char **p, char **out) {
    size_t digits = 0;
    while (is_digit(**p) || (**p == '_' && digits > 0 && is_digit((*p)[1]))) {
        if (**p != '_') {
            *(*out)++ = **p;
            digits++;
        }
        (*p)++;
    }
    return digits;
}

// Decimal float text (digits, an optional fraction and exponent, underscores
// between digits) into `plain` without its underscores; false when it is no
// such text.
bool float_text(const char *p, char *plain) {
    size_t mantissa_digits = copy_digits(&p, &plain);
    if (*p == '.') {
        *plain++ = *p++;
        mantissa_digits += copy_digits(&p, &plain);
    }
    if (mantissa_digits == 0) {
        return false;
    }
    if (*p == 'e' || *p == 'E') {
        *plain++ = *p++;
        if (*p == '+' || *p == '-') {
            *plain++ = *p++;
        }
        if (copy_digits(&p, &plain) == 0) {
            return false;
        }
    }
    *plain = '\0';
    return *p == '\0';
}

// Float text into a float or, for a bound's check, a double.
template <typename T>
settings_err_t parse_real(const char *p, T *value) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    T result;
    char plain[kFloatBuffer];
    if (strcmp(p, "inf") == 0) {
        result = INFINITY;
    } else if (strcmp(p, "nan") == 0) {
        result = NAN;
    } else if (float_text(p, plain)) {
        if constexpr (sizeof(T) == sizeof(double)) {
            result = strtod(plain, nullptr);
        } else {
            result = strtof(plain, nullptr);
        }
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = negative ? -result : result;
    return SETTINGS_OK;
}

settings_err_t parse_float(const char *p, ql_float_t *value) {
    return parse_real(p, value);
}

// The numeric settings and the values the board can run with.  A value
// outside is refused with one warning naming the key: the getter then
// answers `fallback` when it is a number, else an error, and the caller
// keeps its default.  Sizes below the least leave the interpreter no room
// to start (larger ones the port heap cannot give fall back to the default
// where they are allocated); a port outside 1..65535 is none.
struct numeric_setting_t {
    const char *key;
    double least;
    double most;
    double fallback;
    const char *instead;
};
const numeric_setting_t numeric_settings[] = {
    {"BRASSWICK_HEAP_START_SIZE", kLeastHeapSize, INT32_MAX, NAN, "the default size is used"},
    {"BRASSWICK_PYSTACK_SIZE", kLeastPystackSize, INT32_MAX, NAN, "the default size is used"},
    {"BRASSWICK_SAFE_MODE_DELAY", 0, 4294967296.0, NAN, "the default of 1 second is used"},
    // The largest scale depends on the display: the console lowers it there.
    {"BRASSWICK_TERMINAL_SCALE", 1, INT32_MAX, NAN, "the console's own scale is used"},
    {"BRASSWICK_WEB_API_PORT", 1, 65535, 0, "no web service"},
    {"BRASSWICK_WEB_VNC_PORT", 0, 65535, 0, "no display stream port"},
};

bool has_bounds(const char *key) {
    for (const numeric_setting_t &row : numeric_settings) {
        if (strcmp(row.key, key) == 0) {
            return true;
        }
    }
    return false;
}

// Applies the key's bounds to a value read: true when it is used as it is
// or was replaced by the key's fallback.
template <typename T>
bool within_bounds(const char *key, T *value) {
    for (const numeric_setting_t &row : numeric_settings) {
        if (strcmp(row.key, key) != 0) {
            continue;
        }
        double v = (double)*value;
        if (v >= row.least && v <= row.most) {
            return true;
        }
        char least[24], most[24];
        snprintf(least, sizeof(least), "%.10g", row.least);
        snprintf(most, sizeof(most), "%.10g", row.most);
        ql_cprintf(&ql_plat_print, QL_MSG(settings_out_of_range), key, least, most, row.instead);
        if (std::isnan(row.fallback)) {
            return false;
        }
        *value = (T)row.fallback;
        return true;
    }
    return true;
}

} // namespace

settings_err_t settings_get_vstr(const char *key, vstr_t *value, bool *quoted) {
    collector_t out = {value, value->len};
    bool was_quoted = false;
    settings_err_t result = lookup(key, &out, &was_quoted);
    if (quoted != nullptr) {
        *quoted = was_quoted;
    }
    return result;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *value) {
    return settings_get_vstr(key, value, nullptr);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    return get_terminated(key, buf, len, quoted);
}

settings_err_t settings_get_str(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t result = get_terminated(key, buf, len, &quoted);
    if (result == SETTINGS_OK && !quoted) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    print_warning(key, result);
    return result;
}

// A typed getter: the unquoted value text, parsed, with the warning for any error.
template <size_t N, typename T>
static settings_err_t get_parsed(const char *key, T *value, settings_err_t (*parse)(const char *, T *)) {
    char buf[N];
    settings_err_t result = get_unquoted(key, buf, sizeof(buf));
    if (result == SETTINGS_OK) {
        result = parse(buf, value);
    }
    print_warning(key, result);
    return result;
}

void settings_warn_bad_value(const char *key) {
    print_warning(key, SETTINGS_ERR_BAD_VALUE);
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    char buf[kIntBuffer];
    settings_err_t result = get_unquoted(key, buf, sizeof(buf));
    int32_t read = *value;
    bool fits = true;
    if (result == SETTINGS_OK && !scan_int(buf, &read, &fits)) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    if (result == SETTINGS_OK && !fits && has_bounds(key)) {
        // Past 32 bits is past the key's bounds too: refused as a value
        // just past them is.
        double beyond = buf[0] == '-' ? -INFINITY : INFINITY;
        if (!within_bounds(key, &beyond)) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        *value = (int32_t)beyond;
        return SETTINGS_OK;
    }
    if (result == SETTINGS_OK && !fits) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    print_warning(key, result);
    if (result == SETTINGS_OK && !within_bounds(key, &read)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (result == SETTINGS_OK) {
        *value = read;
    }
    return result;
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    return get_parsed<kIntBuffer>(key, value, parse_bool);
}

settings_err_t settings_get_float(const char *key, ql_float_t *value) {
    // The bounds hold for the value as written: in single precision
    // 4294967297 is the bound 4294967296 itself.
    double read = *value;
    settings_err_t result = get_parsed<kFloatBuffer>(key, &read, parse_real<double>);
    if (result == SETTINGS_OK && !within_bounds(key, &read)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = (ql_float_t)read;
    return result;
}

// Each typed attempt is a lookup of its own, as the typed getters make them,
// but without their warnings.
settings_err_t settings_get_obj(const char *key, ql_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, kObjBuffer);
    bool quoted;
    settings_err_t result = settings_get_vstr(key, &vstr, &quoted);
    if (result != SETTINGS_OK) {
        vstr_clear(&vstr);
        return result;
    }
    if (quoted) {
        *value = ql_obj_new_str(vstr.buf, vstr.len);
        vstr_clear(&vstr);
        return SETTINGS_OK;
    }
    vstr_clear(&vstr);
    char buf[kFloatBuffer];
    if (get_unquoted(key, buf, kIntBuffer) == SETTINGS_OK) {
        bool b;
        if (parse_bool(buf, &b) == SETTINGS_OK) {
            *value = ql_obj_new_bool(b);
            return SETTINGS_OK;
        }
        int32_t i;
        bool fits;
        if (scan_int(buf, &i, &fits) && (fits || parse_long_int(buf, value))) {
            if (fits) {
                *value = ql_obj_new_int(i);
            }
            return SETTINGS_OK;
        }
    }
    if (get_unquoted(key, buf, kFloatBuffer) == SETTINGS_OK) {
        ql_float_t f;
        if (parse_float(buf, &f) == SETTINGS_OK) {
            *value = ql_obj_new_float(f);
            return SETTINGS_OK;
        }
    }
    return SETTINGS_ERR_BAD_VALUE;
}
