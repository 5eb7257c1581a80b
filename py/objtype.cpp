// Classes made at run time: the type type, the class record that `type`
// builds, instances with their attribute operations and special-method
// slots, super, staticmethod and classmethod, and the subclass tests.
//
// Every class gets the same slot functions.  Each asks the class-tree walk
// for the special method of its operation; the walk answers the member
// (bound to the instance when it is a function), the sentinel when a native
// base implements the operation itself, or nothing.
#include "py/objtype.h"

#include <cassert>
#include <cstring>

#include "py/attrcache.h"
#include "py/loopcheck.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objproperty.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "py/translate.h"

static void type_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest);

static bool is_user_class(const ql_obj_type_t *type) {
    return (type->flags & QL_TYPE_FLAG_USER_CLASS) != 0;
}

static bool is_native_type(const ql_obj_type_t *type) {
    return !is_user_class(type);
}

// An instance record: an object whose type is a class made at run time.
static bool is_instance(ql_obj_t obj) {
    return ql_obj_is_obj(obj) && is_user_class(ql_obj_get_type(obj));
}

static const ql_obj_type_t *as_type(ql_obj_t o) {
    return ql_obj_to_ptr<const ql_obj_type_t>(o);
}

// The parent slot holds one base type or, for two or more bases, the tuple of
// them; a type record's first word is the type type, a tuple's the tuple type.
static bool parent_is_tuple(const void *parent) {
    return static_cast<const ql_obj_base_t *>(parent)->type.get() == &ql_type_tuple;
}

// --- the classes a walk has entered ------------------------------------------------

// A class graph with several bases per class reaches a class along many
// paths (2**depth of them in a ladder of diamonds).  Each walk enters every
// class once, which keeps it linear and answers as the walk over every path
// would: a class entered before answered nothing then and answers the same
// now.  Classes reached before the first class with several bases lie on
// one chain and cannot come again, so the set starts there; until then an
// entry only counts the walk's turn.
struct class_walk_t {
    const ql_obj_type_t **slots;  // null until the first class with several bases
    size_t alloc;
    size_t used;
    const ql_obj_type_t *inline_slots[16];
};

static void class_walk_init(class_walk_t *walk) {
    walk->slots = nullptr;
}

static void class_walk_track(class_walk_t *walk) {
    if (walk->slots == nullptr) {
        walk->slots = walk->inline_slots;
        walk->alloc = QL_ARRAY_SIZE(walk->inline_slots);
        walk->used = 0;
        memset(walk->inline_slots, 0, sizeof(walk->inline_slots));
    }
}

static size_t class_walk_slot(const class_walk_t *walk, const ql_obj_type_t *type) {
    size_t mask = walk->alloc - 1;
    size_t i = (size_t)(((uintptr_t)type >> 3) * 0x9E3779B1u) & mask;
    while (walk->slots[i] != nullptr && walk->slots[i] != type) {
        i = (i + 1) & mask;
    }
    return i;
}

// class_walk_enter's part for a walk that tracks the classes it entered.
static __attribute__((noinline)) bool class_walk_enter_tracked(class_walk_t *walk, const ql_obj_type_t *type) {
    size_t i = class_walk_slot(walk, type);
    if (walk->slots[i] == type) {
        return false;
    }
    if (2 * (walk->used + 1) > walk->alloc) {
        const ql_obj_type_t **old = walk->slots;
        size_t old_alloc = walk->alloc;
        walk->slots = m_new<const ql_obj_type_t *>(old_alloc * 2);
        walk->alloc = old_alloc * 2;
        memset(walk->slots, 0, walk->alloc * sizeof(walk->slots[0]));
        for (size_t j = 0; j < old_alloc; j++) {
            if (old[j] != nullptr) {
                walk->slots[class_walk_slot(walk, old[j])] = old[j];
            }
        }
        if (old != walk->inline_slots) {
            m_del(old);
        }
        i = class_walk_slot(walk, type);
    }
    walk->slots[i] = type;
    walk->used++;
    return true;
}

// True the first time the walk reaches type; every step is a turn of a loop
// the program's classes size.  No walk (null) is one along single bases.
// Inline: instance creation, isinstance and attribute lookup take the
// single-base steps of their walks here.
QL_ALWAYSINLINE static bool class_walk_enter(class_walk_t *walk, const ql_obj_type_t *type) {
    ql_loop_turn();
    if (walk == nullptr || walk->slots == nullptr) {
        return true;
    }
    return class_walk_enter_tracked(walk, type);
}

// The same step out of line, for the attribute lookup's walk: the lookup
// recurses, and the step inline would cost every call of it a larger frame.
static __attribute__((noinline)) bool class_walk_enter_step(class_walk_t *walk, const ql_obj_type_t *type) {
    return class_walk_enter(walk, type);
}

static void class_walk_done(class_walk_t *walk) {
    if (walk->slots != nullptr && walk->slots != walk->inline_slots) {
        m_del(walk->slots);
    }
}

// --- the native part of an instance ----------------------------------------------

void ql_obj_assert_native_inited(ql_obj_t native) {
    if (native == QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj)) {
        ql_raise_NotImplementedError(QL_MSG(call_base_init_first));
    }
}

// The native object of an instance whose class has a native base.  While the
// placeholder stands in its place every operation that would hand it to
// native code raises instead.
static ql_obj_t native_part(ql_obj_t self_in) {
    ql_obj_instance_t *self = ql_obj_to_ptr<ql_obj_instance_t>(self_in);
    ql_obj_t native = self->subobj[0];
    ql_obj_assert_native_inited(native);
    return native;
}

ql_obj_t ql_obj_cast_to_native_base(ql_obj_t self_in, ql_const_obj_t native_type) {
    const ql_obj_type_t *self_type = ql_obj_get_type(self_in);
    if (QL_OBJ_FROM_PTR(self_type) == native_type) {
        return self_in;
    }
    if (!ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(self_type), native_type)) {
        return QL_OBJ_NULL;
    }
    if (is_native_type(self_type)) {
        // A native type derived from a native type shares its record layout.
        return self_in;
    }
    return native_part(self_in);
}

ql_obj_t ql_obj_native_self(ql_obj_t self_in, const ql_obj_type_t *type) {
    ql_obj_t native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(type));
    if (native == QL_OBJ_NULL) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_self, (qstr)type->name,
                                (qstr)ql_obj_get_type(self_in)->name);
    }
    return native;
}

// --- the class-tree walk ---------------------------------------------------------

// A request of the walk.  found_type records the type in whose locals dict
// the member was found, so that accessors found in a native type can be
// given the native object rather than the instance.
struct class_lookup_data {
    ql_obj_t obj;
    qstr attr;
    size_t slot_offset;
    ql_obj_t *dest;
    bool is_type;
    const ql_obj_type_t *found_type;
    class_walk_t *walk;
};

// The object a member found in type is bound to or called with: the native
// part of an instance when the member comes from a native type (native code
// reads its self as its own record), else the object itself.
static ql_obj_t self_for_member(const class_lookup_data *lookup, const ql_obj_type_t *type) {
    if (is_native_type(type) && type != &ql_type_object && is_instance(lookup->obj)) {
        return native_part(lookup->obj);
    }
    return lookup->obj;
}

static void convert_found_member(class_lookup_data *lookup, const ql_obj_type_t *type, ql_obj_t member) {
    const ql_obj_type_t *member_type = ql_obj_get_type(member);
    lookup->found_type = type;
    if (lookup->is_type) {
        // A class method binds to the class the lookup is on, not to the base
        // that holds it; a native method inherited from a native type stays a
        // checked function of that type.
        const ql_obj_type_t *org_type = as_type(lookup->obj);
        if (is_native_type(type) && (member_type->flags & QL_TYPE_FLAG_NATIVE_FUN)) {
            org_type = type;
        }
        ql_convert_member_lookup(QL_OBJ_NULL, org_type, member, lookup->dest);
    } else if (member_type == &ql_type_property) {
        lookup->dest[0] = member;
    } else {
        ql_obj_t self = lookup->obj;
        if ((member_type->flags & QL_TYPE_FLAG_BIND_SELF) && self != QL_OBJ_NULL) {
            self = self_for_member(lookup, type);
        }
        ql_convert_member_lookup(self, type, member, lookup->dest);
    }
}

