// The re module: compiled patterns, match objects, and match, search, split
// and sub over the engine in lib/re1.5.  A str subject is matched on its
// UTF-8 bytes; positions reported for it are character indexes.
#include <cstring>

#include "lib/re1.5/re1.5.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"

struct ql_obj_re_t {
    ql_obj_base_t base;
    ByteProg re;
};

struct ql_obj_match_t {
    ql_obj_base_t base;
    ql_int_t num_matches;
    ql_obj_t str;
    re1_5_cap_t caps[];
};

extern const ql_obj_type_t re_type;
extern const ql_obj_type_t match_type;
extern const ql_obj_module_t ql_module_re;

// --- match objects -----------------------------------------------------------------

static void match_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_obj_match_t *self = static_cast<ql_obj_match_t *>(QL_OBJ_TO_PTR(self_in));
    ql_printf(print, "<match num=%d>", (int)self->num_matches);
}

// The group number n of the match, IndexError carrying the argument when it
// is out of range.
static ql_int_t match_group_index(ql_obj_match_t *self, ql_obj_t n_in) {
    ql_int_t n = ql_obj_get_int(n_in);
    if (n < 0 || n >= self->num_matches) {
        ql_raise_type_arg(&ql_type_IndexError, n_in);
    }
    return n;
}

static ql_obj_t match_group_text(ql_obj_match_t *self, ql_int_t n) {
    const char *start = self->caps[n * 2];
    if (start == nullptr) {
        return ql_const_none;
    }
    const char *end = self->caps[n * 2 + 1];
    return ql_obj_new_str_of_type(ql_obj_get_type(self->str), (const uint8_t *)start, end - start);
}

static ql_obj_t match_group(ql_obj_t self_in, ql_obj_t n_in) {
    ql_obj_match_t *self = static_cast<ql_obj_match_t *>(QL_OBJ_TO_PTR(self_in));
    return match_group_text(self, match_group_index(self, n_in));
}
static QL_DEFINE_CONST_FUN_OBJ_2(match_group_obj, match_group);

static ql_obj_t match_groups(ql_obj_t self_in) {
    ql_obj_match_t *self = static_cast<ql_obj_match_t *>(QL_OBJ_TO_PTR(self_in));
    if (self->num_matches <= 1) {
        return ql_obj_new_tuple(0, nullptr);
    }
    ql_obj_tuple_t *groups =
        static_cast<ql_obj_tuple_t *>(QL_OBJ_TO_PTR(ql_obj_new_tuple(self->num_matches - 1, nullptr)));
    for (ql_int_t i = 1; i < self->num_matches; i++) {
        groups->items[i - 1] = match_group_text(self, i);
    }
    return QL_OBJ_FROM_PTR(groups);
}
static QL_DEFINE_CONST_FUN_OBJ_1(match_groups_obj, match_groups);

// The start and end of group args[1] (default 0) as byte offsets, or
// character indexes for a str subject; -1 for a group that took no part.
static void match_span_helper(size_t n_args, const ql_obj_t *args, ql_obj_t span[2]) {
    ql_obj_match_t *self = static_cast<ql_obj_match_t *>(QL_OBJ_TO_PTR(args[0]));
    ql_int_t n = n_args > 1 ? match_group_index(self, args[1]) : 0;
    ql_int_t s = -1;
    ql_int_t e = -1;
    const char *start = self->caps[n * 2];
    if (start != nullptr) {
        size_t len;
        const uint8_t *begin = (const uint8_t *)ql_obj_str_get_data(self->str, &len);
        const uint8_t *end = (const uint8_t *)(const char *)self->caps[n * 2 + 1];
        if (ql_obj_get_type(self->str) == &ql_type_str) {
            s = utf8_ptr_to_index(begin, (const uint8_t *)start);
            e = utf8_ptr_to_index(begin, end);
        } else {
            s = (const uint8_t *)start - begin;
            e = end - begin;
        }
    }
    span[0] = ql_obj_new_int(s);
    span[1] = ql_obj_new_int(e);
}

static ql_obj_t match_span(size_t n_args, const ql_obj_t *args) {
    ql_obj_t span[2];
    match_span_helper(n_args, args, span);
    return ql_obj_new_tuple(2, span);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_span_obj, 1, 2, match_span);

