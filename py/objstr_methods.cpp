// The methods of str, bytes and bytearray: one set of functions over the
// text of any of the three types, and the one method table whose windows
// are the types' locals dicts.  Character tests and case conversions are
// ASCII only and work byte by byte; results of the receiver's kind are made
// with the receiver's own type.
#include <algorithm>
#include <cstring>

#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/loopcheck.h"
#include "py/loopsort.h"
#include "py/runtime.h"
#include "py/translate.h"

static const char whitespace[] = " \t\n\r\v\f";

// Whether a start argument that the clamp put at the receiver's end lies
// past it (the argument was already checked to be an integer).
static bool start_past_end(const ql_obj_type_t *type, const uint8_t *data, size_t len, ql_obj_t start_in) {
    ql_int_t i = ql_obj_get_index_int(type, start_in);
    if (i <= 0) {
        return false;
    }
    return (size_t)i > (type == &ql_type_str ? utf8_charlen(data, len) : len);
}

// The range [*start, *end) that optional start and end arguments (args[2]
// and args[3], None meaning absent) select, clamped; for str by code point.
// False when the start lies past the receiver's end: no range begins there,
// so a search finds not even the empty string in it.
static bool arg_range(const ql_obj_type_t *type, const uint8_t *data, size_t len, size_t n_args, const ql_obj_t *args,
                      const uint8_t **start, const uint8_t **end) {
    *start = data;
    *end = data + len;
    if (n_args >= 3 && args[2] != ql_const_none) {
        *start = str_index_to_ptr(type, data, len, args[2], true);
        if (*start == data + len && start_past_end(type, data, len, args[2])) {
            return false;
        }
    }
    if (n_args >= 4 && args[3] != ql_const_none) {
        *end = str_index_to_ptr(type, data, len, args[3], true);
    }
    return true;
}

// --- searching ---------------------------------------------------------------------

// find, rfind, index and rindex: the position of the needle from the start
// of the receiver (characters for str, bytes otherwise), or -1 / ValueError.
static ql_obj_t str_finder(size_t n_args, const ql_obj_t *args, int direction, bool is_index) {
    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    size_t haystack_len;
    const uint8_t *haystack = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &haystack_len);

    uint8_t needle_byte;
    const uint8_t *needle;
    size_t needle_len;
    ql_int_t needle_int;
    if (self_type != &ql_type_str && ql_obj_get_int_maybe(args[1], &needle_int)) {
        if ((ql_uint_t)needle_int > 255) {
            ql_raise_ValueError(QL_MSG(bytes_value_out_of_range));
        }
        needle_byte = (uint8_t)needle_int;
        needle = &needle_byte;
        needle_len = 1;
    } else {
        str_check_arg_type(self_type, args[1]);
        needle = (const uint8_t *)ql_obj_str_get_data_no_check(args[1], &needle_len);
    }

    const uint8_t *start, *end;
    const bool in_range = arg_range(self_type, haystack, haystack_len, n_args, args, &start, &end);
    const uint8_t *found = nullptr;
    if (in_range && end >= start) {
        found = find_subbytes(start, (size_t)(end - start), needle, needle_len, direction);
    }
    if (found == nullptr) {
        if (is_index) {
            ql_raise_ValueError(QL_MSG(substring_not_found));
        }
        return QL_OBJ_NEW_SMALL_INT(-1);
    }
    if (self_type == &ql_type_str) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)utf8_ptr_to_index(haystack, found));
    }
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)(found - haystack));
}

static ql_obj_t str_find(size_t n_args, const ql_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}

static ql_obj_t str_rfind(size_t n_args, const ql_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}

static ql_obj_t str_index(size_t n_args, const ql_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}

static ql_obj_t str_rindex(size_t n_args, const ql_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}

