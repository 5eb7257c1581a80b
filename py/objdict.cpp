// Dicts and OrderedDicts over the hash map: construction, methods, equality,
// printing (also as JSON), views and the iterator they share.
#include "py/objdict.h"

#include <cassert>
#include <cstring>

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/translate.h"

// The native dict of a dict, an OrderedDict or an instance of a Python
// subclass of either.
static ql_obj_dict_t *native_dict(ql_obj_t self_in) {
    if (ql_obj_is_type(self_in, &ql_type_dict)) {
        return ql_obj_to_ptr<ql_obj_dict_t>(self_in);
    }
    // OrderedDict is asked for first because it has dict as its parent type, so an OrderedDict
    // would also count as derived from dict; the plain dict query is left for what remains.
    ql_obj_t native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_ordereddict));
    if (native == QL_OBJ_NULL) {
        native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&ql_type_dict));
    }
    assert(native != QL_OBJ_NULL && "dict required");
    return ql_obj_to_ptr<ql_obj_dict_t>(native);
}

void ql_ensure_not_fixed(const ql_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        ql_raise_TypeError(QL_NO_MSG);
    }
}

// A dict made writable for a mutating operation.
static ql_obj_dict_t *mutable_dict(ql_obj_t self_in) {
    ql_obj_dict_t *self = native_dict(self_in);
    ql_ensure_not_fixed(self);
    return self;
}

// The next filled slot at or after *cur (advanced past it), or null.
static ql_map_elem_t *dict_iter_next(ql_obj_dict_t *dict, size_t *cur) {
    // The size and table are read afresh on each call, so the caller may keep its position while
    // the map is resized in between.
    size_t max = dict->map.alloc;
    ql_map_elem_t *table = dict->map.table;
    for (size_t i = *cur; i < max; i++) {
        // A filled slot, as ql_map_slot_is_filled tells (i is below alloc).
        ql_obj_t key = table[i].key;
        if (key != QL_OBJ_NULL && key != QL_OBJ_SENTINEL) {
            *cur = i + 1;
            // The pointer leads into the live table, so a caller that goes on to run Python code
            // has to copy key and value out first.
            return &table[i];
        }
    }
    // A position beyond the table (the dict was cleared and refilled into a
    // smaller table while iterated) ends the iteration too.
    return nullptr;
}

void ql_obj_dict_init(ql_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &ql_type_dict;
    ql_map_init(&dict->map, n_args);
}

ql_obj_t ql_obj_new_dict(size_t n_args) {
    ql_obj_dict_t *o = ql_obj_malloc<ql_obj_dict_t>(&ql_type_dict);
    ql_obj_dict_init(o, n_args);
    return QL_OBJ_FROM_PTR(o);
}

size_t ql_obj_dict_len(ql_obj_t self_in) {
    // Cast directly, without native_dict, so self_in must be a native dict or OrderedDict and not
    // an instance of a Python subclass.
    return ql_obj_to_ptr<ql_obj_dict_t>(self_in)->map.used;
}