// Answers a member found in type's dict.  A function written in Python
// found for an instance is the method and its self, which is what the
// conversion would make of it; anything else is converted.
static void answer_member(class_lookup_data *lookup, const ql_obj_type_t *type, ql_obj_t member) {
    if (!lookup->is_type &&
        (ql_obj_get_type(member)->flags & (QL_TYPE_FLAG_BIND_SELF | QL_TYPE_FLAG_NATIVE_FUN)) == QL_TYPE_FLAG_BIND_SELF) {
        lookup->found_type = type;
        lookup->dest[0] = member;
        lookup->dest[1] = lookup->obj;
        return;
    }
    convert_found_member(lookup, type, member);
}

// The walk's order (below) over a tree of classes made at run time, which
// asks nothing but their dicts: where attr is found first, or that no dict
// holds it.  Reaching a native type other than object first answers
// QL_ATTR_CACHE_GENERAL: native types answer through their slots and an
// instance's native part, which depend on the request.
static ql_attr_cache_answer_t walk_class_tree(class_walk_t *walk, const ql_obj_type_t *type, qstr attr,
                                              const ql_obj_type_t **found_type, ql_map_elem_t **found) {
    // Every base but the last is walked by recursion, as deep as a program
    // nests its classes.
    ql_cstack_check();
    for (;;) {
        if (!is_user_class(type)) {
            return QL_ATTR_CACHE_GENERAL;
        }
        if (QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ql_map_elem_t *elem = ql_map_lookup_qstr(&QL_OBJ_TYPE_GET_SLOT(type, locals_dict)->map, attr);
            if (elem != nullptr) {
                *found_type = type;
                *found = elem;
                return QL_ATTR_CACHE_FOUND;
            }
        }
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return QL_ATTR_CACHE_NOT_FOUND;
        }
        const void *parent = QL_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            const ql_obj_tuple_t *bases = static_cast<const ql_obj_tuple_t *>(parent);
            size_t len = bases->len;
            class_walk_track(walk);
            for (size_t i = 0; i + 1 < len; i++) {
                const ql_obj_type_t *base = as_type(bases->items[i]);
                if (base == &ql_type_object || !class_walk_enter(walk, base)) {
                    continue;
                }
                ql_attr_cache_answer_t answer = walk_class_tree(walk, base, attr, found_type, found);
                if (answer != QL_ATTR_CACHE_NOT_FOUND) {
                    return answer;
                }
            }
            type = as_type(bases->items[len - 1]);
        } else {
            type = static_cast<const ql_obj_type_t *>(parent);
        }
        if (type == &ql_type_object || !class_walk_enter(walk, type)) {
            return QL_ATTR_CACHE_NOT_FOUND;
        }
    }
}

// The walk over the tree, remembered in the entry.  A key compared during
// the walk may run code (a dict whose keys are not all interned strings)
// that changes a class's dict; the answer is then remembered for an epoch
// already past.
static __attribute__((noinline)) ql_attr_cache_answer_t walk_and_remember(ql_attr_cache_entry_t *entry,
                                                                          const ql_obj_type_t *type, qstr attr) {
    uint32_t epoch = QL_STATE_VM(attr_cache_epoch);
    const ql_obj_type_t *found_type = nullptr;
    ql_map_elem_t *found = nullptr;
    class_walk_t walk;
    class_walk_init(&walk);
    ql_attr_cache_answer_t answer = walk_class_tree(&walk, type, attr, &found_type, &found);
    class_walk_done(&walk);
    ql_attr_cache_store(entry, type, attr, epoch, answer, found_type, found);
    return answer;
}

// The walk's answer over the tree of a class made at run time, from the
// cache, or walked and remembered; the entry says where a name was found.
static inline const ql_attr_cache_entry_t *class_tree_lookup(const ql_obj_type_t *type, qstr attr) {
    ql_attr_cache_entry_t *entry = ql_attr_cache_entry(type, attr);
    if (!ql_attr_cache_holds(entry, type, attr)) {
        walk_and_remember(entry, type, attr);
    }
    return entry;
}

static void ql_obj_class_lookup(class_lookup_data *lookup, const ql_obj_type_t *type);

// The walk from the first class with several bases on: the classes it
// enters are remembered from here (the common walk, along single bases,
// keeps no set).
static __attribute__((noinline)) void class_lookup_bases(class_lookup_data *lookup, const ql_obj_tuple_t *bases) {
    class_walk_t walk;
    class_walk_init(&walk);
    class_walk_track(&walk);
    lookup->walk = &walk;
    for (size_t i = 0; i < bases->len && lookup->dest[0] == QL_OBJ_NULL; i++) {
        assert(ql_obj_is_type(bases->items[i], &ql_type_type));
        const ql_obj_type_t *base = as_type(bases->items[i]);
        if (base != &ql_type_object && class_walk_enter_step(&walk, base)) {
            ql_obj_class_lookup(lookup, base);
        }
    }
    lookup->walk = nullptr;
    class_walk_done(&walk);
}

// The walk: depth first, left to right, each class once.  Answers in
// dest[0] the member, the sentinel (a native type on the way has the slot at
// slot_offset), or null.  object is searched only when the walk starts there.
static void ql_obj_class_lookup(class_lookup_data *lookup, const ql_obj_type_t *type) {
    assert(lookup->dest[0] == QL_OBJ_NULL && lookup->dest[1] == QL_OBJ_NULL);
    if (is_user_class(type)) {
        const ql_attr_cache_entry_t *entry = class_tree_lookup(type, lookup->attr);
        switch (entry->answer) {
            case QL_ATTR_CACHE_FOUND:
                answer_member(lookup, entry->found_type, entry->elem->value);
                return;
            case QL_ATTR_CACHE_NOT_FOUND:
                return;
            case QL_ATTR_CACHE_GENERAL:
                break;
        }
    }
    for (;;) {
        if (lookup->slot_offset != 0 && is_native_type(type)) {
            uint8_t slot_index = *(reinterpret_cast<const uint8_t *>(type) + lookup->slot_offset);
            if (slot_index != 0 || (lookup->slot_offset == QL_OBJ_TYPE_OFFSETOF_SLOT(iter) &&
                                    (type->flags & QL_TYPE_FLAG_ITER_MASK) != 0)) {
                lookup->dest[0] = QL_OBJ_SENTINEL;
                return;
            }
        }
        if (QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            ql_obj_dict_t *locals = QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
            assert(ql_obj_is_dict_or_ordereddict(QL_OBJ_FROM_PTR(locals)) && "a locals dict must be a dict");
            ql_map_elem_t *elem = ql_map_lookup_qstr(&locals->map, lookup->attr);
            if (elem != nullptr) {
                convert_found_member(lookup, type, elem->value);
                return;
            }
        }
        if (lookup->obj != QL_OBJ_NULL && !lookup->is_type && is_native_type(type) && type != &ql_type_object &&
            is_instance(lookup->obj)) {
            // Attributes a native base answers through its attr slot.
            ql_obj_t native = ql_obj_to_ptr<ql_obj_instance_t>(lookup->obj)->subobj[0];
            if (native != QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj)) {
                ql_load_method_maybe(native, lookup->attr, lookup->dest);
                if (lookup->dest[0] != QL_OBJ_NULL) {
                    return;
                }
            }
        }
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = QL_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            const ql_obj_tuple_t *bases = static_cast<const ql_obj_tuple_t *>(parent);
            size_t len = bases->len;
            if (lookup->walk == nullptr) {
                class_lookup_bases(lookup, bases);
                return;
            }
            for (size_t i = 0; i + 1 < len; i++) {
                assert(ql_obj_is_type(bases->items[i], &ql_type_type));
                const ql_obj_type_t *base = as_type(bases->items[i]);
                if (base == &ql_type_object || !class_walk_enter_step(lookup->walk, base)) {
                    continue;
                }
                ql_obj_class_lookup(lookup, base);
                if (lookup->dest[0] != QL_OBJ_NULL) {
                    return;
                }
            }
            assert(ql_obj_is_type(bases->items[len - 1], &ql_type_type));
            type = as_type(bases->items[len - 1]);
        } else {
            type = static_cast<const ql_obj_type_t *>(parent);
        }
        if (type == &ql_type_object || !class_walk_enter_step(lookup->walk, type)) {
            return;
        }
    }
}