static ql_obj_t str_count(size_t n_args, const ql_obj_t *args) {
    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    str_check_arg_type(self_type, args[1]);
    size_t haystack_len, needle_len;
    const uint8_t *haystack = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &haystack_len);
    const uint8_t *needle = (const uint8_t *)ql_obj_str_get_data_no_check(args[1], &needle_len);

    const uint8_t *start, *end;
    if (!arg_range(self_type, haystack, haystack_len, n_args, args, &start, &end) || end < start) {
        // An empty range holds nothing, not even the empty string.
        return QL_OBJ_NEW_SMALL_INT(0);
    }
    if (needle_len == 0) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)utf8_charlen(start, (size_t)(end - start)) + 1);
    }
    // Non-overlapping occurrences from the start.  A str needle, valid
    // UTF-8, can only be found where a character starts, so stepping over
    // bytes finds what stepping over characters would.
    ql_int_t count = 0;
    if (needle_len == 1) {
        // One byte: every occurrence counts, in a loop the compiler widens.
        for (const uint8_t *s = start; s < end; ++s) {
            count += *s == needle[0];
        }
        return QL_OBJ_NEW_SMALL_INT(count);
    }
    for (const uint8_t *s = start;;) {
        const uint8_t *found = find_subbytes(s, (size_t)(end - s), needle, needle_len, 1);
        if (found == nullptr) {
            break;
        }
        ++count;
        s = found + needle_len;
    }
    return QL_OBJ_NEW_SMALL_INT(count);
}

// --- joining and splitting into lines -------------------------------------------------

// Appends a piece of a text split up (a line, a word, a field) as a new
// string of the text's type.  Each piece is a turn, counted with the
// bytes it spans: a text the program makes holds any number of them.
static void append_piece(ql_obj_t list, const ql_obj_type_t *type, const uint8_t *start, size_t len) {
    ql_loop_turn(1 + (len >> 6));
    ql_obj_list_append(list, ql_obj_new_str_of_type(type, start, len));
}

static ql_obj_t str_join(ql_obj_t self_in, ql_obj_t arg) {
    const ql_obj_type_t *self_type = ql_obj_get_type(self_in);
    size_t sep_len;
    const char *sep = ql_obj_str_get_data_no_check(self_in, &sep_len);

    if (!ql_obj_is_type(arg, &ql_type_list) && !ql_obj_is_type(arg, &ql_type_tuple)) {
        arg = ql_obj_list_make_new(&ql_type_list, 1, 0, &arg);
    }
    ql_obj_items_t seq_items = ql_obj_get_items(arg);
    size_t seq_len = seq_items.size();

    size_t required_len = 0;
    for (size_t i = 0; i < seq_len; ++i) {
        if (!ql_str_same_text_kind(ql_obj_get_type(seq_items[i]), self_type)) {
            ql_raise_TypeError(QL_MSG(join_expects_list_of_str_bytes));
        }
        size_t len;
        ql_obj_str_get_data_no_check(seq_items[i], &len);
        required_len = m_checked_size(1, required_len, len + (i > 0 ? sep_len : 0));
    }

    vstr_t vstr;
    vstr_init_len(&vstr, required_len);
    char *data = vstr.buf;
    for (size_t i = 0; i < seq_len; ++i) {
        if (i > 0) {
            memcpy(data, sep, sep_len);
            data += sep_len;
        }
        size_t len;
        const char *s = ql_obj_str_get_data_no_check(seq_items[i], &len);
        memcpy(data, s, len);
        data += len;
    }
    return ql_obj_new_str_type_from_vstr(self_type, &vstr);
}

static ql_obj_t str_splitlines(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_keepends, QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    bool keepends = vals[0].u_bool;

    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    size_t len;
    const uint8_t *s = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &len);
    const uint8_t *top = s + len;
    ql_obj_t res = ql_obj_new_list(0, nullptr);
    while (s < top) {
        const uint8_t *line_end = s;
        size_t end_len = 0;
        for (; line_end < top; ++line_end) {
            if (*line_end == '\n') {
                end_len = 1;
                break;
            }
            if (*line_end == '\r') {
                end_len = line_end + 1 < top && line_end[1] == '\n' ? 2 : 1;
                break;
            }
        }
        size_t line_len = (size_t)(line_end - s) + (keepends ? end_len : 0);
        append_piece(res, self_type, s, line_len);
        s = line_end + end_len;
    }
    return res;
}

// --- stripping, replacing, partitioning ---------------------------------------------

enum strip_kind_t { STRIP_BOTH, STRIP_LEFT, STRIP_RIGHT };

// The set of characters a strip removes: its ASCII bytes (every byte, for
// bytes and bytearray) in a table, and for str the code points above ASCII
// in a sorted array.  Made once, so that a text and a set both long cost
// their lengths added (and a log), not multiplied.
struct strip_set_t {
    bool byte_in[256] = {};
    const unichar *wide = nullptr;  // sorted code points >= 0x80, str only
    size_t n_wide = 0;
};