ql_obj_t ql_obj_dict_store(ql_obj_t self_in, ql_obj_t key, ql_obj_t value) {
    ql_obj_dict_t *self = mutable_dict(self_in);
    ql_map_lookup(&self->map, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

ql_obj_t ql_obj_dict_get(ql_obj_t self_in, ql_obj_t index) {
    ql_obj_dict_t *self = native_dict(self_in);
    ql_map_elem_t *elem = ql_map_lookup(&self->map, index, QL_MAP_LOOKUP);
    if (elem == nullptr) {
        ql_raise_type_arg(&ql_type_KeyError, index);
    }
    return elem->value;
}

ql_obj_t ql_obj_dict_delete(ql_obj_t self_in, ql_obj_t key) {
    ql_obj_dict_t *self = mutable_dict(self_in);
    ql_map_elem_t *elem = ql_map_lookup(&self->map, key, QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        ql_raise_type_arg(&ql_type_KeyError, key);
    }
    // The removed slot is still readable after the lookup, which is what dict_get_helper relies on
    // to answer the popped value; clearing it here stops the table from keeping the value
    // reachable.
    elem->value = QL_OBJ_NULL;
    return self_in;
}

static ql_obj_t dict_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    // The value argument selects the operation: the sentinel reads, null deletes and anything else
    // stores.
    if (value == QL_OBJ_SENTINEL) {
        return ql_obj_dict_get(self_in, index);
    }
    if (value == QL_OBJ_NULL) {
        ql_obj_dict_delete(self_in, index);
    } else {
        ql_obj_dict_store(self_in, index, value);
    }
    return ql_const_none;
}

ql_obj_t ql_obj_dict_copy(ql_obj_t self_in) {
    ql_obj_dict_t *self = native_dict(self_in);
    // Given the source's alloc so that the slots can be copied as they lie, keeping their
    // positions without hashing the keys again.
    ql_obj_t other_out = ql_obj_new_dict(self->map.alloc);
    ql_obj_dict_t *other = ql_obj_to_ptr<ql_obj_dict_t>(other_out);
    // The type comes from the native record, so copying an instance of a Python subclass gives a
    // native dict, not another instance.
    other->base.type = self->base.type;
    other->map.used = self->map.used;
    other->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    // A copy of a fixed dict can be changed, which QL_BINARY_OP_OR needs because it updates the
    // copy.
    other->map.is_fixed = 0;
    other->map.is_ordered = self->map.is_ordered;
    // An empty table may be a null pointer, which memcpy must not be given even for a length of
    // zero.
    if (self->map.alloc != 0) {
        memcpy(other->map.table.get(), self->map.table.get(), self->map.alloc * sizeof(ql_map_elem_t));
    }
    return other_out;
}

// --- update, construction ---------------------------------------------------------

// Stores each pair of an iterable of pairs; an item that does not yield
// exactly two values raises ValueError (the pairs before it stay).
static void dict_update_from_pairs(ql_obj_dict_t *self, ql_obj_t iterable) {
    ql_seq_for_each(iterable, [self](ql_obj_t pair) {
        // A pair that is a tuple or a list of two is read directly: walking
        // it with an iterator would find the same two items.
        const ql_obj_t *items = nullptr;
        // Only the exact types take this path; a subclass may define its own iteration and so goes
        // through ql_getiter.
        if (ql_obj_is_type(pair, &ql_type_tuple)) {
            const ql_obj_tuple_t *tuple = ql_obj_to_ptr<ql_obj_tuple_t>(pair);
            // A wrong length leaves items null, so the general path below walks the tuple and
            // raises the ValueError.
            items = tuple->len == 2 ? tuple->items : nullptr;
        } else if (ql_obj_is_type(pair, &ql_type_list)) {
            const ql_obj_list_t *list = ql_obj_to_ptr<ql_obj_list_t>(pair);
            items = list->len == 2 ? list->items.get() : nullptr;
        }
        if (items != nullptr) {
            ql_map_lookup(&self->map, items[0], QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = items[1];
            return;
        }
        ql_obj_iter_buf_t pair_buf;
        ql_obj_t pair_iter = ql_getiter(pair, &pair_buf);
        ql_obj_t key = ql_iternext(pair_iter);
        ql_obj_t value = key == QL_OBJ_NULL ? QL_OBJ_NULL : ql_iternext(pair_iter);
        // The third step must come back empty: a pair of one item stops with value null, and a
        // triple such as (1, 2, 3) fails because 3 is still there.
        if (value == QL_OBJ_NULL || ql_iternext(pair_iter) != QL_OBJ_NULL) {
            ql_raise_ValueError(QL_MSG(dict_update_sequence_wrong_length));
        }
        ql_map_lookup(&self->map, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    });
}

static ql_obj_t dict_update(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    ql_obj_dict_t *self = mutable_dict(args[0]);
    ql_arg_check_num_sig(n_args, kwargs->used, QL_OBJ_FUN_MAKE_SIG(1, 2, true));
    if (n_args == 2) {
        ql_obj_t other = args[1];
        if (ql_obj_is_dict_or_ordereddict(other)) {
            if (other != args[0]) {
                ql_map_t *other_map = &ql_obj_to_ptr<ql_obj_dict_t>(other)->map;
                // The bound and the table are read again on each round, because comparing keys may
                // run Python code that resizes the other dict.
                for (size_t i = 0; i < other_map->alloc; i++) {
                    if (ql_map_slot_is_filled(other_map, i)) {
                        ql_map_elem_t *elem = &other_map->table[i];
                        // Taken before the lookup, after which elem may point into a table that
                        // has been replaced.
                        ql_obj_t value = elem->value;
                        ql_map_lookup(&self->map, elem->key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
                    }
                }
            }
        } else {
            dict_update_from_pairs(self, other);
        }
    }
    // Keywords are stored after the positional source, so they win on a shared key: update({'a':
    // 1}, a=2) leaves a at 2.
    for (size_t i = 0; i < kwargs->alloc; i++) {
        if (ql_map_slot_is_filled(kwargs, i)) {
            ql_map_lookup(&self->map, kwargs->table[i].key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                kwargs->table[i].value;
        }
    }
    return ql_const_none;
}

ql_obj_t ql_obj_dict_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_t dict_out = ql_obj_new_dict(0);
    ql_obj_dict_t *dict = ql_obj_to_ptr<ql_obj_dict_t>(dict_out);
    dict->base.type = type;
    // Set before any entry goes in, since dict_popitem and dict_move_to_end count on the entries
    // of an ordered map lying in order from slot 0.
    if (type == &ql_type_ordereddict) {
        dict->map.is_ordered = 1;
    }
    if (n_args > 0 || n_kw > 0) {
        // update's arguments: the new dict as self, then the given ones.
        ql_obj_t *update_args = m_new<ql_obj_t>(1 + n_args + 2 * n_kw);
        update_args[0] = dict_out;
        // args holds the positional arguments and then a key and a value for each keyword. For one
        // positional and one keyword, three words are copied behind the dict, making four.
        memcpy(update_args + 1, args, (n_args + 2 * n_kw) * sizeof(ql_obj_t));
        ql_map_t kwargs;
        // The keyword pairs are used in place as a map's table, with no copy; args must therefore
        // outlive the update.
        ql_map_init_fixed_table(&kwargs, n_kw, reinterpret_cast<const ql_rom_map_elem_t *>(args + n_args));
        dict_update(n_args + 1, update_args, &kwargs);
        m_del(update_args);
    }
    return dict_out;
}

// --- methods ---------------------------------------------------------------------------

static ql_obj_t dict_clear(ql_obj_t self_in) {
    ql_obj_dict_t *self = mutable_dict(self_in);
    ql_map_clear(&self->map);
    return ql_const_none;
}

// fromkeys on a Python subclass of dict answers a dict of the native base:
// the subclass's type on a dict-layout object would be a different layout
// from the instances the class system makes.
static ql_obj_t dict_fromkeys(size_t n_args, const ql_obj_t *args) {
    const ql_obj_type_t *type = ql_obj_to_ptr<const ql_obj_type_t>(args[0]);
    if (type != &ql_type_dict && type != &ql_type_ordereddict) {
        type = ql_obj_is_subclass_fast(args[0], QL_OBJ_FROM_PTR(&ql_type_ordereddict)) ? &ql_type_ordereddict
                                                                                         : &ql_type_dict;
    }
    ql_obj_t iterable = args[1];
    ql_obj_t value = n_args == 2 ? ql_const_none : args[2];
    // The length only sizes the table in advance; an iterable without one, such as a generator,
    // starts from 0 and the map grows as keys arrive.
    ql_obj_t len = ql_obj_len_maybe(iterable);
    ql_obj_t dict_out = ql_obj_new_dict(len == QL_OBJ_NULL ? 0 : (size_t)QL_OBJ_SMALL_INT_VALUE(len));
    ql_obj_dict_t *dict = ql_obj_to_ptr<ql_obj_dict_t>(dict_out);
    dict->base.type = type;
    if (type == &ql_type_ordereddict) {
        dict->map.is_ordered = 1;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(iterable, &iter_buf);
    ql_obj_t key;
    while ((key = ql_iternext(iter)) != QL_OBJ_NULL) {
        ql_map_lookup(&dict->map, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return dict_out;
}

// get, setdefault and pop.
static ql_obj_t dict_get_helper(size_t n_args, const ql_obj_t *args, ql_map_lookup_kind_t lookup_kind) {
    ql_obj_dict_t *self = native_dict(args[0]);
    // A plain get changes nothing and so works on a fixed dict; setdefault and pop are refused
    // even if the key would need no change.
    if (lookup_kind != QL_MAP_LOOKUP) {
        ql_ensure_not_fixed(self);
    }
    // pop from an empty dict finds nothing without asking for the key's hash,
    // as CPython does; every other lookup hashes the key.
    ql_map_elem_t *elem = lookup_kind == QL_MAP_LOOKUP_REMOVE_IF_FOUND && self->map.used == 0
                              ? nullptr
                              : ql_map_lookup(&self->map, args[1], lookup_kind);
    ql_obj_t value;
    // A null value marks a slot that QL_MAP_LOOKUP_ADD_IF_NOT_FOUND has just created, which counts
    // as not found here.
    if (elem == nullptr || elem->value == QL_OBJ_NULL) {
        // n_args counts the dict and the key, so 2 means that no default was given and 3 that
        // args[2] is one.
        if (n_args == 2) {
            if (lookup_kind == QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
                ql_raise_type_arg(&ql_type_KeyError, args[1]);
            }
            value = ql_const_none;
        } else {
            value = args[2];
        }
        if (lookup_kind == QL_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
            // The adding lookup gave a slot with its key already in place; setting the value
            // completes the entry. Leaving it null would make a later get treat the key as
            // missing.
            elem->value = value;
        }
    } else {
        value = elem->value;
        if (lookup_kind == QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
            elem->value = QL_OBJ_NULL;
        }
    }
    return value;
}

static ql_obj_t dict_get(size_t n_args, const ql_obj_t *args) {
    return dict_get_helper(n_args, args, QL_MAP_LOOKUP);
}

static ql_obj_t dict_pop(size_t n_args, const ql_obj_t *args) {
    return dict_get_helper(n_args, args, QL_MAP_LOOKUP_REMOVE_IF_FOUND);
}

static ql_obj_t dict_setdefault(size_t n_args, const ql_obj_t *args) {
    return dict_get_helper(n_args, args, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

static ql_obj_t dict_popitem(ql_obj_t self_in) {
    ql_obj_dict_t *self = mutable_dict(self_in);
    if (self->map.used == 0) {
        ql_raise_msg_varg(&ql_type_KeyError, QL_MSG(pop_from_empty), (qstr)QL_QSTR_dict);
    }
    // An ordered map keeps its entries in slots 0 to used - 1 without gaps, so with used 3 the
    // search starts at slot 2 and takes the last one. An unordered map gives up the first filled
    // slot it meets.
    size_t cur = self->map.is_ordered ? self->map.used - 1 : 0;
    ql_map_elem_t *next = dict_iter_next(self, &cur);
    assert(next != nullptr);
    // The entry is taken out by hand rather than by ql_map_lookup, so the map has to be told;
    // dict_move_to_end does the same before it shifts entries.
    ql_map_shape_changed(&self->map);
    self->map.used--;
    ql_obj_t items[] = {next->key, next->value};
    // A sentinel key makes the slot unfilled for dict_iter_next, and the null value stops the
    // table from keeping the object reachable.
    next->key = QL_OBJ_SENTINEL;
    next->value = QL_OBJ_NULL;
    return ql_obj_new_tuple(2, items);
}

static ql_obj_t dict_move_to_end(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    // The method table is shared with dict, so a plain dict reaches this method too and has to be
    // turned away: shifting the slots of a hashed table would put keys where lookups do not find
    // them.
    ql_arg_validate_type(args[0], &ql_type_ordereddict, QL_QSTR_self);
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_key, QL_ARG_REQUIRED | QL_ARG_OBJ, {.u_obj = QL_OBJ_NULL}},
        {QL_QSTR_last, QL_ARG_BOOL, {.u_bool = true}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, args + 1, kwargs, QL_ARRAY_SIZE(allowed_args), allowed_args, vals);
    ql_map_t *map = &ql_obj_to_ptr<ql_obj_dict_t>(args[0])->map;
    ql_obj_t key = vals[0].u_obj;
    ql_map_elem_t *elem = ql_map_lookup(map, key, QL_MAP_LOOKUP);
    if (elem == nullptr) {
        ql_raise_type_arg(&ql_type_KeyError, key);
    }
    ql_map_shape_changed(map);
    ql_map_elem_t moved = *elem;
    size_t pos = (size_t)(elem - map->table.get());
    ql_map_elem_t *table = map->table;
    if (vals[1].u_bool) {
        // Closes the gap from the right: with 4 entries and pos 1, the 2 entries in slots 2 and 3
        // move to 1 and 2, and the saved one goes into slot 3. A key already last moves nothing.
        memmove(table + pos, table + pos + 1, (map->used - 1 - pos) * sizeof(ql_map_elem_t));
        table[map->used - 1] = moved;
    } else {
        // Opens slot 0: with pos 2, the entries in slots 0 and 1 move to 1 and 2. The ranges
        // overlap, so memcpy would not do.
        memmove(table + 1, table, pos * sizeof(ql_map_elem_t));
        table[0] = moved;
    }
    return ql_const_none;
}

// --- slots -------------------------------------------------------------------------------

// A key that is not a string, printed as JSON: its own JSON text made into a
// JSON string, escaped so that the output stays valid JSON whatever the key
// prints (a tuple key holds quotes).
static void print_json_key(const ql_print_t *print, ql_obj_t key) {
    // This cast relies on JSON printing being started with a ql_print_ext_t, whose base is what is
    // passed around.
    const ql_print_ext_t *print_ext = reinterpret_cast<const ql_print_ext_t *>(print);
    // The copy keeps the item and key separators for nested values while its base is redirected
    // into the buffer, leaving the real printer untouched.
    ql_print_ext_t key_print = *print_ext;
    vstr_t vstr;
    vstr_init_print(&vstr, 16, &key_print.base);
    ql_obj_print_helper(&key_print.base, key, PRINT_JSON);
    // The key 1 prints as 1 into the buffer and leaves here as the string "1".
    ql_str_print_json(print, reinterpret_cast<const uint8_t *>(vstr.buf), vstr.len);
    vstr_clear(&vstr);
}

static void dict_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_obj_dict_t *self = native_dict(self_in);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    if (kind == PRINT_JSON) {
        const ql_print_ext_t *print_ext = reinterpret_cast<const ql_print_ext_t *>(print);
        item_separator = print_ext->item_separator;
        key_separator = print_ext->key_separator;
    } else {
        // str and repr of a dict look the same, since its contents are shown by repr in both.
        kind = PRINT_REPR;
    }
    // The type of the native record decides: an OrderedDict prints its name and parentheses around
    // the braces, while a plain dict and all JSON output stay bare.
    bool named = self->base.type.get() != &ql_type_dict && kind != PRINT_JSON;
    if (named) {
        ql_printf(print, "%q(", (qstr)self->base.type->name);
    }
    ql_print_str(print, "{");
    bool first = true;
    size_t cur = 0;
    ql_map_elem_t *next;
    while ((next = dict_iter_next(self, &cur)) != nullptr) {
        if (!first) {
            ql_print_str(print, item_separator);
        }
        first = false;
        // Printing the key may run a __repr__ that changes the dict.
        ql_obj_t key = next->key;
        ql_obj_t value = next->value;
        // JSON object keys must be strings. A key that is a qstr, or whose type shares the string
        // binary_op, is printed directly; others go through print_json_key.
        bool quote_key = kind == PRINT_JSON && !ql_obj_is_qstr(key) &&
                         QL_OBJ_TYPE_GET_SLOT_OR_NULL(ql_obj_get_type(key), binary_op) != ql_obj_str_binary_op;
        if (quote_key) {
            print_json_key(print, key);
        } else {
            ql_obj_print_helper(print, key, kind);
        }
        ql_print_str(print, key_separator);
        ql_obj_print_helper(print, value, kind);
    }
    ql_print_str(print, "}");
    if (named) {
        ql_print_str(print, ")");
    }
}

static ql_obj_t dict_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_dict_t *self = native_dict(self_in);
    switch (op) {
        case QL_UNARY_OP_BOOL:
            return ql_obj_new_bool(self->map.used != 0);
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)self->map.used);
        default:
            return QL_OBJ_NULL;
    }
}

// The comparisons run Python code that may change either dict, so entries
// are copied out before each comparison and the tables read afresh after.
static bool ordered_dicts_equal(ql_obj_dict_t *lhs, ql_obj_dict_t *rhs) {
    // One position per dict, moved in step, so the same entries in a different order compare
    // unequal.
    size_t c1 = 0, c2 = 0;
    for (;;) {
        ql_map_elem_t *e1 = dict_iter_next(lhs, &c1);
        ql_map_elem_t *e2 = dict_iter_next(rhs, &c2);
        if (e1 == nullptr || e2 == nullptr) {
            // True just when both ran out together; a longer dict leaves one pointer non-null.
            return e1 == e2;
        }
        ql_map_elem_t a = *e1, b = *e2;
        if (!ql_obj_equal(a.key, b.key) || !ql_obj_equal(a.value, b.value)) {
            return false;
        }
    }
}

static bool dicts_equal(ql_obj_dict_t *lhs, ql_obj_dict_t *rhs) {
    // With equal counts it is enough to find each left entry on the right: the right side then has
    // no room for a further key.
    if (lhs->map.used != rhs->map.used) {
        return false;
    }
    size_t cur = 0;
    ql_map_elem_t *next;
    while ((next = dict_iter_next(lhs, &cur)) != nullptr) {
        // Saved because the lookup may run a Python comparison that changes the left dict.
        ql_obj_t value = next->value;
        ql_map_elem_t *elem = ql_map_lookup(&rhs->map, next->key, QL_MAP_LOOKUP);
        if (elem == nullptr || !ql_obj_equal(value, elem->value)) {
            return false;
        }
    }
    return true;
}

static ql_obj_t dict_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_obj_dict_t *lhs = native_dict(lhs_in);
    switch (op) {
        case QL_BINARY_OP_CONTAINS:
            return ql_obj_new_bool(ql_map_lookup(&lhs->map, rhs_in, QL_MAP_LOOKUP) != nullptr);
        case QL_BINARY_OP_EQUAL: {
            // Both types are asked whatever the other operand is (so an
            // OrderedDict meets a plain dict here); operands of other types
            // are declined, so that their own equality has its turn.
            if (!ql_obj_is_obj(rhs_in)) {
                return ql_const_false;
            }
            bool rhs_ordered = ql_obj_is_type(rhs_in, &ql_type_ordereddict);
            // Order matters only when both sides are OrderedDicts; against a plain dict on the
            // right, an OrderedDict is compared by keys and values alone.
            if (ql_obj_is_type(lhs_in, &ql_type_ordereddict) && rhs_ordered) {
                return ql_obj_new_bool(ordered_dicts_equal(lhs, ql_obj_to_ptr<ql_obj_dict_t>(rhs_in)));
            }
            if (ql_obj_is_type(rhs_in, &ql_type_dict)) {
                return ql_obj_new_bool(dicts_equal(lhs, ql_obj_to_ptr<ql_obj_dict_t>(rhs_in)));
            }
            return rhs_ordered ? ql_const_false : QL_OBJ_NULL;
        }
        case QL_BINARY_OP_OR:
        case QL_BINARY_OP_INPLACE_OR: {
            // The operator form works on a copy and the in-place form on the left operand itself;
            // the right side's values win on shared keys, so {1: 2} | {1: 3} gives {1: 3}.
            ql_obj_t target = op == QL_BINARY_OP_OR ? ql_obj_dict_copy(lhs_in) : lhs_in;
            ql_obj_t args[] = {target, rhs_in};
            ql_map_t no_kwargs;
            ql_map_init_fixed_table(&no_kwargs, 0, nullptr);
            dict_update(2, args, &no_kwargs);
            return target;
        }
        default:
            return QL_OBJ_NULL;
    }
}

// --- iteration and views --------------------------------------------------------------

static const qstr ql_dict_view_names[] = {QL_QSTR_dict_items, QL_QSTR_dict_keys, QL_QSTR_dict_values};

// A view holds the dict and no entries, so it shows later changes. The kind indexes
// ql_dict_view_names when printed, so the order of that array must match the enum's values.
struct ql_obj_dict_view_t {
    ql_obj_base_t base;
    ql_obj_t dict;
    ql_dict_view_kind_t kind;
};

// The iterator of dicts and views, built in the caller's four-word buffer.
struct ql_obj_dict_view_it_t {
    ql_obj_base_t base;
    ql_dict_view_kind_t kind;
    ql_obj_t dict;
    // The slot where the next search starts, or QL_UINT_MAX once the end was reached.
    ql_uint_t cur;
};
// dict_view_it_make writes the iterator over the caller's buffer, and this check fails the build
// if the sizes part.
static_assert(sizeof(ql_obj_dict_view_it_t) == sizeof(ql_obj_iter_buf_t));

static ql_obj_t dict_view_it_iternext(ql_obj_t self_in) {
    ql_obj_dict_view_it_t *self = ql_obj_to_ptr<ql_obj_dict_view_it_t>(self_in);
    size_t cur = self->cur;
    ql_map_elem_t *next = dict_iter_next(native_dict(self->dict), &cur);
    if (next == nullptr) {
        // Stay at the end, whatever the dict does afterwards.
        self->cur = QL_UINT_MAX;
        return QL_OBJ_NULL;
    }
    self->cur = (ql_uint_t)cur;
    switch (self->kind) {
        case QL_DICT_VIEW_ITEMS: {
            ql_obj_t items[] = {next->key, next->value};
            return ql_obj_new_tuple(2, items);
        }
        case QL_DICT_VIEW_KEYS:
            return next->key;
        default:
            return next->value;
    }
}

// No heap object is made: the iterator lives in iter_buf and is usable only as long as the caller
// keeps that buffer.
static ql_obj_t dict_view_it_make(ql_obj_iter_buf_t *iter_buf, ql_dict_view_kind_t kind, ql_obj_t dict) {
    ql_obj_dict_view_it_t *it = reinterpret_cast<ql_obj_dict_view_it_t *>(iter_buf);
    it->base.type = &ql_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

static ql_obj_t dict_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    return dict_view_it_make(iter_buf, QL_DICT_VIEW_KEYS, self_in);
}

static ql_obj_t dict_view_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_dict_view_t *self = ql_obj_to_ptr<ql_obj_dict_view_t>(self_in);
    return dict_view_it_make(iter_buf, self->kind, self->dict);
}

static void dict_view_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_dict_view_t *self = ql_obj_to_ptr<ql_obj_dict_view_t>(self_in);
    ql_printf(print, "%q([", ql_dict_view_names[self->kind]);
    ql_obj_iter_buf_t iter_buf;
    // The view's own iterator runs on a stack buffer, and its items are shown by repr whatever
    // kind was asked for, as in dict_keys([1, 2]).
    ql_obj_t iter = dict_view_getiter(self_in, &iter_buf);
    ql_obj_t next;
    bool first = true;
    while ((next = dict_view_it_iternext(iter)) != QL_OBJ_NULL) {
        if (!first) {
            ql_print_str(print, ", ");
        }
        first = false;
        ql_obj_print_helper(print, next, PRINT_REPR);
    }
    ql_print_str(print, "])");
}

static ql_obj_t dict_view_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_dict_view_t *self = ql_obj_to_ptr<ql_obj_dict_view_t>(self_in);
    // A values view hashes by its own object word, so two views of one dict hash apart. Keys and
    // items views pass the request on to dict_unary_op, which declines it; bool and length are
    // answered from the dict.
    if (op == QL_UNARY_OP_HASH && self->kind == QL_DICT_VIEW_VALUES) {
        return QL_OBJ_NEW_SMALL_INT((ql_int_t)self_in);
    }
    return dict_unary_op(op, self->dict);
}