// A walk over the class of an instance, answering into dest.
static void instance_lookup(ql_obj_t self_in, qstr attr, size_t slot_offset, ql_obj_t *dest) {
    class_lookup_data lookup = {self_in, attr, slot_offset, dest, false, nullptr};
    ql_obj_class_lookup(&lookup, ql_obj_get_type(self_in));
}

// The number of native types reached from type (0 or 1 for a valid class);
// the last one found goes to *last_native_base.
static size_t count_native_bases_walk(class_walk_t *walk, const ql_obj_type_t *type,
                                      const ql_obj_type_t **last_native_base) {
    ql_cstack_check();
    size_t count = 0;
    for (;;) {
        if (type == &ql_type_object) {
            return count;
        }
        if (is_native_type(type)) {
            *last_native_base = type;
            return count + 1;
        }
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return count;
        }
        const void *parent = QL_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            const ql_obj_tuple_t *bases = static_cast<const ql_obj_tuple_t *>(parent);
            class_walk_track(walk);
            for (size_t i = 0; i < bases->len; i++) {
                assert(ql_obj_is_type(bases->items[i], &ql_type_type));
                const ql_obj_type_t *base = as_type(bases->items[i]);
                if (class_walk_enter(walk, base)) {
                    count += count_native_bases_walk(walk, base, last_native_base);
                }
            }
            return count;
        }
        type = static_cast<const ql_obj_type_t *>(parent);
        if (!class_walk_enter(walk, type)) {
            return count;
        }
    }
}

static size_t instance_count_native_bases(const ql_obj_type_t *type, const ql_obj_type_t **last_native_base) {
    class_walk_t walk;
    class_walk_init(&walk);
    size_t count = count_native_bases_walk(&walk, type, last_native_base);
    class_walk_done(&walk);
    return count;
}

// --- instances ----------------------------------------------------------------------

// The exception record just made for an instance of a class derived from
// an exception type keeps the chain the instance had: that of the record
// it replaces (old, when the base __init__ runs again), and the chain
// attributes stored before any record existed (in an __init__ before the
// base's), which the members held until now.
static __attribute__((noinline)) void exception_record_keeps_chain(ql_obj_instance_t *self, ql_obj_t old) {
    ql_obj_t record = self->subobj[0];
    if (!ql_obj_is_native_exception_instance(record)) {
        return;
    }
    if (ql_obj_is_native_exception_instance(old)) {
        ql_obj_exception_keep_chain(old, record);
    }
    static const qstr_short_t chain_attrs[] = {QL_QSTR___context__, QL_QSTR___cause__, QL_QSTR___suppress_context__,
                                               QL_QSTR___traceback__};
    for (qstr attr : chain_attrs) {
        if (self->members.used == 0) {
            return;
        }
        ql_map_elem_t *elem = ql_map_lookup(&self->members, QL_OBJ_NEW_QSTR(attr), QL_MAP_LOOKUP);
        if (elem != nullptr) {
            ql_obj_t dest[2] = {QL_OBJ_SENTINEL, elem->value};
            ql_map_lookup(&self->members, QL_OBJ_NEW_QSTR(attr), QL_MAP_LOOKUP_REMOVE_IF_FOUND);
            ql_obj_exception_attr(QL_OBJ_FROM_PTR(self), attr, dest);
        }
    }
}

// Makes native the native part of an instance.
static inline void set_native_part(ql_obj_t self_in, ql_obj_t native) {
    ql_obj_instance_t *self = ql_obj_to_ptr<ql_obj_instance_t>(self_in);
    ql_obj_t old = self->subobj[0];
    self->subobj[0] = native;
    if ((old != QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj) || self->members.used != 0) &&
        (self->base.type->flags & QL_TYPE_FLAG_EXCEPTION_CLASS)) {
        exception_record_keeps_chain(self, old);
    }
}

ql_obj_t ql_obj_new_instance(const ql_obj_type_t *cls, const ql_obj_type_t **native_base) {
    *native_base = nullptr;
    size_t num_native_bases = instance_count_native_bases(cls, native_base);
    assert(num_native_bases < 2 && "a class has at most one native base");
    ql_obj_instance_t *o = ql_obj_malloc<ql_obj_instance_t>(cls, num_native_bases * sizeof(ql_obj_t));
    ql_map_init(&o->members, 0);
    if (num_native_bases != 0) {
        o->subobj[0] = QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj);
    }
    return QL_OBJ_FROM_PTR(o);
}

// Calls fun with first in front of the call's arguments (a heap array, freed
// after the call).  The method form passes fun and self as args[0] and [1].
static ql_obj_t call_with_prefix(size_t n_prefix, const ql_obj_t *prefix, size_t n_args, size_t n_kw,
                                 const ql_obj_t *args, bool as_method) {
    size_t n_words = m_checked_size(n_kw, 2, m_checked_size(1, n_args, n_prefix));
    ql_obj_t *call_args = m_new<ql_obj_t>(n_words);
    memcpy(call_args, prefix, n_prefix * sizeof(ql_obj_t));
    memcpy(call_args + n_prefix, args, (n_words - n_prefix) * sizeof(ql_obj_t));
    ql_obj_t result = as_method ? ql_call_method_n_kw(n_args, n_kw, call_args)
                                : ql_call_function_n_kw(prefix[0], n_args + 1, n_kw, call_args + 1);
    m_free(call_args);
    return result;
}

ql_obj_t ql_obj_instance_make_new(const ql_obj_type_t *cls, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    assert(is_user_class(cls));
    ql_obj_t member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    class_lookup_data lookup = {QL_OBJ_NULL, QL_QSTR___new__, QL_OBJ_TYPE_OFFSETOF_SLOT(make_new), member, false,
                                nullptr};
    ql_obj_class_lookup(&lookup, cls);

    const ql_obj_type_t *native_base = nullptr;
    ql_obj_t o;
    if (member[0] == QL_OBJ_NULL || member[0] == QL_OBJ_SENTINEL) {
        o = ql_obj_new_instance(cls, &native_base);
    } else {
        ql_obj_t cls_obj = QL_OBJ_FROM_PTR(cls);
        if (n_args == 0 && n_kw == 0) {
            o = ql_call_function_n_kw(member[0], 1, 0, &cls_obj);
        } else {
            ql_obj_t prefix[2] = {member[0], cls_obj};
            o = call_with_prefix(2, prefix, n_args, n_kw, args, false);
        }
        if (ql_obj_get_type(o) != cls) {
            // __new__ made something else: it is not initialised here.
            return o;
        }
    }

    member[0] = member[1] = QL_OBJ_NULL;
    instance_lookup(o, QL_QSTR___init__, 0, member);
    if (member[0] != QL_OBJ_NULL) {
        ql_obj_t result;
        if (n_args == 0 && n_kw == 0) {
            result = ql_call_method_n_kw(0, 0, member);
        } else {
            result = call_with_prefix(2, member, n_args, n_kw, args, true);
        }
        if (result != ql_const_none) {
            ql_raise_TypeError_varg(QL_MSG(init_should_return_none), ql_obj_get_type_str(result));
        }
    }

    if (native_base != nullptr) {
        ql_obj_instance_t *self = ql_obj_to_ptr<ql_obj_instance_t>(o);
        if (self->subobj[0] == QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj)) {
            // __init__ did not initialise the native base: it gets the
            // constructor's own arguments.
            set_native_part(o, QL_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args));
        }
    }
    return o;
}

// super().__init__(...) in a class with a native base: makes the native
// object from the arguments after self (again, when called again).
static ql_obj_t native_base_init_wrapper(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    ql_obj_t self_in = args[0];
    const ql_obj_type_t *native_base = nullptr;
    if (!is_instance(self_in) || instance_count_native_bases(ql_obj_get_type(self_in), &native_base) == 0) {
        // Reached through the class form of super: there is no instance
        // whose native part could be made.
        ql_raise_TypeError(QL_MSG(object_must_be_user_instance));
    }
    size_t n_kw = kw_args->used;
    size_t n_words = m_checked_size(n_kw, 2, n_args - 1);
    ql_obj_t *call_args = m_new<ql_obj_t>(n_words);
    memcpy(call_args, args + 1, (n_args - 1) * sizeof(ql_obj_t));
    memcpy(call_args + n_args - 1, kw_args->table.get(), n_kw * 2 * sizeof(ql_obj_t));
    ql_obj_t native = QL_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, call_args);
    set_native_part(self_in, native);
    m_free(call_args);
    return ql_const_none;
}