static void strip_set_make(strip_set_t *set, bool is_str, const uint8_t *chars, size_t chars_len) {
    size_t n_wide = 0;
    for (size_t i = 0; i < chars_len; ++i) {
        uint8_t b = chars[i];
        if (is_str && b >= 0x80) {
            // A lead byte starts a character; continuation bytes are counted
            // with it.
            n_wide += (b & 0xc0) != 0x80;
        } else {
            set->byte_in[b] = true;
        }
    }
    if (n_wide == 0) {
        return;
    }
    unichar *wide = m_new<unichar>(n_wide);
    size_t n = 0;
    for (const uint8_t *c = chars, *top = chars + chars_len; c < top; c = utf8_next_char(c)) {
        if (*c >= 0x80) {
            wide[n++] = utf8_get_char(c);
        }
    }
    ql_stable_sort_turns(wide, n, [](unichar a, unichar b) { return a < b; });
    set->wide = wide;
    set->n_wide = n;
}

// Removes leading and/or trailing characters of a set (whitespace by
// default): whole characters for str, bytes for bytes and bytearray.
static ql_obj_t str_uni_strip(strip_kind_t kind, size_t n_args, const ql_obj_t *args) {
    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    bool is_str = self_type == &ql_type_str;
    const char *chars = whitespace;
    size_t chars_len = sizeof(whitespace) - 1;
    if (n_args > 1) {
        str_check_arg_type(self_type, args[1]);
        chars = ql_obj_str_get_data_no_check(args[1], &chars_len);
    }
    size_t len;
    const uint8_t *s = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &len);
    strip_set_t set;
    strip_set_make(&set, is_str, (const uint8_t *)chars, chars_len);
    // Whether the character (or byte) at i is in the set; a str's byte at i
    // is a lead byte.  A byte above ASCII of a str is in no table, so that
    // without wide characters in the set such a character is kept.
    auto in_set = [&](size_t i) {
        if (set.n_wide == 0 || s[i] < 0x80) {
            return set.byte_in[s[i]];
        }
        return std::binary_search(set.wide, set.wide + set.n_wide, utf8_get_char(s + i));
    };

    size_t first = 0;
    size_t last = len; // one past the last byte kept
    if (kind != STRIP_RIGHT) {
        while (first < len && in_set(first)) {
            first = is_str ? (size_t)(utf8_next_char(s + first) - s) : first + 1;
        }
    }
    if (kind != STRIP_LEFT) {
        while (last > first) {
            size_t lead = last - 1;
            while (is_str && lead > first && (s[lead] & 0xc0) == 0x80) {
                --lead;
            }
            if (!in_set(lead)) {
                break;
            }
            last = lead;
        }
    }
    if (set.wide != nullptr) {
        m_del(const_cast<unichar *>(set.wide));
    }
    if (first == last) {
        return ql_str_empty_of_type(self_type);
    }
    if (last - first == len) {
        return args[0];
    }
    return ql_obj_new_str_of_type(self_type, s + first, last - first);
}

static ql_obj_t str_strip(size_t n_args, const ql_obj_t *args) {
    return str_uni_strip(STRIP_BOTH, n_args, args);
}

static ql_obj_t str_lstrip(size_t n_args, const ql_obj_t *args) {
    return str_uni_strip(STRIP_LEFT, n_args, args);
}

static ql_obj_t str_rstrip(size_t n_args, const ql_obj_t *args) {
    return str_uni_strip(STRIP_RIGHT, n_args, args);
}

