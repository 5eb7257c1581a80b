// Attribute lookup, store and delete: a type's attr slot, then its locals
// dict, and the conversion of a member found there into what the caller
// needs (a method and its self, a checked function, a property's value, the
// function behind a static or class method).
#include <cassert>
#include <cstring>

#include "py/builtin.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"

// A native method read from its native type itself: calling it checks that
// the first argument really has that type, since the method reads its self
// as that type's record.
struct ql_obj_checked_fun_t {
    ql_obj_base_t base;
    ql_ptr<const ql_obj_type_t> type;
    ql_obj_t fun;
};

// The native part of a subclass's object is what the method reads; any
// other object is refused before the method sees it.
static ql_obj_t checked_fun_call(ql_obj_t self_in, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_checked_fun_t *self = ql_obj_to_ptr<ql_obj_checked_fun_t>(self_in);
    if (n_args == 0) {
        return ql_call_function_n_kw(self->fun, n_args, n_kw, args);
    }
    ql_obj_t record = ql_obj_native_self(args[0], self->type.get());
    if (record == args[0]) {
        return ql_call_function_n_kw(self->fun, n_args, n_kw, args);
    }
    size_t n_all = n_args + 2 * n_kw;
    ql_obj_t *with_record = m_new<ql_obj_t>(n_all);
    memcpy(with_record, args, n_all * sizeof(ql_obj_t));
    with_record[0] = record;
    return ql_call_function_n_kw(self->fun, n_args, n_kw, with_record);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_checked_fun, QL_QSTR_function, QL_TYPE_FLAG_BIND_SELF, call, checked_fun_call);