const ql_obj_fun_builtin_var_t ql_native_base_init_wrapper_obj = {
    {&ql_type_fun_builtin_var}, ql_fun_sig(1, QL_OBJ_FUN_ARGS_MAX, true),
    (const void *)(ql_fun_kw_t)native_base_init_wrapper};

// --- printing ---------------------------------------------------------------------

static void instance_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_obj_t member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    qstr meth = kind == PRINT_STR ? QL_QSTR___str__ : QL_QSTR___repr__;
    instance_lookup(self_in, meth, QL_OBJ_TYPE_OFFSETOF_SLOT(print), member);
    if (member[0] == QL_OBJ_NULL && kind == PRINT_STR) {
        instance_lookup(self_in, QL_QSTR___repr__, 0, member);
    }
    const ql_obj_type_t *type = ql_obj_get_type(self_in);
    if (member[0] == QL_OBJ_SENTINEL) {
        ql_obj_t native = native_part(self_in);
        if (ql_obj_is_native_exception_instance(native)) {
            // The exception prints its text; the class name is this class's.
            if (kind != PRINT_STR) {
                ql_printf(print, "%q", (qstr)type->name);
            }
            ql_obj_print_helper(print, native, (ql_print_kind_t)(kind | PRINT_EXC_SUBCLASS));
        } else {
            ql_obj_print_helper(print, native, kind);
        }
        return;
    }
    if (member[0] != QL_OBJ_NULL) {
        ql_obj_t text = ql_call_function_1(member[0], self_in);
        ql_obj_print_helper(print, text, PRINT_STR);
        return;
    }
    ql_printf(print, "<%q object at %p>", (qstr)type->name, ql_obj_to_ptr<void>(self_in));
}

// --- operators -------------------------------------------------------------------------

// The float and complex conversions of a native part: the value converts as
// it would anywhere a number is taken (float(I(3)) is 3.0, float(F(1.5)) is
// 1.5), where the native type's own slot would decline its own kind.
static ql_obj_t native_conversion(ql_unary_op_t op, ql_obj_t native) {
    if (op == QL_UNARY_OP_FLOAT_MAYBE) {
        ql_float_t value;
        return ql_obj_get_float_maybe(native, &value) ? ql_obj_new_float(value) : QL_OBJ_NULL;
    }
    return ql_obj_is_type(native, &ql_type_complex) ? native : ql_unary_op(op, native);
}

static ql_obj_t instance_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    ql_obj_t member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(self_in, ql_unary_op_method_name[op], QL_OBJ_TYPE_OFFSETOF_SLOT(unary_op), member);
    if (member[0] == QL_OBJ_SENTINEL) {
        if (op == QL_UNARY_OP_FLOAT_MAYBE || op == QL_UNARY_OP_COMPLEX_MAYBE) {
            return native_conversion(op, native_part(self_in));
        }
        return ql_unary_op(op, native_part(self_in));
    }
    if (member[0] != QL_OBJ_NULL) {
        ql_obj_t result = ql_call_function_1(member[0], self_in);
        if (op == QL_UNARY_OP_HASH) {
            // The hash is a machine word; a small int keeps its low 31 bits.
            return QL_OBJ_NEW_SMALL_INT(ql_obj_get_int_truncated(result));
        }
        if (op == QL_UNARY_OP_INT_MAYBE && !ql_obj_is_small_int(result) && !ql_obj_is_type(result, &ql_type_int)) {
            ql_raise_TypeError(QL_NO_MSG);
        }
        return result;
    }
    if (op == QL_UNARY_OP_HASH) {
        // Without __hash__: by address, unless __eq__ makes it unhashable.
        instance_lookup(self_in, QL_QSTR___eq__, 0, member);
        if (member[0] == QL_OBJ_NULL) {
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)self_in);
        }
    }
    return QL_OBJ_NULL;
}

// Native types whose in-place operators are their plain ones (their objects
// never change).  An in-place operator on an instance of a class derived
// from one falls back to the plain operator, so that the class's own plain
// method answers it as for any other instance.
static bool in_place_is_plain(const ql_obj_type_t *type) {
    static const ql_obj_type_t *const immutable[] = {&ql_type_int,   &ql_type_float, &ql_type_complex, &ql_type_str,
                                                     &ql_type_bytes, &ql_type_tuple, &ql_type_frozenset};
    for (const ql_obj_type_t *t : immutable) {
        if (type == t) {
            return true;
        }
    }
    return false;
}

static ql_obj_t instance_binary_op(ql_binary_op_t op, ql_obj_t lhs_in, ql_obj_t rhs_in) {
    ql_obj_t member[3] = {QL_OBJ_NULL, QL_OBJ_NULL, rhs_in};
    qstr name = op < QL_BINARY_OP_NUM_RUNTIME ? (qstr)ql_binary_op_method_name[op] : (qstr)QL_QSTRnull;
    instance_lookup(lhs_in, name, QL_OBJ_TYPE_OFFSETOF_SLOT(binary_op), member);
    ql_obj_t result;
    if (member[0] == QL_OBJ_SENTINEL) {
        ql_obj_t native = native_part(lhs_in);
        bool in_place = op >= QL_BINARY_OP_INPLACE_OR && op <= QL_BINARY_OP_INPLACE_POWER;
        if (op >= QL_BINARY_OP_REVERSE_OR && op <= QL_BINARY_OP_REVERSE_POWER) {
            // Native types know only the forward codes: the reflected
            // operation is the forward one with the operands swapped.  The
            // operator's left operand has declined already; when it is an
            // instance too only its native value takes part, so that its own
            // method is not asked again.
            ql_obj_t left = rhs_in;
            if (is_instance(left)) {
                left = ql_obj_instance_native(left);
                if (left == QL_OBJ_NULL) {
                    return QL_OBJ_NULL;
                }
            }
            result = ql_binary_op((ql_binary_op_t)(op - (QL_BINARY_OP_REVERSE_OR - QL_BINARY_OP_OR)), left, native);
        } else if (in_place && in_place_is_plain(ql_obj_get_type(native))) {
            return QL_OBJ_NULL;
        } else {
            result = ql_binary_op_on_native(op, native, rhs_in);
            if (in_place && result == native) {
                // The native base changed the instance's own part.
                return lhs_in;
            }
        }
    } else if (member[0] != QL_OBJ_NULL) {
        member[2] = rhs_in;
        result = ql_call_method_n_kw(1, 0, member);
        if (op == QL_BINARY_OP_CONTAINS) {
            return ql_obj_new_bool(ql_obj_is_true(result));
        }
        if (result == ql_const_notimplemented && (op == QL_BINARY_OP_EQUAL || op == QL_BINARY_OP_NOT_EQUAL) &&
            !is_instance(rhs_in)) {
            // The class's own equality declined a native value: the native
            // base compares, as that value's own equality would.
            ql_obj_t native = ql_obj_instance_native(lhs_in);
            if (native != QL_OBJ_NULL) {
                return ql_binary_op(op, native, rhs_in);
            }
        }
    } else {
        return QL_OBJ_NULL;
    }
    // NotImplemented lets the runtime go on to the reflected operation.
    return result == ql_const_notimplemented ? QL_OBJ_NULL : result;
}

ql_obj_t ql_obj_instance_native(ql_obj_t instance) {
    const ql_obj_type_t *native_base = nullptr;
    if (!is_instance(instance) || instance_count_native_bases(ql_obj_get_type(instance), &native_base) == 0) {
        return QL_OBJ_NULL;
    }
    return native_part(instance);
}

bool ql_obj_instance_reflects_first(ql_obj_t lhs, ql_obj_t rhs, qstr method_name) {
    const ql_obj_type_t *lhs_type = ql_obj_get_type(lhs);
    const ql_obj_type_t *rhs_type = ql_obj_get_type(rhs);
    if (rhs_type == lhs_type || !ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(rhs_type), QL_OBJ_FROM_PTR(lhs_type))) {
        return false;
    }
    ql_obj_t rhs_member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(rhs, method_name, 0, rhs_member);
    if (rhs_member[0] == QL_OBJ_NULL) {
        return false;
    }
    if (!is_instance(lhs)) {
        return true;
    }
    ql_obj_t lhs_member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(lhs, method_name, 0, lhs_member);
    return lhs_member[0] != rhs_member[0];
}