static ql_obj_t str_replace(size_t n_args, const ql_obj_t *args) {
    ql_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = ql_obj_get_int(args[3]);
        if (max_rep == 0) {
            return args[0];
        }
        if (max_rep < 0) {
            max_rep = -1;
        }
    }
    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    str_check_arg_type(self_type, args[1]);
    str_check_arg_type(self_type, args[2]);
    size_t str_len, old_len, new_len;
    const uint8_t *str = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &str_len);
    const uint8_t *old = (const uint8_t *)ql_obj_str_get_data_no_check(args[1], &old_len);
    const uint8_t *new_text = (const uint8_t *)ql_obj_str_get_data_no_check(args[2], &new_len);
    if (old_len > str_len) {
        return args[0];
    }

    // Two passes: the first measures the result, the second writes it into
    // a buffer of exactly that size.
    uint8_t *data = nullptr;
    vstr_t vstr;
    for (;;) {
        size_t out = 0;
        size_t replacements = 0;
        const uint8_t *pos = str;
        size_t remain = str_len;
        if (old_len == 0) {
            if (data != nullptr) {
                memcpy(data, new_text, new_len);
            }
            out += new_len;
            ++replacements;
        }
        const uint8_t *match;
        while (replacements != (size_t)max_rep && remain > 0 &&
               (match = find_subbytes(pos, remain, old, old_len, 1)) != nullptr) {
            if (old_len == 0) {
                // The empty string matches between characters: insert after
                // the next one (a whole code point in a str, so the result
                // stays valid UTF-8).
                match = self_type == &ql_type_str ? utf8_next_char(match) : match + 1;
            }
            if (data != nullptr) {
                memcpy(data + out, pos, (size_t)(match - pos));
            }
            out += (size_t)(match - pos);
            if (data != nullptr) {
                memcpy(data + out, new_text, new_len);
            }
            out += new_len;
            pos = match + old_len;
            remain = (size_t)(str + str_len - pos);
            ++replacements;
        }
        if (data != nullptr) {
            memcpy(data + out, pos, remain);
        }
        out += remain;
        if (data != nullptr) {
            break;
        }
        if (replacements == 0) {
            return args[0];
        }
        vstr_init_len(&vstr, out);
        data = reinterpret_cast<uint8_t *>(vstr.buf);
    }
    return ql_obj_new_str_type_from_vstr(self_type, &vstr);
}

// partition and rpartition: (before, sep, after) around the first or last
// separator; unmatched parts are the empty result of the receiver's kind.
static ql_obj_t str_partitioner(ql_obj_t self_in, ql_obj_t arg, int direction) {
    const ql_obj_type_t *self_type = ql_obj_get_type(self_in);
    str_check_arg_type(self_type, arg);
    size_t str_len, sep_len;
    const uint8_t *str = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &str_len);
    const uint8_t *sep = (const uint8_t *)ql_obj_str_get_data_no_check(arg, &sep_len);
    if (sep_len == 0) {
        ql_raise_ValueError(QL_MSG(empty_separator));
    }
    ql_obj_t empty = ql_str_empty_of_type(self_type);
    ql_obj_t result[3] = {empty, empty, empty};
    result[direction > 0 ? 0 : 2] = self_in;
    if (ql_obj_get_type(arg) != self_type) {
        arg = ql_obj_new_str_of_type(self_type, sep, sep_len);
    }
    const uint8_t *found = find_subbytes(str, str_len, sep, sep_len, direction);
    if (found != nullptr) {
        size_t position = (size_t)(found - str);
        result[0] = ql_obj_new_str_of_type(self_type, str, position);
        result[1] = arg;
        result[2] = ql_obj_new_str_of_type(self_type, found + sep_len, str_len - position - sep_len);
    }
    return ql_obj_new_tuple(3, result);
}

static ql_obj_t str_partition(ql_obj_t self_in, ql_obj_t arg) {
    return str_partitioner(self_in, arg, 1);
}

static ql_obj_t str_rpartition(ql_obj_t self_in, ql_obj_t arg) {
    return str_partitioner(self_in, arg, -1);
}

// The receiver padded with spaces to width characters.  The width is taken
// unsigned, so a negative width asks for more memory than there is.
static ql_obj_t str_center(ql_obj_t self_in, ql_obj_t width_in) {
    size_t str_len;
    const char *str = ql_obj_str_get_data_no_check(self_in, &str_len);
    size_t width = (ql_uint_t)ql_obj_get_int(width_in);
    size_t len = utf8_charlen((const uint8_t *)str, str_len);
    if (len >= width) {
        return self_in;
    }
    vstr_t vstr;
    vstr_init_len(&vstr, width + str_len - len);
    memset(vstr.buf, ' ', vstr.len);
    // An odd pad puts its extra space on the left when the width is odd.
    size_t pad = width - len;
    memcpy(vstr.buf + pad / 2 + (pad & width & 1), str, str_len);
    return ql_obj_new_str_type_from_vstr(ql_obj_get_type(self_in), &vstr);
}

// --- case and character classes ---------------------------------------------------------