static ql_obj_t match_start(size_t n_args, const ql_obj_t *args) {
    ql_obj_t span[2];
    match_span_helper(n_args, args, span);
    return span[0];
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_start_obj, 1, 2, match_start);

static ql_obj_t match_end(size_t n_args, const ql_obj_t *args) {
    ql_obj_t span[2];
    match_span_helper(n_args, args, span);
    return span[1];
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(match_end_obj, 1, 2, match_end);

static const ql_rom_map_elem_t match_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_group), QL_ROM_PTR(&match_group_obj)},
    {QL_ROM_QSTR(QL_QSTR_groups), QL_ROM_PTR(&match_groups_obj)},
    {QL_ROM_QSTR(QL_QSTR_span), QL_ROM_PTR(&match_span_obj)},
    {QL_ROM_QSTR(QL_QSTR_start), QL_ROM_PTR(&match_start_obj)},
    {QL_ROM_QSTR(QL_QSTR_end), QL_ROM_PTR(&match_end_obj)},
};
static QL_DEFINE_CONST_DICT(match_locals_dict, match_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(match_type, QL_QSTR_match, QL_TYPE_FLAG_NONE, print, match_print, locals_dict,
                         &match_locals_dict);

// A match object on the collected heap with null capture slots.
static ql_obj_match_t *match_new(ql_int_t num_matches, ql_obj_t str) {
    ql_obj_match_t *match =
        ql_obj_malloc<ql_obj_match_t>(&match_type, m_checked_size(num_matches * 2, sizeof(re1_5_cap_t)));
    match->num_matches = num_matches;
    match->str = str;
    return match;
}

// --- compiled patterns -------------------------------------------------------------

static void re_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_printf(print, "<re %p>", QL_OBJ_TO_PTR(self_in));
}