static ql_obj_t new_checked_fun(const ql_obj_type_t *type, ql_obj_t fun) {
    ql_obj_checked_fun_t *o = ql_obj_malloc<ql_obj_checked_fun_t>(&ql_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return QL_OBJ_FROM_PTR(o);
}

bool ql_member_needs_checked_self(const ql_obj_type_t *type, ql_obj_t member) {
    uint32_t flags = ql_obj_get_type(member)->flags;
    return (flags & QL_TYPE_FLAG_BIND_SELF) && (flags & QL_TYPE_FLAG_NATIVE_FUN) &&
           !(type->flags & QL_TYPE_FLAG_USER_CLASS) && type != &ql_type_object;
}

ql_obj_t ql_checked_member(const ql_obj_type_t *type, ql_obj_t member) {
    return ql_member_needs_checked_self(type, member) ? new_checked_fun(type, member) : member;
}

static ql_map_t *locals_map(const ql_obj_type_t *type) {
    ql_obj_dict_t *locals = QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
    assert(ql_obj_is_dict_or_ordereddict(QL_OBJ_FROM_PTR(locals)) && "a locals dict must be a dict");
    return &locals->map;
}

// QL_OBJ_NULL when the type's locals dict does not hold attr.
static ql_obj_t lookup_locals(const ql_obj_type_t *type, qstr attr) {
    if (!QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return QL_OBJ_NULL;
    }
    ql_map_elem_t *elem = ql_map_lookup_qstr(locals_map(type), attr);
    return elem == nullptr ? QL_OBJ_NULL : elem->value;
}

void ql_convert_member_lookup(ql_obj_t self, const ql_obj_type_t *type, ql_obj_t member, ql_obj_t *dest) {
    const ql_obj_type_t *member_type = ql_obj_get_type(member);
    if (member_type->flags & QL_TYPE_FLAG_BIND_SELF) {
        if ((member_type->flags & QL_TYPE_FLAG_NATIVE_FUN) && (type->flags & QL_TYPE_FLAG_USER_CLASS)) {
            // A native function stored in a class defined in Python is a
            // plain (static) function.
            dest[0] = member;
        } else if (self == QL_OBJ_NULL && ql_member_needs_checked_self(type, member)) {
            dest[0] = new_checked_fun(type, member);
        } else {
            dest[0] = member;
            dest[1] = self;
        }
    } else if (member_type == &ql_type_staticmethod) {
        dest[0] = ql_obj_to_ptr<ql_obj_static_class_method_t>(member)->fun;
    } else if (member_type == &ql_type_classmethod) {
        dest[0] = ql_obj_to_ptr<ql_obj_static_class_method_t>(member)->fun;
        if (self == QL_OBJ_NULL) {
            dest[1] = QL_OBJ_FROM_PTR(type);
        } else if (ql_obj_get_type(self) == &ql_type_type) {
            dest[1] = self;
        } else {
            dest[1] = QL_OBJ_FROM_PTR(ql_obj_get_type(self));
        }
    } else if (member_type == &ql_type_property && !(type->flags & QL_TYPE_FLAG_USER_CLASS) &&
               self != QL_OBJ_NULL) {
        size_t n_proxy;
        const ql_obj_t *proxy = ql_obj_property_get(member, &n_proxy);
        if (proxy[0] == ql_const_none) {
            ql_raise_msg(&ql_type_AttributeError, QL_MSG(unreadable_attribute));
        }
        dest[0] = ql_call_function_1(proxy[0], self);
    } else {
        dest[0] = member;
    }
}

void ql_load_method_maybe(ql_obj_t obj, qstr attr, ql_obj_t *dest) {
    dest[0] = QL_OBJ_NULL;
    dest[1] = QL_OBJ_NULL;
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    if (attr == QL_QSTR___class__) {
        dest[0] = QL_OBJ_FROM_PTR(type);
        return;
    }
    if (attr == QL_QSTR___next__ && (type->flags & QL_TYPE_FLAG_ITER_MASK) != 0) {
        // Native iterators answer __next__ with the built-in next.
        dest[0] = QL_OBJ_FROM_PTR(&ql_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (QL_OBJ_TYPE_HAS_SLOT(type, attr)) {
        QL_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] != QL_OBJ_NULL || dest[1] != QL_OBJ_SENTINEL) {
            return;
        }
        // The slot asked for the locals dict to be consulted.
        dest[1] = QL_OBJ_NULL;
    }
    ql_obj_t member = lookup_locals(type, attr);
    if (member == QL_OBJ_NULL) {
        return;
    }
    if (ql_obj_is_type(member, &ql_type_property) && !(type->flags & QL_TYPE_FLAG_ACCESSOR_MEMBERS)) {
        return;
    }
    ql_convert_member_lookup(obj, type, member, dest);
}

void ql_load_method(ql_obj_t obj, qstr attr, ql_obj_t *dest) {
    if (ql_obj_instance_load_fast(obj, attr, dest)) {
        return;
    }
    ql_load_method_maybe(obj, attr, dest);
    if (dest[0] != QL_OBJ_NULL) {
        return;
    }
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    if (type == &ql_type_type) {
        ql_raise_msg_varg(&ql_type_AttributeError, QL_MSG(type_object_has_no_attribute),
                          (qstr)ql_obj_to_ptr<ql_obj_type_t>(obj)->name, attr);
    }
    ql_raise_msg_varg(&ql_type_AttributeError, QL_MSG(object_has_no_attribute), ql_obj_get_type_str(obj), attr);
}

void ql_load_method_protected(ql_obj_t obj, qstr attr, ql_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else if (catch_all_exc) {
        // An interrupt or the board's end that stopped the lookup is not
        // dropped: it goes back into the pending slot, for the caller to
        // see there and for the next check to raise.
        if (ql_exception_is_pending_kind(nlr.ret_val)) {
            ql_pending_put_back(nlr.ret_val);
        }
    } else if (!ql_obj_exception_match(nlr.ret_val, &ql_type_AttributeError)) {
        nlr_jump(nlr.ret_val);
    }
}

ql_obj_t ql_load_attr(ql_obj_t obj, qstr attr) {
    ql_obj_t dest[2];
    ql_load_method(obj, attr, dest);
    if (dest[1] == QL_OBJ_NULL) {
        return dest[0];
    }
    return ql_obj_new_bound_meth(dest[0], dest[1]);
}

// A store the members of an instance must not take: an attribute that the
// exception record of an instance of a class derived from an exception type
// keeps itself (the instance's attr slot sends it there).
static inline bool exception_record_store(ql_obj_t obj, qstr attr) {
    return ql_obj_is_obj(obj) && (ql_obj_get_type(obj)->flags & QL_TYPE_FLAG_EXCEPTION_CLASS) &&
           ql_obj_exception_is_record_attr(attr);
}

void ql_store_attr(ql_obj_t obj, qstr attr, ql_obj_t value) {
    if (!exception_record_store(obj, attr) && ql_obj_instance_store_fast(obj, attr, value)) {
        return;
    }
    const ql_obj_type_t *type = ql_obj_get_type(obj);
    if (QL_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ql_obj_t dest[2] = {QL_OBJ_SENTINEL, value};
        QL_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[0] == QL_OBJ_NULL) {
            return;
        }
    } else {
        ql_obj_t member = lookup_locals(type, attr);
        if (member != QL_OBJ_NULL && ql_obj_is_type(member, &ql_type_property)) {
            size_t n_proxy;
            const ql_obj_t *proxy = ql_obj_property_get(member, &n_proxy);
            if (value == QL_OBJ_NULL) {
                if (n_proxy == 3 && proxy[2] != ql_const_none) {
                    ql_call_function_1(proxy[2], obj);
                    return;
                }
            } else if (n_proxy >= 2 && proxy[1] != ql_const_none) {
                ql_call_function_2(proxy[1], obj, value);
                return;
            }
        }
    }
    ql_raise_msg_varg(&ql_type_AttributeError, QL_MSG(cant_set_attribute), attr);
}