static ql_obj_t str_caseconv(unichar (*op)(unichar), ql_obj_t self_in) {
    size_t len;
    const uint8_t *s = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; ++i) {
        vstr.buf[i] = (char)op(s[i]);
    }
    return ql_obj_new_str_type_from_vstr(ql_obj_get_type(self_in), &vstr);
}

static ql_obj_t str_lower(ql_obj_t self_in) {
    return str_caseconv(unichar_tolower, self_in);
}

static ql_obj_t str_upper(ql_obj_t self_in) {
    return str_caseconv(unichar_toupper, self_in);
}

// True when every byte passes the test; isupper and islower look at the
// letters only and need at least one.
static ql_obj_t str_uni_istype(bool (*test)(unichar), ql_obj_t self_in) {
    size_t len;
    const uint8_t *s = (const uint8_t *)ql_obj_str_get_data_no_check(self_in, &len);
    if (len == 0) {
        return ql_const_false;
    }
    bool cased = test == unichar_isupper || test == unichar_islower;
    bool has_letter = false;
    for (size_t i = 0; i < len; ++i) {
        if (cased && !unichar_isalpha(s[i])) {
            continue;
        }
        has_letter = true;
        if (!test(s[i])) {
            return ql_const_false;
        }
    }
    return ql_obj_new_bool(has_letter);
}

static ql_obj_t str_isspace(ql_obj_t self_in) {
    return str_uni_istype(unichar_isspace, self_in);
}

static ql_obj_t str_isalpha(ql_obj_t self_in) {
    return str_uni_istype(unichar_isalpha, self_in);
}

static ql_obj_t str_isdigit(ql_obj_t self_in) {
    return str_uni_istype(unichar_isdigit, self_in);
}

static ql_obj_t str_isupper(ql_obj_t self_in) {
    return str_uni_istype(unichar_isupper, self_in);
}

static ql_obj_t str_islower(ql_obj_t self_in) {
    return str_uni_istype(unichar_islower, self_in);
}

// --- encoding and hexadecimal text -------------------------------------------------------

// Calls a type's constructor with the receiver, the encoding ("utf-8" when
// not given) and the optional errors argument.
static ql_obj_t convert_with_encoding(const ql_obj_type_t *type, size_t n_args, const ql_obj_t *args) {
    ql_obj_t new_args[3] = {args[0], QL_OBJ_NEW_QSTR(QL_QSTR_utf_hyphen_8), ql_const_none};
    for (size_t i = 1; i < n_args; ++i) {
        new_args[i] = args[i];
    }
    size_t n = n_args == 1 ? 2 : n_args;
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, n, 0, new_args);
}

static ql_obj_t str_encode(size_t n_args, const ql_obj_t *args) {
    return convert_with_encoding(&ql_type_bytes, n_args, args);
}

static ql_obj_t bytes_decode(size_t n_args, const ql_obj_t *args) {
    return convert_with_encoding(&ql_type_str, n_args, args);
}

ql_obj_t ql_obj_bytes_hex(size_t n_args, const ql_obj_t *args, const ql_obj_type_t *type) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[0], &bufinfo, QL_BUFFER_READ);
    if (bufinfo.len == 0) {
        return ql_str_empty_of_type(type);
    }
    // One separator byte, the first of the separator's text; an empty
    // separator adds none.
    size_t sep_len = 0;
    const char *sep = nullptr;
    if (n_args > 1) {
        sep = ql_obj_str_get_data(args[1], &sep_len);
    }
    size_t n = bufinfo.len;
    vstr_t vstr;
    vstr_init_len(&vstr, m_checked_size(n, sep_len > 0 ? 3 : 2) - (sep_len > 0 ? 1 : 0));
    static const char hexdig[] = "0123456789abcdef";
    const uint8_t *in = static_cast<const uint8_t *>(bufinfo.buf);
    char *out = vstr.buf;
    for (size_t i = 0; i < n; ++i) {
        *out++ = hexdig[in[i] >> 4];
        *out++ = hexdig[in[i] & 0x0f];
        if (sep_len > 0 && i + 1 < n) {
            *out++ = sep[0];
        }
    }
    if (type == &ql_type_str) {
        // A separator byte from 0x80 up cannot stand alone in a str.
        return ql_obj_new_str_from_vstr(&vstr);
    }
    return ql_obj_new_str_type_from_vstr(type, &vstr);
}