static ql_obj_t mod_re_compile(size_t n_args, const ql_obj_t *args) {
    const char *re_str = ql_obj_str_get_str(args[0]);
    int size = re1_5_sizecode(re_str);
    if (size == -1) {
        ql_raise_ValueError(QL_MSG(regex_too_complex));
    }
    ql_obj_re_t *o = ql_obj_malloc<ql_obj_re_t>(&re_type, size);
    if (re1_5_compilecode(&o->re, re_str) != 0) {
        m_free(o);
        ql_raise_ValueError(QL_MSG(error_in_regex));
    }
    return QL_OBJ_FROM_PTR(o);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(mod_re_compile_obj, 1, 2, mod_re_compile);

// The compiled pattern of a call's first argument: itself, or the pattern
// text compiled.  A pattern compiled here belongs to the caller's frame
// alone, and the matcher may hold only pointers into its program, which do
// not keep an allocation alive; so its handle goes into *keep, a volatile
// slot of the caller's frame that the collector's stack scan sees while the
// caller allocates (a match object, a replacement callback).
static ql_obj_re_t *pattern_of(ql_obj_t pattern, bool *was_compiled, volatile ql_obj_t *keep) {
    *was_compiled = ql_obj_is_type(pattern, &re_type);
    if (!*was_compiled) {
        pattern = mod_re_compile(1, &pattern);
    }
    *keep = pattern;
    return static_cast<ql_obj_re_t *>(QL_OBJ_TO_PTR(pattern));
}

static void subject_init(Subject *subj, ql_obj_t string) {
    size_t len;
    subj->begin_line = subj->begin = ql_obj_str_get_data(string, &len);
    subj->end = subj->begin + len;
}

// match and search, as methods (args[0] the pattern) and as module
// functions (args[0] a pattern or its text): string, then pos and endpos,
// which count bytes and apply only to a compiled pattern.
static ql_obj_t re_exec_helper(size_t n_args, const ql_obj_t *args, bool is_anchored) {
    bool was_compiled;
    volatile ql_obj_t keep;
    ql_obj_re_t *self = pattern_of(args[0], &was_compiled, &keep);
    Subject subj;
    subject_init(&subj, args[1]);
    if (was_compiled && n_args > 2) {
        ql_int_t len = subj.end - subj.begin_line;
        ql_int_t pos = ql_obj_get_int(args[2]);
        pos = pos > len ? len : pos < 0 ? 0 : pos;
        subj.begin += pos;
        if (n_args > 3) {
            ql_int_t endpos = ql_obj_get_int(args[3]);
            endpos = endpos > len ? len : endpos < pos ? pos : endpos;
            subj.end = subj.begin_line + endpos;
        }
    }
    ql_int_t num_matches = self->re.sub + 1;
    ql_obj_match_t *match = match_new(num_matches, args[1]);
    bool found = re1_5_recursiveloopprog(&self->re, &subj, match->caps, num_matches * 2, is_anchored);
    (void)keep;
    if (!found) {
        m_free(match);
        return ql_const_none;
    }
    return QL_OBJ_FROM_PTR(match);
}

static ql_obj_t re_match(size_t n_args, const ql_obj_t *args) {
    return re_exec_helper(n_args, args, true);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_match_obj, 2, 4, re_match);

static ql_obj_t re_search(size_t n_args, const ql_obj_t *args) {
    return re_exec_helper(n_args, args, false);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_search_obj, 2, 4, re_search);

// Searches from subj->begin with the slots cleared first; false when there
// is no match or the match is empty (which would never advance).
static bool search_nonempty(ql_obj_re_t *self, Subject *subj, re1_5_cap_t *caps, int n_caps) {
    memset(caps, 0, n_caps * sizeof(re1_5_cap_t));
    if (!re1_5_recursiveloopprog(&self->re, subj, caps, n_caps, 0)) {
        return false;
    }
    return caps[0] != caps[1];
}

static ql_obj_t re_split(size_t n_args, const ql_obj_t *args) {
    ql_obj_re_t *self = static_cast<ql_obj_re_t *>(QL_OBJ_TO_PTR(args[0]));
    Subject subj;
    subject_init(&subj, args[1]);
    const ql_obj_type_t *str_type = ql_obj_get_type(args[1]);
    ql_int_t maxsplit = n_args > 2 ? ql_obj_get_int(args[2]) : 0;
    int n_caps = (self->re.sub + 1) * 2;
    re1_5_cap_t *caps = static_cast<re1_5_cap_t *>(ql_pystack_alloc(n_caps * sizeof(re1_5_cap_t)));
    ql_obj_t retval = ql_obj_new_list(0, nullptr);
    while (search_nonempty(self, &subj, caps, n_caps)) {
        const char *start = caps[0];
        ql_obj_list_append(retval, ql_obj_new_str_of_type(str_type, (const uint8_t *)subj.begin, start - subj.begin));
        if (self->re.sub > 0) {
            ql_raise_NotImplementedError(QL_MSG(splitting_with_sub_captures));
        }
        subj.begin = caps[1];
        if (maxsplit > 0 && --maxsplit == 0) {
            break;
        }
    }
    ql_pystack_free(caps);
    ql_obj_list_append(retval,
                       ql_obj_new_str_of_type(str_type, (const uint8_t *)subj.begin, subj.end - subj.begin));
    return retval;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_split_obj, 2, 3, re_split);

// Appends the replacement text repl with group references expanded: \N and
// \g<N> (the '>' optional) the text of group N, \\ one backslash; any other
// escaped byte is copied without its backslash.
static void expand_replacement(vstr_t *out, const char *repl, const re1_5_cap_t *caps, ql_int_t num_matches) {
    while (*repl != 0) {
        if (*repl == '\\') {
            repl++;
            if (*repl == 0) {
                break;
            }
            if (*repl == '\\') {
                vstr_add_byte(out, '\\');
                repl++;
                continue;
            }
            const char *p = repl;
            bool is_g = p[0] == 'g' && p[1] == '<';
            if (is_g) {
                p += 2;
            }
            if (unichar_isdigit((unsigned char)*p)) {
                size_t n = 0;
                while (unichar_isdigit((unsigned char)*p)) {
                    if (n < QL_SMALL_INT_MAX / 10) {
                        n = n * 10 + (*p - '0');
                    } else {
                        n = QL_SMALL_INT_MAX;
                    }
                    p++;
                }
                if (is_g && *p == '>') {
                    p++;
                }
                if (n >= (size_t)num_matches) {
                    ql_raise_type_arg(&ql_type_IndexError, QL_OBJ_NEW_SMALL_INT((ql_int_t)n));
                }
                const char *start = caps[n * 2];
                if (start != nullptr) {
                    vstr_add_strn(out, start, (const char *)caps[n * 2 + 1] - start);
                }
                repl = p;
                continue;
            }
            if (is_g) {
                repl = p;
                continue;
            }
        }
        vstr_add_byte(out, *repl++);
    }
}

// sub as a method (args: pattern, repl, string, count, flags) and as a
// module function (the pattern may be text).  A callable repl gets a match
// object of its own on the collected heap, so one it keeps stays valid.
static ql_obj_t re_sub_helper(size_t n_args, const ql_obj_t *args) {
    bool was_compiled;
    volatile ql_obj_t keep;
    ql_obj_re_t *self = pattern_of(args[0], &was_compiled, &keep);
    ql_obj_t replace = args[1];
    ql_obj_t where = args[2];
    ql_int_t count = n_args > 3 ? ql_obj_get_int(args[3]) : 0;
    Subject subj;
    subject_init(&subj, where);
    ql_int_t num_matches = self->re.sub + 1;
    int n_caps = num_matches * 2;
    re1_5_cap_t *caps = static_cast<re1_5_cap_t *>(ql_pystack_alloc(n_caps * sizeof(re1_5_cap_t)));
    bool callable = ql_obj_is_callable(replace);
    volatile ql_obj_t keep_repl;
    vstr_t vstr;
    bool replaced = false;
    while (search_nonempty(self, &subj, caps, n_caps)) {
        const char *start = caps[0];
        if (!replaced) {
            vstr_init(&vstr, start - subj.begin + 1);
            replaced = true;
        }
        vstr_add_strn(&vstr, subj.begin, start - subj.begin);
        ql_obj_t repl = replace;
        if (callable) {
            ql_obj_match_t *match = match_new(num_matches, where);
            memcpy(match->caps, caps, n_caps * sizeof(re1_5_cap_t));
            repl = ql_call_function_1(replace, QL_OBJ_FROM_PTR(match));
        }
        // The callback's text is held by nothing else, and the expansion
        // below reads it through a pointer to its bytes while growing vstr.
        keep_repl = repl;
        expand_replacement(&vstr, ql_obj_str_get_str(repl), caps, num_matches);
        (void)keep_repl;
        subj.begin = caps[1];
        if (count > 0 && --count == 0) {
            break;
        }
    }
    ql_pystack_free(caps);
    (void)keep;
    if (!replaced) {
        return where;
    }
    vstr_add_strn(&vstr, subj.begin, subj.end - subj.begin);
    if (ql_obj_get_type(where) == &ql_type_str) {
        return ql_obj_new_str_from_utf8_vstr(&vstr);
    }
    return ql_obj_new_bytes_from_vstr(&vstr);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(re_sub_obj, 3, 5, re_sub_helper);

static const ql_rom_map_elem_t re_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_match), QL_ROM_PTR(&re_match_obj)},
    {QL_ROM_QSTR(QL_QSTR_search), QL_ROM_PTR(&re_search_obj)},
    {QL_ROM_QSTR(QL_QSTR_split), QL_ROM_PTR(&re_split_obj)},
    {QL_ROM_QSTR(QL_QSTR_sub), QL_ROM_PTR(&re_sub_obj)},
};
static QL_DEFINE_CONST_DICT(re_locals_dict, re_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(re_type, QL_QSTR_re, QL_TYPE_FLAG_NONE, print, re_print, locals_dict, &re_locals_dict);

// --- the module -------------------------------------------------------------------

static const ql_rom_map_elem_t ql_module_re_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_re)},
    {QL_ROM_QSTR(QL_QSTR_compile), QL_ROM_PTR(&mod_re_compile_obj)},
    {QL_ROM_QSTR(QL_QSTR_match), QL_ROM_PTR(&re_match_obj)},
    {QL_ROM_QSTR(QL_QSTR_search), QL_ROM_PTR(&re_search_obj)},
    {QL_ROM_QSTR(QL_QSTR_sub), QL_ROM_PTR(&re_sub_obj)},
};
static QL_DEFINE_CONST_DICT(ql_module_re_globals, ql_module_re_globals_table);

const ql_obj_module_t ql_module_re = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_re_globals)};
QL_REGISTER_MODULE(QL_QSTR_re, ql_module_re);
