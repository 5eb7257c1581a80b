// The json module: dump and dumps print values with the JSON print kind into
// a stream or a string; load and loads read one value with a single loop and
// an explicit stack of open containers (no recursion), leniently: commas and
// colons count as whitespace, closing brackets are not matched to their
// openers, and numbers are runs of number characters given to the number
// parsers.
#include <cerrno>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"

extern const ql_obj_module_t ql_module_json;

// --- writing ------------------------------------------------------------------

// mode: how many positional arguments come before the keywords (2 for dump,
// 1 for dumps).
static ql_obj_t mod_json_dump_helper(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, size_t mode) {
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_separators, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - mode, pos_args + mode, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);

    ql_print_ext_t print_ext;
    if (args[0].u_obj == ql_const_none) {
        print_ext.item_separator = ", ";
        print_ext.key_separator = ": ";
    } else {
        ql_obj_items_t items = ql_obj_get_items_fixed_n(args[0].u_obj, 2);
        print_ext.item_separator = ql_obj_str_get_str(items[0]);
        print_ext.key_separator = ql_obj_str_get_str(items[1]);
    }

    if (mode == 1) {
        vstr_t vstr;
        vstr_init_print(&vstr, 8, &print_ext.base);
        ql_obj_print_helper(&print_ext.base, pos_args[0], PRINT_JSON);
        return ql_obj_new_str_from_utf8_vstr(&vstr);
    }
    ql_get_stream_raise(pos_args[1], QL_STREAM_OP_WRITE);
    print_ext.base.data = QL_OBJ_TO_PTR(pos_args[1]);
    print_ext.base.print_strn = ql_stream_write_adaptor;
    ql_obj_print_helper(&print_ext.base, pos_args[0], PRINT_JSON);
    return ql_const_none;
}