static ql_obj_t bytes_hex_as_str(size_t n_args, const ql_obj_t *args) {
    return ql_obj_bytes_hex(n_args, args, &ql_type_str);
}

ql_obj_t ql_obj_bytes_fromhex(ql_obj_t type_in, ql_obj_t data) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(data, &bufinfo, QL_BUFFER_READ);
    vstr_t vstr;
    vstr_init_len(&vstr, bufinfo.len / 2);
    const uint8_t *in = static_cast<const uint8_t *>(bufinfo.buf);
    const uint8_t *in_end = in + bufinfo.len;
    uint8_t *out = reinterpret_cast<uint8_t *>(vstr.buf);
    while (in < in_end) {
        if (unichar_isspace(*in)) {
            ++in;
            continue;
        }
        if (!unichar_isxdigit(in[0]) || in + 1 == in_end || !unichar_isxdigit(in[1])) {
            ql_raise_ValueError(QL_MSG(non_hex_digit));
        }
        *out++ = (uint8_t)(unichar_xdigit_value(in[0]) << 4 | unichar_xdigit_value(in[1]));
        in += 2;
    }
    vstr.len = (size_t)(out - reinterpret_cast<uint8_t *>(vstr.buf));
    return ql_obj_new_str_type_from_vstr(ql_obj_to_ptr<const ql_obj_type_t>(type_in), &vstr);
}

// --- split, rsplit and the affix tests -----------------------------------------------------

ql_obj_t ql_obj_str_split(size_t n_args, const ql_obj_t *args) {
    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    ql_int_t splits = -1;
    ql_obj_t sep = ql_const_none;
    if (n_args > 1) {
        sep = args[1];
        if (n_args > 2) {
            splits = ql_obj_get_int(args[2]);
        }
    }
    size_t len;
    const uint8_t *s = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &len);
    const uint8_t *top = s + len;
    ql_obj_t res = ql_obj_new_list(0, nullptr);

    if (sep == ql_const_none) {
        // Runs of non-whitespace, the rest unsplit once the limit is used.
        while (s < top && unichar_isspace(*s)) {
            ++s;
        }
        while (s < top && splits != 0) {
            const uint8_t *start = s;
            while (s < top && !unichar_isspace(*s)) {
                ++s;
            }
            append_piece(res, self_type, start, (size_t)(s - start));
            while (s < top && unichar_isspace(*s)) {
                ++s;
            }
            if (splits > 0) {
                --splits;
            }
        }
        if (s < top) {
            append_piece(res, self_type, s, (size_t)(top - s));
        }
        return res;
    }

    str_check_arg_type(self_type, sep);
    size_t sep_len;
    const char *sep_str = ql_obj_str_get_data(sep, &sep_len);
    if (sep_len == 0) {
        ql_raise_ValueError(QL_MSG(empty_separator));
    }
    for (;;) {
        const uint8_t *start = s;
        const uint8_t *found = splits != 0 ? find_subbytes(s, (size_t)(top - s), (const uint8_t *)sep_str, sep_len, 1)
                                           : nullptr;
        s = found != nullptr ? found : top;
        append_piece(res, self_type, start, (size_t)(s - start));
        if (s >= top) {
            break;
        }
        s += sep_len;
        if (splits > 0) {
            --splits;
        }
    }
    return res;
}