static ql_obj_t dict_view_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_obj_dict_view_t *self = ql_obj_to_ptr<ql_obj_dict_view_t>(lhs_in);
    if (op == QL_BINARY_OP_CONTAINS && self->kind == QL_DICT_VIEW_KEYS) {
        return dict_binary_op(op, self->dict, rhs_in);
    }
    if (op == QL_BINARY_OP_CONTAINS && self->kind == QL_DICT_VIEW_ITEMS) {
        // A (key, value) pair is looked up by its key, which must hash.
        if (!ql_obj_is_type(rhs_in, &ql_type_tuple)) {
            return ql_const_false;
        }
        size_t len;
        ql_obj_t *pair;
        ql_obj_tuple_get(rhs_in, &len, &pair);
        if (len != 2) {
            return ql_const_false;
        }
        ql_obj_t value = pair[1];
        ql_map_elem_t *elem = ql_map_lookup(&native_dict(self->dict)->map, pair[0], QL_MAP_LOOKUP);
        return ql_obj_new_bool(elem != nullptr && elem->value != QL_OBJ_NULL && ql_obj_equal(elem->value, value));
    }
    // A values view has no membership test of its own, and other operators are not supported, so
    // the operation is declined.
    return QL_OBJ_NULL;
}

static ql_obj_t dict_view_make(ql_obj_t dict, ql_dict_view_kind_t kind) {
    ql_obj_dict_view_t *o = ql_obj_malloc<ql_obj_dict_view_t>(&ql_type_dict_view);
    o->dict = dict;
    o->kind = kind;
    return QL_OBJ_FROM_PTR(o);
}