// --- item access, calls, iteration and buffers ------------------------------------

static ql_obj_t instance_subscr(ql_obj_t self_in, ql_obj_t index, ql_obj_t value) {
    ql_obj_t member[4] = {QL_OBJ_NULL, QL_OBJ_NULL, index, value};
    qstr name = value == QL_OBJ_SENTINEL ? QL_QSTR___getitem__
                : value == QL_OBJ_NULL   ? QL_QSTR___delitem__
                                         : QL_QSTR___setitem__;
    instance_lookup(self_in, name, QL_OBJ_TYPE_OFFSETOF_SLOT(subscr), member);
    if (member[0] == QL_OBJ_SENTINEL) {
        ql_obj_t native = native_part(self_in);
        const ql_obj_type_t *native_type = ql_obj_get_type(native);
        if (!QL_OBJ_TYPE_HAS_SLOT(native_type, subscr)) {
            return QL_OBJ_NULL;
        }
        return QL_OBJ_TYPE_GET_SLOT(native_type, subscr)(native, index, value);
    }
    if (member[0] == QL_OBJ_NULL) {
        return QL_OBJ_NULL;
    }
    member[2] = index;
    member[3] = value;
    if (value == QL_OBJ_SENTINEL) {
        return ql_call_method_n_kw(1, 0, member);
    }
    ql_call_method_n_kw(value == QL_OBJ_NULL ? 1 : 2, 0, member);
    return ql_const_none;
}

ql_obj_t ql_obj_instance_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_t member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(self_in, QL_QSTR___call__, QL_OBJ_TYPE_OFFSETOF_SLOT(call), member);
    if (member[0] == QL_OBJ_NULL) {
        ql_raise_TypeError_varg(QL_MSG(object_not_callable), ql_obj_get_type_str(self_in));
    }
    if (member[0] == QL_OBJ_SENTINEL) {
        return ql_call_function_n_kw(native_part(self_in), n_args, n_kw, args);
    }
    if (member[1] == QL_OBJ_NULL) {
        return ql_call_function_n_kw(member[0], n_args, n_kw, args);
    }
    return ql_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
}

bool ql_obj_instance_is_callable(ql_obj_t self_in) {
    ql_obj_t member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(self_in, QL_QSTR___call__, QL_OBJ_TYPE_OFFSETOF_SLOT(call), member);
    return member[0] != QL_OBJ_NULL;
}

ql_obj_t ql_obj_instance_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_t member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(self_in, QL_QSTR___iter__, QL_OBJ_TYPE_OFFSETOF_SLOT(iter), member);
    if (member[0] == QL_OBJ_NULL) {
        return QL_OBJ_NULL;
    }
    if (member[0] != QL_OBJ_SENTINEL) {
        return ql_call_method_n_kw(0, 0, member);
    }
    ql_obj_t native = native_part(self_in);
    const ql_obj_type_t *native_type = ql_obj_get_type(native);
    ql_uint_t kind = native_type->flags & QL_TYPE_FLAG_ITER_MASK;
    if (kind == QL_TYPE_FLAG_ITER_NEXT || kind == QL_TYPE_FLAG_ITER_LINES) {
        return native;
    }
    if (!QL_OBJ_TYPE_HAS_SLOT(native_type, iter)) {
        return QL_OBJ_NULL;
    }
    if (iter_buf == nullptr) {
        iter_buf = m_new<ql_obj_iter_buf_t>(1);
    }
    const void *slot = QL_OBJ_TYPE_GET_SLOT(native_type, iter);
    ql_getiter_fun_t getiter = kind == QL_TYPE_FLAG_ITER_PAIR
                                   ? static_cast<const ql_getiter_iternext_funcs_t *>(slot)->getiter
                                   : (ql_getiter_fun_t)slot;
    return getiter(native, iter_buf);
}

static ql_int_t instance_get_buffer(ql_obj_t self_in, ql_buffer_info_t *bufinfo, ql_uint_t flags) {
    // The empty name is no special method: only a native base answers.
    ql_obj_t member[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(self_in, QL_QSTR_, QL_OBJ_TYPE_OFFSETOF_SLOT(buffer), member);
    if (member[0] != QL_OBJ_SENTINEL) {
        return 1;
    }
    ql_obj_t native = native_part(self_in);
    const ql_obj_type_t *native_type = ql_obj_get_type(native);
    if (!QL_OBJ_TYPE_HAS_SLOT(native_type, buffer)) {
        return 1;
    }
    return QL_OBJ_TYPE_GET_SLOT(native_type, buffer)(native, bufinfo, flags);
}

// --- instance attributes -----------------------------------------------------------

// Calls the found member's __get__ (instance, type) when it has one.
static void apply_descriptor_get(ql_obj_t obj, ql_obj_t *dest) {
    ql_obj_t get[4];
    ql_load_method_maybe(dest[0], QL_QSTR___get__, get);
    if (get[0] != QL_OBJ_NULL) {
        get[2] = obj;
        get[3] = QL_OBJ_FROM_PTR(ql_obj_get_type(obj));
        dest[0] = ql_call_method_n_kw(2, 0, get);
        dest[1] = QL_OBJ_NULL;
    }
}

// The getter of a property found by a walk, called with the member's self.
static ql_obj_t property_get_value(ql_obj_t property, ql_obj_t self) {
    size_t n_proxy;
    const ql_obj_t *proxy = ql_obj_property_get(property, &n_proxy);
    if (proxy[0] == ql_const_none) {
        ql_raise_msg(&ql_type_AttributeError, QL_MSG(unreadable_attribute));
    }
    return ql_call_function_1(proxy[0], self);
}

static void instance_load_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    ql_obj_instance_t *self = ql_obj_to_ptr<ql_obj_instance_t>(self_in);
    ql_map_elem_t *elem = ql_map_lookup_qstr(&self->members, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == QL_QSTR___dict__) {
        // A read-only snapshot of the members.
        ql_obj_dict_t members = {{&ql_type_dict}, self->members};
        ql_obj_t copy = ql_obj_dict_copy(QL_OBJ_FROM_PTR(&members));
        ql_obj_to_ptr<ql_obj_dict_t>(copy)->map.is_fixed = 1;
        dest[0] = copy;
        return;
    }
    class_lookup_data lookup = {self_in, attr, 0, dest, false, nullptr};
    const ql_obj_type_t *type = self->base.type;
    ql_obj_class_lookup(&lookup, type);
    if (dest[0] != QL_OBJ_NULL) {
        if (type->flags & QL_TYPE_FLAG_ACCESSOR_MEMBERS) {
            if (ql_obj_is_type(dest[0], &ql_type_property)) {
                dest[0] = property_get_value(dest[0], self_for_member(&lookup, lookup.found_type));
            } else {
                apply_descriptor_get(self_in, dest);
            }
        }
        return;
    }
    switch (attr) {
        case QL_QSTR___getattr__:
        case QL_QSTR___delete__:
        case QL_QSTR___get__:
        case QL_QSTR___set__:
        case QL_QSTR___delattr__:
        case QL_QSTR___set_name__:
        case QL_QSTR___setattr__:
            return;
        default:
            break;
    }
    ql_obj_t getattr[3] = {QL_OBJ_NULL, QL_OBJ_NULL, QL_OBJ_NEW_QSTR(attr)};
    instance_lookup(self_in, QL_QSTR___getattr__, 0, getattr);
    if (getattr[0] != QL_OBJ_NULL) {
        getattr[2] = QL_OBJ_NEW_QSTR(attr);
        dest[0] = ql_call_method_n_kw(1, 0, getattr);
    }
}

bool ql_obj_instance_load_from_class(ql_obj_t obj, const ql_obj_type_t *type, qstr attr, ql_obj_t *dest) {
    if (attr == QL_QSTR___dict__) {
        return false;
    }
    const ql_attr_cache_entry_t *entry = class_tree_lookup(type, attr);
    if (entry->answer != QL_ATTR_CACHE_FOUND) {
        return false;
    }
    ql_obj_t member = entry->elem->value;
    if ((ql_obj_get_type(member)->flags & (QL_TYPE_FLAG_BIND_SELF | QL_TYPE_FLAG_NATIVE_FUN)) ==
        QL_TYPE_FLAG_BIND_SELF) {
        // A function written in Python: the method and its self.
        dest[0] = member;
        dest[1] = obj;
        return true;
    }
    dest[0] = dest[1] = QL_OBJ_NULL;
    class_lookup_data lookup = {obj, attr, 0, dest, false, nullptr};
    convert_found_member(&lookup, entry->found_type, member);
    return true;
}