static ql_obj_t str_rsplit(size_t n_args, const ql_obj_t *args) {
    if (n_args < 3) {
        return ql_obj_str_split(n_args, args);
    }
    ql_int_t splits = ql_obj_get_int(args[2]);
    if (splits < 0) {
        return ql_obj_str_split(n_args, args);
    }
    // The pieces fill the slots from the last one down.
    ql_obj_t res = ql_obj_new_list((size_t)splits + 1, nullptr);
    ql_obj_list_t *list = ql_obj_to_ptr<ql_obj_list_t>(res);
    ql_obj_t sep = args[1];
    if (sep == ql_const_none) {
        ql_raise_msg(&ql_type_NotImplementedError, QL_MSG(rsplit_none_n));
    }
    size_t sep_len;
    const char *sep_str = ql_obj_str_get_data(sep, &sep_len);
    if (sep_len == 0) {
        ql_raise_ValueError(QL_MSG(empty_separator));
    }
    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    size_t len;
    const uint8_t *beg = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &len);
    size_t last = len; // end of the text not yet split off
    size_t idx = (size_t)splits;
    for (;;) {
        // The candidate runs back from last - sep_len; none when it would
        // start before the text.
        bool found = false;
        size_t pos = 0;
        if (splits != 0 && last >= sep_len) {
            for (pos = last - sep_len + 1; pos-- > 0;) {
                ql_loop_turn_bytes(sep_len);
                if (memcmp(beg + pos, sep_str, sep_len) == 0) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            list->items[idx] = ql_obj_new_str_of_type(self_type, beg, last);
            break;
        }
        list->items[idx] = ql_obj_new_str_of_type(self_type, beg + pos + sep_len, last - pos - sep_len);
        last = pos;
        --splits;
        --idx;
    }
    if (idx != 0) {
        // Fewer splits than the limit: move the pieces to the front.
        size_t used = list->len - idx;
        memmove(list->items.get(), list->items.get() + idx, used * sizeof(ql_obj_t));
        memset(list->items.get() + used, 0, idx * sizeof(ql_obj_t));
        list->len = (ql_uint_t)used;
    }
    return res;
}

static ql_obj_t str_startendswith(size_t n_args, const ql_obj_t *args, bool ends_with) {
    const ql_obj_type_t *self_type = ql_obj_get_type(args[0]);
    size_t len;
    const uint8_t *data = (const uint8_t *)ql_obj_str_get_data_no_check(args[0], &len);
    const uint8_t *start, *end;
    // No range begins past the end or runs backwards: not even the empty
    // affix matches there (the affixes are still checked for their type).
    const bool in_range = arg_range(self_type, data, len, n_args, args, &start, &end) && end >= start;
    size_t range_len = in_range ? (size_t)(end - start) : 0;

    size_t n_items = 1;
    ql_obj_t *items = const_cast<ql_obj_t *>(&args[1]);
    if (ql_obj_is_type(args[1], &ql_type_tuple)) {
        ql_obj_tuple_get(args[1], &n_items, &items);
    }
    for (size_t i = 0; i < n_items; ++i) {
        size_t affix_len;
        // A byte string's affix may be a bytearray, as any of its other
        // arguments may (its data sits where a string keeps it).
        const char *affix = self_type != &ql_type_str && ql_obj_is_type(items[i], &ql_type_bytearray)
                                ? ql_obj_str_get_data_no_check(items[i], &affix_len)
                                : ql_obj_str_get_data(items[i], &affix_len);
        // A tuple of long affixes is text length times their number.
        ql_loop_turn_bytes(affix_len);
        if (in_range && affix_len <= range_len &&
            memcmp(ends_with ? start + range_len - affix_len : start, affix, affix_len) == 0) {
            return ql_const_true;
        }
    }
    return ql_const_false;
}

static ql_obj_t str_startswith(size_t n_args, const ql_obj_t *args) {
    return str_startendswith(n_args, args, false);
}

static ql_obj_t str_endswith(size_t n_args, const ql_obj_t *args) {
    return str_startendswith(n_args, args, true);
}

// --- method objects and the shared table ---------------------------------------------------

static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_as_str_obj, 1, 2, bytes_hex_as_str);
static QL_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_obj, ql_obj_bytes_fromhex);
static QL_DEFINE_CONST_CLASSMETHOD_OBJ(bytes_fromhex_classmethod_obj, QL_ROM_PTR(&bytes_fromhex_obj));
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);
static QL_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, ql_obj_str_split);
static QL_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);
static QL_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, ql_obj_str_format);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);
static QL_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
static QL_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);
static QL_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);
static QL_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
static QL_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);
static QL_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
static QL_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
static QL_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
static QL_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
static QL_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