static ql_obj_t dict_items(ql_obj_t self_in) {
    return dict_view_make(self_in, QL_DICT_VIEW_ITEMS);
}

static ql_obj_t dict_keys(ql_obj_t self_in) {
    return dict_view_make(self_in, QL_DICT_VIEW_KEYS);
}

static ql_obj_t dict_values(ql_obj_t self_in) {
    return dict_view_make(self_in, QL_DICT_VIEW_VALUES);
}

static QL_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);
static QL_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, ql_obj_dict_copy);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static QL_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, QL_ROM_PTR(&dict_fromkeys_fun_obj));
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);
static QL_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);
static QL_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
static QL_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, dict_move_to_end);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);
static QL_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);
static QL_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);
static QL_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static const ql_rom_map_elem_t dict_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_clear), QL_ROM_PTR(&dict_clear_obj)},
    {QL_ROM_QSTR(QL_QSTR_copy), QL_ROM_PTR(&dict_copy_obj)},
    {QL_ROM_QSTR(QL_QSTR_fromkeys), QL_ROM_PTR(&dict_fromkeys_obj)},
    {QL_ROM_QSTR(QL_QSTR_get), QL_ROM_PTR(&dict_get_obj)},
    {QL_ROM_QSTR(QL_QSTR_items), QL_ROM_PTR(&dict_items_obj)},
    {QL_ROM_QSTR(QL_QSTR_keys), QL_ROM_PTR(&dict_keys_obj)},
    {QL_ROM_QSTR(QL_QSTR_move_to_end), QL_ROM_PTR(&dict_move_to_end_obj)},
    {QL_ROM_QSTR(QL_QSTR_pop), QL_ROM_PTR(&dict_pop_obj)},
    {QL_ROM_QSTR(QL_QSTR_popitem), QL_ROM_PTR(&dict_popitem_obj)},
    {QL_ROM_QSTR(QL_QSTR_setdefault), QL_ROM_PTR(&dict_setdefault_obj)},
    {QL_ROM_QSTR(QL_QSTR_update), QL_ROM_PTR(&dict_update_obj)},
    {QL_ROM_QSTR(QL_QSTR_values), QL_ROM_PTR(&dict_values_obj)},
    {QL_ROM_QSTR(QL_QSTR___getitem__), QL_ROM_PTR(&ql_op_getitem_obj)},
    {QL_ROM_QSTR(QL_QSTR___setitem__), QL_ROM_PTR(&ql_op_setitem_obj)},
    {QL_ROM_QSTR(QL_QSTR___delitem__), QL_ROM_PTR(&ql_op_delitem_obj)},
};
static QL_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(ql_type_dict, QL_QSTR_dict, QL_TYPE_FLAG_JSON | QL_TYPE_FLAG_EQ_ANY_TYPE, make_new, ql_obj_dict_make_new, print,
                         dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter,
                         dict_getiter, locals_dict, &dict_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_ordereddict, QL_QSTR_OrderedDict, QL_TYPE_FLAG_JSON | QL_TYPE_FLAG_EQ_ANY_TYPE,
                         make_new, ql_obj_dict_make_new,
                         print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr,
                         iter, dict_getiter, parent, &ql_type_dict, locals_dict, &dict_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_dict_view, QL_QSTR_dict_view, QL_TYPE_FLAG_NONE, print, dict_view_print, unary_op,
                         dict_view_unary_op, binary_op, dict_view_binary_op, iter, dict_view_getiter);
// With QL_TYPE_FLAG_ITER_NEXT the iter slot holds the step function itself, not one that makes an
// iterator.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_dict_view_it, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iter, dict_view_it_iternext);

// A constant empty dict with no table, shared without any allocation; it must reach only code that
// reads.
const ql_obj_dict_t ql_const_empty_dict_obj = {{&ql_type_dict}, {0, 1, 1, 0, 0, 0, nullptr}};