static void members_store(ql_obj_instance_t *self, qstr attr, ql_obj_t *dest) {
    ql_obj_t value = dest[1];
    if (value == QL_OBJ_NULL) {
        if (ql_map_lookup(&self->members, QL_OBJ_NEW_QSTR(attr), QL_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = QL_OBJ_NULL;
        }
        return;
    }
    ql_map_lookup(&self->members, QL_OBJ_NEW_QSTR(attr), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = QL_OBJ_NULL;
}

// The last step of a store or delete: the members, except for the
// attributes an exception record keeps itself, which the record of an
// instance of a class derived from an exception type takes.
static void members_or_record_store(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    ql_obj_instance_t *self = ql_obj_to_ptr<ql_obj_instance_t>(self_in);
    if ((self->base.type->flags & QL_TYPE_FLAG_EXCEPTION_CLASS) && ql_obj_exception_is_record_attr(attr) &&
        ql_obj_is_exception_instance(self_in)) {
        ql_obj_exception_attr(self_in, attr, dest);
        return;
    }
    members_store(self, attr, dest);
}

// Store (dest[1] the value) or delete (dest[1] null); dest[0] becomes null
// when handled.
static void instance_store_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    ql_obj_instance_t *self = ql_obj_to_ptr<ql_obj_instance_t>(self_in);
    ql_obj_t value = dest[1];
    if (!(self->base.type->flags & QL_TYPE_FLAG_ACCESSOR_MEMBERS)) {
        // No properties, descriptors or __setattr__ anywhere in the tree.
        members_or_record_store(self_in, attr, dest);
        return;
    }
    ql_obj_t member[4] = {QL_OBJ_NULL, QL_OBJ_NULL, QL_OBJ_NULL, QL_OBJ_NULL};
    class_lookup_data lookup = {self_in, attr, 0, member, false, nullptr};
    ql_obj_class_lookup(&lookup, self->base.type);
    if (member[0] != QL_OBJ_NULL && ql_obj_is_type(member[0], &ql_type_property)) {
        size_t n_proxy;
        const ql_obj_t *proxy = ql_obj_property_get(member[0], &n_proxy);
        ql_obj_t accessor_self = self_for_member(&lookup, lookup.found_type);
        if (value == QL_OBJ_NULL) {
            if (proxy[2] != ql_const_none) {
                ql_call_function_1(proxy[2], accessor_self);
                dest[0] = QL_OBJ_NULL;
            }
        } else if (proxy[1] != ql_const_none) {
            ql_call_function_2(proxy[1], accessor_self, value);
            dest[0] = QL_OBJ_NULL;
        }
        return;
    }
    if (member[0] != QL_OBJ_NULL) {
        ql_obj_t method[4];
        ql_load_method_maybe(member[0], value == QL_OBJ_NULL ? QL_QSTR___delete__ : QL_QSTR___set__, method);
        if (method[0] != QL_OBJ_NULL) {
            method[2] = self_in;
            method[3] = value;
            ql_call_method_n_kw(value == QL_OBJ_NULL ? 1 : 2, 0, method);
            dest[0] = QL_OBJ_NULL;
            return;
        }
    }
    ql_obj_t hook[4] = {QL_OBJ_NULL, QL_OBJ_NULL, QL_OBJ_NULL, QL_OBJ_NULL};
    instance_lookup(self_in, value == QL_OBJ_NULL ? QL_QSTR___delattr__ : QL_QSTR___setattr__, 0, hook);
    if (hook[0] != QL_OBJ_NULL) {
        hook[2] = QL_OBJ_NEW_QSTR(attr);
        hook[3] = value;
        ql_call_method_n_kw(value == QL_OBJ_NULL ? 1 : 2, 0, hook);
        dest[0] = QL_OBJ_NULL;
        return;
    }
    members_or_record_store(self_in, attr, dest);
}

void ql_obj_instance_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] == QL_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// --- the type type -------------------------------------------------------------------

static void type_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_printf(print, "<class '%q'>", (qstr)as_type(self_in)->name);
}

static ql_obj_t type_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 3, false));
    switch (n_args) {
        case 1:
            return QL_OBJ_FROM_PTR(ql_obj_get_type(args[0]));
        case 3:
            if (!ql_obj_is_type(args[1], &ql_type_tuple) || !ql_obj_is_dict_or_ordereddict(args[2])) {
                ql_raise_TypeError(QL_NO_MSG);
            }
            return ql_obj_new_type(ql_obj_str_get_qstr(args[0]), args[1], args[2]);
        default:
            ql_raise_TypeError(QL_MSG(type_takes_1_or_3_arguments));
    }
}

static ql_obj_t type_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_type_t *self = as_type(self_in);
    if (!QL_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        ql_raise_TypeError_varg(QL_MSG(cannot_create_instances), (qstr)self->name);
    }
    return QL_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A class member that needs the accessor-aware attribute paths: __setattr__
