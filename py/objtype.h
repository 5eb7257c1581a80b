// Classes made at run time and their instances, the type type, super, the
// static and class method wrappers and the subclass tests.
//
// A class written in Python is a type record on the heap whose slots are
// the same instance functions for every class; they find the class's special
// methods by a depth-first walk over the class tree.  A class may derive
// from one native type; its instances then carry that type's own object as
// their native sub-object.
#pragma once
#include <span>

#include "py/obj.h"
#include "py/objfun.h"

// --- instances --------------------------------------------------------------------

// An instance of a class made at run time.  subobj holds one word only when
// the class has a native base: that base's object, or the placeholder
// ql_native_base_init_wrapper_obj until the base is initialised.
struct ql_obj_instance_t {
    ql_obj_base_t base;
    ql_map_t members;
    ql_obj_t subobj[];
};

// The native sub-object's placeholder; called through super().__init__ it
// makes the native object from its arguments.
extern const ql_obj_fun_builtin_var_t ql_native_base_init_wrapper_obj;

// A new instance of cls (a class made at run time) with no members and, when
// the class has a native base, the placeholder as its native part; the native
// base (or null) goes to *native_base.
ql_obj_t ql_obj_new_instance(const ql_obj_type_t *cls, const ql_obj_type_t **native_base);

// The slots every class made at run time shares.
ql_obj_t ql_obj_instance_make_new(const ql_obj_type_t *cls, size_t n_args, size_t n_kw, const ql_obj_t *args);
void ql_obj_instance_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest);
ql_obj_t ql_obj_instance_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args);
// The iter slot of classes made at run time (it takes no heap buffer of its
// own when the caller offers none).
ql_obj_t ql_obj_instance_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf);
// True when the class has __call__ or a callable native base.
bool ql_obj_instance_is_callable(ql_obj_t self_in);

// The load of an attribute or method as ql_load_method answers it, for the
// common case only: an instance of a class made at run time without
// accessor members, the name among its members or in the dict of a class
// made at run time that the class-tree walk reaches before any native type
// (the attribute lookup cache remembers which).  False (dest untouched) for
// anything else, which the general path then answers.
// The first step is inline for the interpreter's attribute opcodes.
bool ql_obj_instance_load_from_class(ql_obj_t obj, const ql_obj_type_t *type, qstr attr, ql_obj_t *dest);
QL_ALWAYSINLINE bool ql_obj_instance_load_fast(ql_obj_t obj, qstr attr, ql_obj_t *dest) {
    if (!ql_obj_is_obj(obj)) {
        return false;
    }
    const ql_obj_type_t *type = ql_obj_to_ptr<ql_obj_base_t>(obj)->type;
    if ((type->flags & (QL_TYPE_FLAG_USER_CLASS | QL_TYPE_FLAG_ACCESSOR_MEMBERS)) != QL_TYPE_FLAG_USER_CLASS ||
        attr == QL_QSTR___class__) {
        return false;
    }
    ql_map_elem_t *elem = ql_map_lookup_qstr(&ql_obj_to_ptr<ql_obj_instance_t>(obj)->members, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        dest[1] = QL_OBJ_NULL;
        return true;
    }
    return ql_obj_instance_load_from_class(obj, type, attr, dest);
}