// One table, searched in order; each type's dict is a window on it.
static const ql_rom_map_elem_t array_bytearray_str_bytes_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_append), QL_ROM_PTR(&ql_array_append_obj)},
    {QL_ROM_QSTR(QL_QSTR_extend), QL_ROM_PTR(&ql_array_extend_obj)},
    {QL_ROM_QSTR(QL_QSTR_hex), QL_ROM_PTR(&bytes_hex_as_str_obj)},
    {QL_ROM_QSTR(QL_QSTR_fromhex), QL_ROM_PTR(&bytes_fromhex_classmethod_obj)},
    {QL_ROM_QSTR(QL_QSTR_decode), QL_ROM_PTR(&bytes_decode_obj)},
    {QL_ROM_QSTR(QL_QSTR_find), QL_ROM_PTR(&str_find_obj)},
    {QL_ROM_QSTR(QL_QSTR_rfind), QL_ROM_PTR(&str_rfind_obj)},
    {QL_ROM_QSTR(QL_QSTR_index), QL_ROM_PTR(&str_index_obj)},
    {QL_ROM_QSTR(QL_QSTR_rindex), QL_ROM_PTR(&str_rindex_obj)},
    {QL_ROM_QSTR(QL_QSTR_join), QL_ROM_PTR(&str_join_obj)},
    {QL_ROM_QSTR(QL_QSTR_split), QL_ROM_PTR(&str_split_obj)},
    {QL_ROM_QSTR(QL_QSTR_splitlines), QL_ROM_PTR(&str_splitlines_obj)},
    {QL_ROM_QSTR(QL_QSTR_rsplit), QL_ROM_PTR(&str_rsplit_obj)},
    {QL_ROM_QSTR(QL_QSTR_startswith), QL_ROM_PTR(&str_startswith_obj)},
    {QL_ROM_QSTR(QL_QSTR_endswith), QL_ROM_PTR(&str_endswith_obj)},
    {QL_ROM_QSTR(QL_QSTR_strip), QL_ROM_PTR(&str_strip_obj)},
    {QL_ROM_QSTR(QL_QSTR_lstrip), QL_ROM_PTR(&str_lstrip_obj)},
    {QL_ROM_QSTR(QL_QSTR_rstrip), QL_ROM_PTR(&str_rstrip_obj)},
    {QL_ROM_QSTR(QL_QSTR_format), QL_ROM_PTR(&str_format_obj)},
    {QL_ROM_QSTR(QL_QSTR_replace), QL_ROM_PTR(&str_replace_obj)},
    {QL_ROM_QSTR(QL_QSTR_count), QL_ROM_PTR(&str_count_obj)},
    {QL_ROM_QSTR(QL_QSTR_partition), QL_ROM_PTR(&str_partition_obj)},
    {QL_ROM_QSTR(QL_QSTR_rpartition), QL_ROM_PTR(&str_rpartition_obj)},
    {QL_ROM_QSTR(QL_QSTR_center), QL_ROM_PTR(&str_center_obj)},
    {QL_ROM_QSTR(QL_QSTR_lower), QL_ROM_PTR(&str_lower_obj)},
    {QL_ROM_QSTR(QL_QSTR_upper), QL_ROM_PTR(&str_upper_obj)},
    {QL_ROM_QSTR(QL_QSTR_isspace), QL_ROM_PTR(&str_isspace_obj)},
    {QL_ROM_QSTR(QL_QSTR_isalpha), QL_ROM_PTR(&str_isalpha_obj)},
    {QL_ROM_QSTR(QL_QSTR_isdigit), QL_ROM_PTR(&str_isdigit_obj)},
    {QL_ROM_QSTR(QL_QSTR_isupper), QL_ROM_PTR(&str_isupper_obj)},
    {QL_ROM_QSTR(QL_QSTR_islower), QL_ROM_PTR(&str_islower_obj)},
    {QL_ROM_QSTR(QL_QSTR_encode), QL_ROM_PTR(&str_encode_obj)},
};

// A constant dict over n entries of the table from `first` on.
#define STR_LOCALS_WINDOW(dict_name, first, n) \
    const ql_obj_dict_t dict_name = {{&ql_type_dict}, \
        {1, 1, 1, 0, (ql_uint_t)(n), (ql_uint_t)(n), \
         const_cast<ql_map_elem_t *>(&array_bytearray_str_bytes_locals_table[first])}}

// array: append and extend; bytearray: append to islower; bytes: hex to
// islower; str: find to encode.
STR_LOCALS_WINDOW(ql_obj_array_locals_dict, 0, 2);
STR_LOCALS_WINDOW(ql_obj_bytearray_locals_dict, 0, 31);
STR_LOCALS_WINDOW(ql_obj_bytes_locals_dict, 2, 29);
STR_LOCALS_WINDOW(ql_obj_str_locals_dict, 5, 27);
static_assert(QL_ARRAY_SIZE(array_bytearray_str_bytes_locals_table) == 32, "the windows cover the whole table");