static ql_obj_t mod_json_dump(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return mod_json_dump_helper(n_args, pos_args, kw_args, 2);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(mod_json_dump_obj, 2, mod_json_dump);

static ql_obj_t mod_json_dumps(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    return mod_json_dump_helper(n_args, pos_args, kw_args, 1);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(mod_json_dumps_obj, 1, mod_json_dumps);

// --- the byte source of a load -----------------------------------------------------

// The bytes between start and end are read before refill is asked for more;
// cur is the look-ahead byte, 0 once the input has ended (a NUL byte ends it
// too).  A stream is read one byte at a time, so that a load consumes exactly
// one byte past its value; an object with readinto is read in chunks.
struct json_stream_t {
    const uint8_t *start;
    const uint8_t *end;
    bool (*refill)(json_stream_t *s);
    uint8_t cur;
    // stream source
    ql_obj_t stream_obj;
    ql_stream_read_fun_t read;
    uint8_t byte;
    // readinto source: the loaded method, its object and the chunk
    ql_obj_t python_readinto[3];
};

#define JSON_CHUNK_SIZE (64)

static void json_stream_next(json_stream_t *s) {
    if (s->start < s->end || s->refill(s)) {
        s->cur = *s->start++;
    } else {
        s->cur = 0;
    }
}

static bool json_refill_none(json_stream_t *s) {
    return false;
}

static bool json_refill_stream(json_stream_t *s) {
    int errcode = 0;
    ql_uint_t n = s->read(s->stream_obj, &s->byte, 1, &errcode);
    if (errcode != 0) {
        ql_raise_OSError(errcode);
    }
    if (n == 0) {
        return false;
    }
    s->start = &s->byte;
    s->end = &s->byte + 1;
    return true;
}

// Calls readinto with the chunk, a bytearray on the collected heap (the
// method may keep it).  None means it would block; a count the chunk cannot
// hold is refused rather than read beyond the chunk.
static bool json_python_readinto(json_stream_t *s) {
    ql_obj_t ret = ql_call_method_n_kw(1, 0, s->python_readinto);
    if (ret == ql_const_none) {
        ql_raise_OSError(EAGAIN);
    }
    ql_int_t n = ql_obj_get_int(ret);
    ql_obj_array_t *chunk = static_cast<ql_obj_array_t *>(QL_OBJ_TO_PTR(s->python_readinto[2]));
    if (n < 0 || n > (ql_int_t)chunk->len) {
        ql_raise_msg_varg(&ql_type_ValueError, QL_MSG(readinto_count_outside_buffer), (int)n, (int)chunk->len);
    }
    if (n == 0) {
        return false;
    }
    s->start = static_cast<const uint8_t *>(chunk->items.get());
    s->end = s->start + n;
    return true;
}

// --- reading ------------------------------------------------------------------

QL_NORETURN static void json_syntax_error(void) {
    ql_raise_ValueError(QL_MSG(syntax_error_in_json));
}

// Checks that the look-ahead and the following bytes spell rest.
static void json_expect(json_stream_t *s, const char *rest) {
    for (; *rest != 0; rest++) {
        if (s->cur != (uint8_t)*rest) {
            json_syntax_error();
        }
        json_stream_next(s);
    }
}

// A string after its opening quote, into vstr.
static ql_obj_t json_read_string(json_stream_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    for (;;) {
        uint8_t c = s->cur;
        if (c == 0) {
            json_syntax_error();
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            json_stream_next(s);
            c = s->cur;
            switch (c) {
                case 'b': c = 0x08; break;
                case 'f': c = 0x0c; break;
                case 'n': c = 0x0a; break;
                case 'r': c = 0x0d; break;
                case 't': c = 0x09; break;
                case 'u': {
                    // Digits are not validated: each byte is folded in as
                    // it comes (its value with bit 5 set, from '0' or 'a').
                    uint32_t num = 0;
                    for (int i = 0; i < 4; i++) {
                        json_stream_next(s);
                        uint8_t digit = (uint8_t)((s->cur | 0x20) - '0');
                        if (digit > 9) {
                            digit = (uint8_t)(digit - 39);
                        }
                        num = num * 16 + digit;
                    }
                    vstr_add_char(vstr, num);
                    json_stream_next(s);
                    continue;
                }
                default:
                    break;
            }
        }
        vstr_add_byte(vstr, c);
        // The plain bytes that follow in the source's buffer, taken as one at
        // a time would take them.
        const uint8_t *run = s->start;
        while (run < s->end && *run != 0 && *run != '"' && *run != '\\') {
            ++run;
        }
        vstr_add_bytes_stepwise(vstr, (const char *)s->start, (size_t)(run - s->start));
        s->start = run;
        json_stream_next(s);
    }
    json_stream_next(s);
    return ql_obj_new_str(vstr->buf, vstr->len);
}

static bool json_is_number_char(uint8_t c) {
    return unichar_isdigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A number whose first byte (a digit or '-') was first.
static ql_obj_t json_read_number(json_stream_t *s, vstr_t *vstr, uint8_t first) {
    bool is_float = false;
    vstr_reset(vstr);
    vstr_add_byte(vstr, first);
    while (json_is_number_char(s->cur)) {
        if (s->cur == '.' || s->cur == 'e' || s->cur == 'E') {
            is_float = true;
        }
        vstr_add_byte(vstr, s->cur);
        json_stream_next(s);
    }
    if (is_float) {
        return ql_parse_num_decimal(vstr->buf, vstr->len, false, false, nullptr);
    }
    return ql_parse_num_integer(vstr->buf, vstr->len, 10, nullptr);
}

// Reads one value from the source; for loads (return_first_json false) the
// rest of the input may only be whitespace.
static ql_obj_t _mod_json_load(json_stream_t *s, bool return_first_json) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    ql_obj_t stack = ql_obj_new_list(0, nullptr); // the enclosing open containers
    ql_obj_t stack_top = QL_OBJ_NULL;              // the innermost open container
    const ql_obj_type_t *stack_top_type = nullptr;
    ql_obj_t stack_key = QL_OBJ_NULL;              // a dict key waiting for its value
    json_stream_next(s);
    for (;;) {
        if (s->cur == 0) {
            json_syntax_error();
        }
        uint8_t b = s->cur;
        json_stream_next(s);
        ql_obj_t next;
        bool enter = false;
        switch (b) {
            case '\t': case '\n': case '\r': case ' ': case ',': case ':':
                continue;
            case 'n':
                json_expect(s, "ull");
                next = ql_const_none;
                break;
            case 'f':
                json_expect(s, "alse");
                next = ql_const_false;
                break;
            case 't':
                json_expect(s, "rue");
                next = ql_const_true;
                break;
            case '"':
                next = json_read_string(s, &vstr);
                break;
            case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
            case '9':
                next = json_read_number(s, &vstr, b);
                break;
            case '[':
                next = ql_obj_new_list(0, nullptr);
                enter = true;
                break;
            case '{':
                next = ql_obj_new_dict(0);
                enter = true;
                break;
            case ']':
            case '}': {
                if (stack_top == QL_OBJ_NULL) {
                    json_syntax_error();
                }
                ql_obj_list_t *list = static_cast<ql_obj_list_t *>(QL_OBJ_TO_PTR(stack));
                if (list->len == 0) {
                    goto success;
                }
                stack_top = ql_obj_list_pop(stack, list->len - 1);
                stack_top_type = ql_obj_get_type(stack_top);
                stack_key = QL_OBJ_NULL;
                continue;
            }
            default:
                json_syntax_error();
        }
        if (stack_top == QL_OBJ_NULL) {
            stack_top = next;
            stack_top_type = ql_obj_get_type(next);
            if (!enter) {
                goto success;
            }
            continue;
        }
        if (stack_top_type == &ql_type_list) {
            ql_obj_list_append(stack_top, next);
        } else if (stack_key == QL_OBJ_NULL) {
            if (enter) {
                json_syntax_error();
            }
            stack_key = next;
            continue;
        } else {
            ql_obj_dict_store(stack_top, stack_key, next);
            stack_key = QL_OBJ_NULL;
        }
        if (enter) {
            ql_obj_list_append(stack, stack_top);
            stack_top = next;
            stack_top_type = ql_obj_get_type(next);
        }
    }
success:
    if (!return_first_json) {
        while (unichar_isspace(s->cur)) {
            json_stream_next(s);
        }
        if (s->cur != 0) {
            json_syntax_error();
        }
    }
    vstr_clear(&vstr);
    return stack_top;
}

// A stream with the read operation, or else any object with readinto.
static ql_obj_t mod_json_load(ql_obj_t stream_obj) {
    json_stream_t s = {};
    if (ql_get_stream(stream_obj) != nullptr) {
        s.read = ql_get_stream_raise(stream_obj, QL_STREAM_OP_READ)->read;
        s.stream_obj = stream_obj;
        s.refill = json_refill_stream;
    } else {
        ql_load_method(stream_obj, QL_QSTR_readinto, s.python_readinto);
        s.python_readinto[2] = ql_obj_new_bytearray_of_zeros(JSON_CHUNK_SIZE);
        s.refill = json_python_readinto;
    }
    return _mod_json_load(&s, true);
}
static QL_DEFINE_CONST_FUN_OBJ_1(mod_json_load_obj, mod_json_load);

// Reads the caller's buffer in place.
static ql_obj_t mod_json_loads(ql_obj_t obj) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(obj, &bufinfo, QL_BUFFER_READ);
    json_stream_t s = {};
    s.start = static_cast<const uint8_t *>(bufinfo.buf);
    s.end = s.start + bufinfo.len;
    s.refill = json_refill_none;
    return _mod_json_load(&s, false);
}
static QL_DEFINE_CONST_FUN_OBJ_1(mod_json_loads_obj, mod_json_loads);

static const ql_rom_map_elem_t ql_module_json_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_json)},
    {QL_ROM_QSTR(QL_QSTR_dump), QL_ROM_PTR(&mod_json_dump_obj)},
    {QL_ROM_QSTR(QL_QSTR_dumps), QL_ROM_PTR(&mod_json_dumps_obj)},
    {QL_ROM_QSTR(QL_QSTR_load), QL_ROM_PTR(&mod_json_load_obj)},
    {QL_ROM_QSTR(QL_QSTR_loads), QL_ROM_PTR(&mod_json_loads_obj)},
};
static QL_DEFINE_CONST_DICT(ql_module_json_globals, ql_module_json_globals_table);

const ql_obj_module_t ql_module_json = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_json_globals)};
QL_REGISTER_MODULE(QL_QSTR_json, ql_module_json);