// The store of an attribute value as ql_store_attr makes it, for an instance
// of a class made at run time without accessor members: into its members.
// False (nothing done) for anything else.
QL_ALWAYSINLINE bool ql_obj_instance_store_fast(ql_obj_t obj, qstr attr, ql_obj_t value) {
    if (!ql_obj_is_obj(obj) || value == QL_OBJ_NULL) {
        return false;
    }
    const ql_obj_type_t *type = ql_obj_to_ptr<ql_obj_base_t>(obj)->type;
    if ((type->flags & (QL_TYPE_FLAG_USER_CLASS | QL_TYPE_FLAG_ACCESSOR_MEMBERS)) != QL_TYPE_FLAG_USER_CLASS) {
        return false;
    }
    ql_map_t *members = &ql_obj_to_ptr<ql_obj_instance_t>(obj)->members;
    ql_map_lookup(members, QL_OBJ_NEW_QSTR(attr), QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return true;
}

// The object itself when its type is native_type (or a native type derived
// from it); the native sub-object of an instance of a class derived from it;
// else null.  An instance whose native part is not made yet raises
// NotImplementedError here, so native code never sees the placeholder.
ql_obj_t ql_obj_cast_to_native_base(ql_obj_t self_in, ql_const_obj_t native_type);
// The same for the self a native method of `type` is given: TypeError "self
// must be of type X, not Y" instead of null.
ql_obj_t ql_obj_native_self(ql_obj_t self_in, const ql_obj_type_t *type);
// Raises NotImplementedError (the base class __init__ must run first) when
// native is the placeholder.
void ql_obj_assert_native_inited(ql_obj_t native);

// --- type records made at run time ------------------------------------------------

// One filled slot of a type record made at run time: its QL_SLOT_ id and
// its value.
struct ql_type_slot_t {
    uint8_t id;
    const void *value;
};
// A slot list as name/value pairs, written like QL_DEFINE_CONST_OBJ_TYPE's:
//   const ql_type_slot_t slots[] = QL_TYPE_SLOTS(make_new, f, print, g);
#define QL_TYPE_SLOT_(a, b) ql_type_slot_t{QL_SLOT_##a, (const void *)(b)},
#define QL_TYPE_SLOTS(...) {QL_FOR_PAIRS(QL_TYPE_SLOT_, __VA_ARGS__)}

// The number of slots of the list that have a value: the room a record
// needs after its header.
size_t ql_type_slots_filled(std::span<const ql_type_slot_t> slots);
// Writes a type record's header and packs the slots that have a value in
// the order listed (a null value leaves its slot absent); the record has
// room for them and its other slot indexes are zero.
void ql_obj_type_init(ql_obj_type_t *type, uint16_t flags, qstr name, std::span<const ql_type_slot_t> slots);

// --- classes ------------------------------------------------------------------------

// Builds a class from its name, a tuple of bases and the class dict (which
// the class shares, not copies).
ql_obj_t ql_obj_new_type(qstr name, ql_obj_t bases_tuple, ql_obj_t locals_dict);

// --- subclass tests ---------------------------------------------------------------

// True when object is the class or derives from it through parent slots
// (depth first, left to right).  Native types have no parent object, so a
// type derives from object only when a class names it as a base.
bool ql_obj_is_subclass_fast(ql_const_obj_t object, ql_const_obj_t classinfo);
// The test behind isinstance and issubclass: classinfo is a class or a tuple
// of classes (TypeError otherwise); object counts as every type's base.
bool ql_obj_is_subclass(ql_obj_t object, ql_obj_t classinfo);
QL_DECLARE_CONST_FUN_OBJ_2(ql_builtin_isinstance_obj);
QL_DECLARE_CONST_FUN_OBJ_2(ql_builtin_issubclass_obj);

// --- super ---------------------------------------------------------------------------

struct ql_obj_super_t {
    ql_obj_base_t base;
    ql_obj_t type;
    ql_obj_t obj;
};
extern const ql_obj_type_t ql_type_super;
// The interpreter's super().name load inside a method: dest[1] holds the
// class, dest[2] the instance; dest[0] and dest[1] receive the method and
// its self.  AttributeError when nothing is found.
void ql_load_super_method(qstr attr, ql_obj_t *dest);

// --- staticmethod and classmethod ----------------------------------------------

struct ql_obj_static_class_method_t {
    ql_obj_base_t base;
    ql_obj_t fun;
};
typedef ql_obj_static_class_method_t ql_rom_obj_static_class_method_t;
extern const ql_obj_type_t ql_type_staticmethod;
extern const ql_obj_type_t ql_type_classmethod;
#define QL_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_obj) \
    const ql_obj_static_class_method_t obj_name = {{&ql_type_classmethod}, fun_obj}
#define QL_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_obj) \
    const ql_obj_static_class_method_t obj_name = {{&ql_type_staticmethod}, fun_obj}