// or __delattr__ themselves, a property, or anything with __get__, __set__
// or __delete__.
static bool check_for_special_accessors(ql_obj_t key, ql_obj_t value) {
    if (key == QL_OBJ_NEW_QSTR(QL_QSTR___setattr__) || key == QL_OBJ_NEW_QSTR(QL_QSTR___delattr__)) {
        return true;
    }
    if (ql_obj_is_type(value, &ql_type_property)) {
        return true;
    }
    static const uint16_t descriptor_names[] = {QL_QSTR___get__, QL_QSTR___set__, QL_QSTR___delete__};
    for (uint16_t name : descriptor_names) {
        ql_obj_t dest[2] = {QL_OBJ_NULL, QL_OBJ_NULL};
        ql_load_method_protected(value, name, dest, true);
        if (dest[0] != QL_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

static ql_obj_dict_t *type_locals(const ql_obj_type_t *type) {
    return QL_OBJ_TYPE_HAS_SLOT(type, locals_dict) ? QL_OBJ_TYPE_GET_SLOT(type, locals_dict) : nullptr;
}

// A type's locals as __dict__ shows them: read-only, and a native type's
// methods as functions that check their self (as when read from the type),
// since each reads its self as the type's record.
static ql_obj_t readable_locals(const ql_obj_type_t *type) {
    ql_obj_dict_t *locals = type_locals(type);
    if (locals == nullptr) {
        return QL_OBJ_FROM_PTR(&ql_const_empty_dict_obj);
    }
    bool native = !(type->flags & QL_TYPE_FLAG_USER_CLASS);
    if (locals->map.is_fixed && !native) {
        return QL_OBJ_FROM_PTR(locals);
    }
    ql_obj_t copy = ql_obj_dict_copy(QL_OBJ_FROM_PTR(locals));
    ql_map_t *map = &ql_obj_to_ptr<ql_obj_dict_t>(copy)->map;
    if (native) {
        for (size_t i = 0; i < map->alloc; i++) {
            if (ql_map_slot_is_filled(map, i)) {
                map->table[i].value = ql_checked_member(type, map->table[i].value);
            }
        }
    }
    map->is_fixed = 1;
    return copy;
}

static void type_load_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    const ql_obj_type_t *self = as_type(self_in);
    if (attr == QL_QSTR___name__) {
        dest[0] = QL_OBJ_NEW_QSTR(self->name);
        return;
    }
    if (attr == QL_QSTR___dict__) {
        dest[0] = readable_locals(self);
        return;
    }
    if (attr == QL_QSTR___bases__) {
        if (self == &ql_type_object) {
            dest[0] = ql_const_empty_tuple;
            return;
        }
        ql_obj_t parent = QL_OBJ_FROM_PTR(&ql_type_object);
        if (QL_OBJ_TYPE_HAS_SLOT(self, parent)) {
            parent = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(self, parent));
        }
        dest[0] = ql_obj_is_type(parent, &ql_type_tuple) ? parent : ql_obj_new_tuple(1, &parent);
        return;
    }
    class_lookup_data lookup = {self_in, attr, 0, dest, true, nullptr};
    ql_obj_class_lookup(&lookup, self);
}

static void type_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    assert(ql_obj_is_type(self_in, &ql_type_type));
    if (dest[0] == QL_OBJ_NULL) {
        type_load_attr(self_in, attr, dest);
        return;
    }
    ql_obj_type_t *self = ql_obj_to_ptr<ql_obj_type_t>(self_in);
    ql_obj_dict_t *locals = type_locals(self);
    if (locals == nullptr || locals->map.is_fixed) {
        return;
    }
    ql_obj_t key = QL_OBJ_NEW_QSTR(attr);
    if (dest[1] == QL_OBJ_NULL) {
        if (ql_map_lookup(&locals->map, key, QL_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = QL_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & QL_TYPE_FLAG_ACCESSOR_MEMBERS) && check_for_special_accessors(key, dest[1])) {
        if (self->flags & QL_TYPE_FLAG_HAS_SUBCLASSES) {
            // Subclasses already took the fast attribute paths from this
            // class's flags.
            ql_raise_msg(&ql_type_AttributeError, QL_MSG(cant_add_special_method_to_subclassed_class));
        }
        self->flags |= QL_TYPE_FLAG_ACCESSOR_MEMBERS;
    }
    ql_map_lookup(&locals->map, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = QL_OBJ_NULL;
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_type, QL_QSTR_type, QL_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

// --- building a class ---------------------------------------------------------------

// One pending __set_name__ call: method, self, next node and name, then
// reused as the call's argument array (method, self, owner, name).
struct setname_list_t {
    ql_obj_t method;
    ql_obj_t self;
    ql_obj_t next;
    ql_obj_t name;
};
static_assert(sizeof(setname_list_t) == 4 * sizeof(ql_obj_t));

// A class made by a metaclass derived from type is an instance of that
// metaclass whose native part is the class record: the record stands for it
// as a base and in subclass tests.  Anything else answers itself.
static ql_obj_t class_record(ql_obj_t obj) {
    if (ql_obj_is_type(obj, &ql_type_type) || !is_instance(obj)) {
        return obj;
    }
    ql_obj_t record = ql_obj_cast_to_native_base(obj, QL_OBJ_FROM_PTR(&ql_type_type));
    return record != QL_OBJ_NULL && ql_obj_is_type(record, &ql_type_type) ? record : obj;
}

// The bases with every class made by a metaclass replaced by its class
// record; the tuple itself when there is none.
static ql_obj_t class_records_of_bases(ql_obj_t bases_tuple) {
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(bases_tuple, &len, &items);
    ql_obj_t records = bases_tuple;
    for (size_t i = 0; i < len; i++) {
        ql_obj_t record = class_record(items[i]);
        if (record == items[i]) {
            continue;
        }
        if (records == bases_tuple) {
            records = ql_obj_new_tuple(len, items);
        }
        ql_obj_to_ptr<ql_obj_tuple_t>(records)->items[i] = record;
    }
    return records;
}

size_t ql_type_slots_filled(std::span<const ql_type_slot_t> slots) {
    size_t n = 0;
    for (const ql_type_slot_t &slot : slots) {
        n += slot.value != nullptr;
    }
    return n;
}

void ql_obj_type_init(ql_obj_type_t *type, uint16_t flags, qstr name, std::span<const ql_type_slot_t> slots) {
    // The index field of each slot id, in the ids' order.
    static constexpr uint8_t ql_obj_type_t::*index_of[] = {
        &ql_obj_type_t::slot_index_make_new, &ql_obj_type_t::slot_index_print,
        &ql_obj_type_t::slot_index_call,     &ql_obj_type_t::slot_index_unary_op,
        &ql_obj_type_t::slot_index_binary_op, &ql_obj_type_t::slot_index_attr,
        &ql_obj_type_t::slot_index_subscr,   &ql_obj_type_t::slot_index_iter,
        &ql_obj_type_t::slot_index_buffer,   &ql_obj_type_t::slot_index_protocol,
        &ql_obj_type_t::slot_index_parent,   &ql_obj_type_t::slot_index_locals_dict,
    };
    static_assert(std::size(index_of) == QL_SLOT_locals_dict + 1);
    type->base.type = &ql_type_type;
    type->flags = flags;
    type->name = (uint16_t)name;
    size_t n = 0;
    for (const ql_type_slot_t &slot : slots) {
        if (slot.value != nullptr) {
            assert(slot.id < std::size(index_of));
            type->*index_of[slot.id] = (uint8_t)(n + 1);
            type->slots[n++] = slot.value;
        }
    }
}

ql_obj_t ql_obj_new_type(qstr name, ql_obj_t bases_tuple, ql_obj_t locals_dict) {
    uint16_t flags = QL_TYPE_FLAG_USER_CLASS | QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_ANY_TYPE |
                     QL_TYPE_FLAG_EQ_OWN_NE;
    bases_tuple = class_records_of_bases(bases_tuple);
    size_t bases_len;
    ql_obj_t *bases_items;
    ql_obj_tuple_get(bases_tuple, &bases_len, &bases_items);
    for (size_t i = 0; i < bases_len; i++) {
        if (!ql_obj_is_type(bases_items[i], &ql_type_type)) {
            ql_raise_TypeError(QL_NO_MSG);
        }
        ql_obj_type_t *base = ql_obj_to_ptr<ql_obj_type_t>(bases_items[i]);
        if (!QL_OBJ_TYPE_HAS_SLOT(base, make_new)) {
            ql_raise_TypeError_varg(QL_MSG(type_not_acceptable_base_type), (qstr)base->name);
        }
        if (base == &ql_type_slice) {
            // Subscripts know a slice by its exact type: instances of a
            // subclass could never act as slices.
            ql_raise_NotImplementedError(QL_MSG(cannot_subclass_slice));
        }
        flags |= base->flags & QL_TYPE_FLAG_ACCESSOR_MEMBERS;
        if (is_user_class(base)) {
            base->flags |= QL_TYPE_FLAG_HAS_SUBCLASSES;
        }
    }

    const void *protocol = nullptr;
    if (bases_len > 0) {
        protocol = QL_OBJ_TYPE_GET_SLOT_OR_NULL(as_type(bases_items[0]), protocol);
    }
    const void *parent = nullptr;
    if (bases_len > 0) {
        parent = bases_len == 1 ? QL_OBJ_TO_PTR(bases_items[0]) : QL_OBJ_TO_PTR(bases_tuple);
    }
    ql_obj_dict_t *locals = ql_obj_to_ptr<ql_obj_dict_t>(locals_dict);
    // The class dict, the parent and the protocol follow the shared slots.
    const ql_type_slot_t slots[] = QL_TYPE_SLOTS(
        make_new, ql_obj_instance_make_new, print, instance_print, call, ql_obj_instance_call,
        unary_op, instance_unary_op, binary_op, instance_binary_op, attr, ql_obj_instance_attr,
        subscr, instance_subscr, iter, ql_obj_instance_getiter, buffer, instance_get_buffer,
        locals_dict, locals, parent, parent, protocol, protocol);
    size_t num_slots = ql_type_slots_filled(slots);
    ql_obj_type_t *o =
        static_cast<ql_obj_type_t *>(m_malloc0(m_checked_size(num_slots, sizeof(void *), sizeof(ql_obj_type_t))));
    ql_obj_type_init(o, flags, name, slots);
    ql_attr_cache_add_class_dict(&locals->map);

    // Members that need the accessor paths, and pending __set_name__ calls.
    setname_list_t setname_head = {};
    setname_list_t *setname_tail = &setname_head;
    ql_map_t *locals_map = &locals->map;
    for (size_t i = 0; i < locals_map->alloc; i++) {
        if (!ql_map_slot_is_filled(locals_map, i)) {
            continue;
        }
        ql_map_elem_t elem = locals_map->table[i];
        if (!(o->flags & QL_TYPE_FLAG_ACCESSOR_MEMBERS) && check_for_special_accessors(elem.key, elem.value)) {
            o->flags |= QL_TYPE_FLAG_ACCESSOR_MEMBERS;
        }
        ql_obj_t setname[2];
        ql_load_method_maybe(elem.value, QL_QSTR___set_name__, setname);
        if (setname[1] != QL_OBJ_NULL) {
            setname_tail->method = setname[0];
            setname_tail->self = setname[1];
            setname_tail->name = elem.key;
            setname_list_t *next = static_cast<setname_list_t *>(m_malloc(sizeof(setname_list_t)));
            *next = {};
            setname_tail->next = QL_OBJ_FROM_PTR(next);
            setname_tail = next;
        }
    }

    const ql_obj_type_t *native_base;
    if (instance_count_native_bases(o, &native_base) > 1) {
        ql_raise_TypeError(QL_MSG(multiple_bases_layout_conflict));
    }
    // Marks a class derived from an exception type as one, so that attribute
    // stores know its instances keep an exception record.
    ql_obj_is_exception_type(QL_OBJ_FROM_PTR(o));

    // __new__ is implicitly a static method.
    ql_map_elem_t *elem = ql_map_lookup(locals_map, QL_OBJ_NEW_QSTR(QL_QSTR___new__), QL_MAP_LOOKUP);
    if (elem != nullptr && ql_obj_get_type(elem->value)->name == QL_QSTR_function) {
        ql_obj_static_class_method_t *wrapped =
            ql_obj_malloc<ql_obj_static_class_method_t>(&ql_type_staticmethod);
        wrapped->fun = elem->value;
        elem->value = QL_OBJ_FROM_PTR(wrapped);
    }

    for (setname_list_t *node = &setname_head; node->method != QL_OBJ_NULL;) {
        setname_list_t *next = ql_obj_to_ptr<setname_list_t>(node->next);
        node->next = QL_OBJ_FROM_PTR(o);
        ql_call_method_n_kw(2, 0, &node->method);
        node = next;
    }
    return QL_OBJ_FROM_PTR(o);
}

// --- super --------------------------------------------------------------------------

static ql_obj_t super_make_new(const ql_obj_type_t *type_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(2, 2, false));
    if (!ql_obj_is_type(args[0], &ql_type_type)) {
        ql_raise_TypeError(QL_MSG(super_first_argument_must_be_type));
    }
    ql_obj_t cls = args[1];
    if (!ql_obj_is_type(cls, &ql_type_type)) {
        cls = QL_OBJ_FROM_PTR(ql_obj_get_type(cls));
    }
    if (!ql_obj_is_subclass(cls, args[0])) {
        ql_raise_TypeError(QL_NO_MSG);
    }
    ql_obj_super_t *o = ql_obj_malloc<ql_obj_super_t>(type_in);
    o->type = args[0];
    o->obj = args[1];
    return QL_OBJ_FROM_PTR(o);
}

static void super_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    ql_obj_super_t *self = ql_obj_to_ptr<ql_obj_super_t>(self_in);
    ql_print_str(print, "<super: ");
    ql_obj_print_helper(print, self->type, PRINT_STR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, self->obj, PRINT_STR);
    ql_print_str(print, ">");
}

static void super_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    assert(ql_obj_is_type(self_in, &ql_type_super));
    ql_obj_super_t *self = ql_obj_to_ptr<ql_obj_super_t>(self_in);
    assert(ql_obj_is_type(self->type, &ql_type_type));
    const ql_obj_type_t *type = as_type(self->type);

    class_lookup_data lookup = {self->obj, attr,
                                attr == QL_QSTR___init__ ? QL_OBJ_TYPE_OFFSETOF_SLOT(make_new) : 0, dest, false,
                                nullptr};
    // The bases of the type are searched, not the type itself.
    if (QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
        const void *parent = QL_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent_is_tuple(parent)) {
            const ql_obj_tuple_t *bases = static_cast<const ql_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len && dest[0] == QL_OBJ_NULL; i++) {
                if (as_type(bases->items[i]) != &ql_type_object) {
                    ql_obj_class_lookup(&lookup, as_type(bases->items[i]));
                }
            }
        } else if (parent != &ql_type_object) {
            ql_obj_class_lookup(&lookup, static_cast<const ql_obj_type_t *>(parent));
        }
    }
    if (dest[0] == QL_OBJ_NULL) {
        // object's own __init__, __new__, __setattr__ and __delattr__.
        lookup.slot_offset = 0;
        ql_obj_class_lookup(&lookup, &ql_type_object);
        return;
    }
    if (dest[0] == QL_OBJ_SENTINEL) {
        dest[0] = QL_OBJ_FROM_PTR(&ql_native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (ql_obj_is_type(dest[0], &ql_type_property)) {
        dest[0] = property_get_value(dest[0], self_for_member(&lookup, lookup.found_type));
        return;
    }
    apply_descriptor_get(self->obj, dest);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_super, QL_QSTR_super, QL_TYPE_FLAG_NONE, make_new, super_make_new, print,
                         super_print, attr, super_attr);

void ql_load_super_method(qstr attr, ql_obj_t *dest) {
    ql_obj_super_t super = {{&ql_type_super}, dest[1], dest[2]};
    ql_load_method(QL_OBJ_FROM_PTR(&super), attr, dest);
}

// --- staticmethod and classmethod ----------------------------------------------------

static ql_obj_t static_class_method_make_new(const ql_obj_type_t *self, size_t n_args, size_t n_kw,
                                             const ql_obj_t *args) {
    assert(self == &ql_type_staticmethod || self == &ql_type_classmethod);
    ql_arg_check_num_sig(n_args, n_kw, QL_OBJ_FUN_MAKE_SIG(1, 1, false));
    ql_obj_static_class_method_t *o = ql_obj_malloc<ql_obj_static_class_method_t>(self);
    o->fun = args[0];
    return QL_OBJ_FROM_PTR(o);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_staticmethod, QL_QSTR_staticmethod, QL_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_classmethod, QL_QSTR_classmethod, QL_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);

// --- subclass tests --------------------------------------------------------------------

static bool is_subclass_walk(class_walk_t *walk, ql_const_obj_t object, ql_const_obj_t classinfo) {
    ql_cstack_check();
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!ql_obj_is_type(object, &ql_type_type)) {
            return false;
        }
        const ql_obj_type_t *self = as_type(object);
        if (!QL_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        const void *parent = QL_OBJ_TYPE_GET_SLOT(self, parent);
        if (parent_is_tuple(parent)) {
            const ql_obj_tuple_t *bases = static_cast<const ql_obj_tuple_t *>(parent);
            class_walk_track(walk);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (class_walk_enter(walk, as_type(bases->items[i])) &&
                    is_subclass_walk(walk, bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = QL_OBJ_FROM_PTR(parent);
        }
        if (!class_walk_enter(walk, as_type(object))) {
            return false;
        }
    }
}

bool ql_obj_is_subclass_fast(ql_const_obj_t object, ql_const_obj_t classinfo) {
    class_walk_t walk;
    class_walk_init(&walk);
    bool is_subclass = is_subclass_walk(&walk, object, classinfo);
    class_walk_done(&walk);
    return is_subclass;
}

bool ql_obj_is_subclass(ql_obj_t object, ql_obj_t classinfo) {
    size_t len;
    ql_obj_t *items;
    object = class_record(object);
    classinfo = class_record(classinfo);
    if (ql_obj_is_type(classinfo, &ql_type_type)) {
        len = 1;
        items = &classinfo;
    } else if (ql_obj_is_type(classinfo, &ql_type_tuple)) {
        ql_obj_tuple_get(classinfo, &len, &items);
    } else {
        ql_raise_TypeError(QL_MSG(issubclass_arg_2_must_be_class_or_tuple));
    }
    for (size_t i = 0; i < len; i++) {
        ql_obj_t item = class_record(items[i]);
        // object is the base of everything, though no native type names it.
        if (item == QL_OBJ_FROM_PTR(&ql_type_object) || ql_obj_is_subclass_fast(object, item)) {
            return true;
        }
    }
    return false;
}

static ql_obj_t ql_builtin_isinstance(ql_obj_t object, ql_obj_t classinfo) {
    return ql_obj_new_bool(ql_obj_is_subclass(QL_OBJ_FROM_PTR(ql_obj_get_type(object)), classinfo));
}

static ql_obj_t ql_builtin_issubclass(ql_obj_t object, ql_obj_t classinfo) {
    object = class_record(object);
    if (!ql_obj_is_type(object, &ql_type_type)) {
        ql_raise_TypeError(QL_MSG(issubclass_arg_1_must_be_class));
    }
    return ql_obj_new_bool(ql_obj_is_subclass(object, classinfo));
}

QL_DEFINE_CONST_FUN_OBJ_2(ql_builtin_isinstance_obj, ql_builtin_isinstance);
QL_DEFINE_CONST_FUN_OBJ_2(ql_builtin_issubclass_obj, ql_builtin_issubclass);
