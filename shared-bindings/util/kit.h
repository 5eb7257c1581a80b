// The binding kit: what every binding of a class over a claimed resource
// (pins, buses, devices, host resources) writes the same way.
//
// How a binding uses it (shared-bindings/keypad/EventQueue.cpp and
// shared-bindings/touchio/TouchIn.cpp are short examples):
//   - Every record a binding takes as self names the Python type whose
//     objects carry it, once, beside the type's declaration:
//     `BK_TYPE_OF(<record>, <module>_<class>_type);` (a record without it
//     does not compile with any accessor below).  A Python program can hand
//     a method or property any object as self (`Type.__dict__['m'](5)`, a
//     property copied into another class), so every self accessor first
//     checks the object's type: the type itself, a native type derived
//     from it, or a Python subclass (whose native part is taken); anything
//     else raises TypeError "self must be of type X, not Y" before the
//     record is touched.
//   - Every method and property except deinit takes its object through
//     `bk_checked<T>(self_in)` (the class names its deinitialised test in
//     `bk_class_traits<T>`) or `bk_checked_self(self_in,
//     common_hal_<module>_<class>_deinited)`, which check the type and then
//     raise the one deinitialised ValueError (`raise_deinited_error`).
//     Objects that cannot be deinitialised take `bk_self<T>(self_in)` (the
//     type check alone); transfers of a bus take `bk_locked_self(self_in,
//     ..._deinited, ..._has_lock)`, which also demands the bus's lock.
//     Another native object given as an argument is taken through
//     `bk_checked_arg`.
//   - deinit is `static BK_DEFINE_DEINIT_OBJ(<module>_<class>_deinit_obj,
//     common_hal_<module>_<class>_deinit);` and the locals table starts with
//     `BK_DEINIT_ROWS(<module>_<class>_deinit_obj)`: deinit, __del__ (the
//     finaliser, the same function), __enter__ (answers the object) and
//     __exit__ (calls deinit).  Allocate such objects with
//     `ql_obj_malloc_with_finaliser`.  Code on another thread than the
//     program's (a sound's read on the output's thread) is refused the
//     deinit with RuntimeError; a class whose deinit is made to end work of
//     that thread (the audio output and sources) uses
//     BK_DEFINE_DEINIT_OBJ_ANY_THREAD.  A class whose context ends by
//     closing it uses `BK_DEFINE_CLOSE_OBJS` and `BK_CLOSE_ROWS` instead.
//   - Enumeration classes are `bk_enum_obj_t` members (shared-bindings/util/
//     enum.h): `BK_ENUM_MEMBER` for each member, `BK_DEFINE_ENUM_TYPE` for
//     the class; `bk_enum_value` and `bk_enum_find` convert.
//   - Properties are the checked rows `BK_GET`, `BK_GETSET` and `BK_SET`
//     (below), or the `_AFTER_DEINIT` rows for the few members a class
//     leaves usable after deinit; older bindings still write
//     `BK_PROPERTY_GETTER`/`BK_PROPERTY_GETSET` (util.h) over a checked self.
//   - The module file ends with its globals table,
//     `BK_DEFINE_MODULE(<module>, <module>_module_globals_table);` and the
//     registration line `QL_REGISTER_MODULE(QL_QSTR_<module>, ql_module_<module>);`.
//   - Argument tables shared by several bindings (the I2C transfers of every
//     I2C-like class) live in shared-bindings/util/arg_tables.h.
#pragma once
#include <concepts>
#include <cstddef>
#include <type_traits>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/record_type.h"
#include "shared-bindings/util/util.h"
#include "shared/runtime/context_manager_helpers.h"

// The record behind self_in once its type is checked.  The exact type is
// compared first: the subclass walk runs only when it differs.
template <typename T>
T *bk_self(ql_obj_t self_in) {
    using record_type = bk_record_type<std::remove_const_t<T>>;
    if constexpr (requires { record_type::native(self_in); }) {
        return ql_obj_to_ptr<T>(record_type::native(self_in));
    } else {
        const ql_obj_type_t *type = record_type::type();
        if (!ql_obj_is_type(self_in, type)) [[unlikely]] {
            self_in = ql_obj_native_self(self_in, type);
        }
        return ql_obj_to_ptr<T>(self_in);
    }
}

// The native record behind self_in (type checked), or the deinitialised
// ValueError when the implementation reports it deinitialised.
template <typename T>
T *bk_checked_self(ql_obj_t self_in, bool (*deinited)(T *)) {
    T *self = bk_self<T>(self_in);
    if (deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// The same for a record already taken from its object (a subclass's native
// part, for example).
template <typename T>
T *bk_checked_self(T *self, bool (*deinited)(T *)) {
    if (deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// The native record behind an argument that must be a live object of the
// type: TypeError naming the argument for any other type ("%q must be of
// type %q, not %q"), the deinitialised ValueError for a deinitialised one.
// Every binding that takes another native object (a bitmap, palette, bus,
// framebuffer ...) takes it through this.  A binding that runs Python code
// after taking it (a callback, an argument's __int__) checks the record
// again with bk_still_live before it touches its storage.
template <typename T>
T *bk_checked_arg(ql_obj_t obj, const ql_obj_type_t *type, bool (*deinited)(T *), qstr arg_name) {
    return bk_checked_self(ql_obj_to_ptr<T>(ql_arg_validate_type(obj, type, arg_name)), deinited);
}

// The same for an argument that may be None, which gives null.
template <typename T>
T *bk_checked_arg_or_none(ql_obj_t obj, const ql_obj_type_t *type, bool (*deinited)(T *), qstr arg_name) {
    return obj == ql_const_none ? nullptr : bk_checked_arg(obj, type, deinited, arg_name);
}

// The deinitialised ValueError when any of the records taken earlier (null
// ones stand for absent optional arguments) was deinitialised since: by
// Python code the binding ran after taking them (a callback, an __int__ or
// __float__ of an argument, a user sequence).  Bindings call it just before
// the operation that touches the records' storage.
template <typename T, typename... Rest>
void bk_still_live(bool (*deinited)(T *), T *record, Rest *...rest) {
    if (record != nullptr && deinited(record)) {
        raise_deinited_error();
    }
    if constexpr (sizeof...(rest) > 0) {
        bk_still_live(deinited, rest...);
    }
}

// The record behind self_in when it is live and its lock is held (by
// whoever holds it): the deinitialised ValueError, else RuntimeError
// "Function requires lock".  Buses check their transfers with it.
template <typename T>
T *bk_locked_self(ql_obj_t self_in, bool (*deinited)(T *), bool (*has_lock)(T *)) {
    T *self = bk_checked_self(self_in, deinited);
    if (!has_lock(self)) {
        bk_raise_lock_required();
    }
    return self;
}

// The same for a record that begins with a head (`base`) whose
// implementation answers for every kind of record (the key scanners):
// bk_checked_self<keypad_keys_obj_t>(self_in, common_hal_keypad_deinited).
template <typename T, typename Head>
    requires(!std::is_same_v<T, Head>)
T *bk_checked_self(ql_obj_t self_in, bool (*deinited)(Head *)) {
    T *self = bk_self<T>(self_in);
    static_assert(std::is_same_v<decltype(self->base), std::remove_const_t<Head>>, "the record must begin with the head");
    if (deinited(&self->base)) {
        raise_deinited_error();
    }
    return self;
}

namespace bk_kit_detail {
template <typename T>
T *record_of(void (*)(T *));
} // namespace bk_kit_detail

// deinit (and __del__) of a binding: the implementation's deinit, which
// must be harmless on a deinitialised record, and None.  Refused on another
// thread than the program's (bk_refuse_free_on_other_thread), unless the
// class's deinit is made for it: the audio output, sources and effects,
// whose pulls run on the output's thread and whose deinit ends a pull under
// way.
template <auto deinit, bool any_thread = false>
ql_obj_t bk_deinit_method(ql_obj_t self_in) {
    using record_t = std::remove_pointer_t<decltype(bk_kit_detail::record_of(deinit))>;
    record_t *self = bk_self<record_t>(self_in);
    if constexpr (!any_thread) {
        bk_refuse_free_on_other_thread();
    }
    deinit(self);
    return ql_const_none;
}

#define BK_DEFINE_DEINIT_OBJ(obj_name, deinit) QL_DEFINE_CONST_FUN_OBJ_1(obj_name, bk_deinit_method<deinit>)
#define BK_DEFINE_DEINIT_OBJ_ANY_THREAD(obj_name, deinit) \
    QL_DEFINE_CONST_FUN_OBJ_1(obj_name, (bk_deinit_method<deinit, true>))

// The first rows of the locals table of every class with deinit.  A class
// whose table lists them in another order writes the deinit and __del__
// rows itself beside BK_CONTEXT_MANAGER_ROWS.
#define BK_CONTEXT_MANAGER_ROWS                                          \
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},    \
        {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&default___exit___obj)}
#define BK_DEINIT_ROWS(deinit_obj)                                                                                  \
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&deinit_obj)}, {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&deinit_obj)}, \
        BK_CONTEXT_MANAGER_ROWS

// A class whose context ends by closing it (the sockets): the function
// objects of its close (also the finaliser) and of an __exit__ that calls
// it, named after `prefix`, and their rows beside __enter__ (which answers
// the object); the class lists `close` itself.
template <ql_obj_t (*close)(ql_obj_t)>
ql_obj_t bk_exit_closes(size_t n_args, const ql_obj_t *args) {
    (void)n_args;
    return close(args[0]);
}
#define BK_DEFINE_CLOSE_OBJS(prefix, close_fn)                         \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_close_obj, close_fn);    \
    static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(prefix##___exit___obj, 4, 4, bk_exit_closes<close_fn>)
#define BK_CLOSE_ROWS(prefix)                                                 \
    {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},         \
        {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&prefix##___exit___obj)}, \
        {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&prefix##_close_obj)}

// The module object `ql_module_<name>` over a constant globals table.
#define BK_DEFINE_MODULE(name, globals_table)                                              \
    static QL_DEFINE_CONST_DICT(name##_module_globals, globals_table);                     \
    extern const ql_obj_module_t ql_module_##name;                                         \
    const ql_obj_module_t ql_module_##name = {{&ql_type_module},                           \
                                              const_cast<ql_obj_dict_t *>(&name##_module_globals)}

// ---- Checked property rows --------------------------------------------------
//
// A class tells the kit how to recognise a deinitialised record by
// specialising bk_class_traits<T> with `static bool deinited(T *self)`; a
// class without deinit says so with BK_CLASS_WITHOUT_DEINIT(T).  Getters are
// `ql_obj_t get(T *self)` and setters `void set(T *self, ql_obj_t value)`:
// the rows below convert self_in for them, so no property takes its record
// by hand.  Every row checks the type of self (bk_self); BK_GET, BK_GETSET
// and BK_SET then raise the deinitialised ValueError.  The few properties
// that stay usable after deinit get the rows whose names end in
// _AFTER_DEINIT; their accessors must not touch storage that deinit
// released.  Methods take their record through bk_checked<T>, or
// bk_self_after_deinit<T> where a member stays usable after deinit.
template <typename T>
struct bk_class_traits;

#define BK_CLASS_WITHOUT_DEINIT(T)                     \
    template <>                                        \
    struct bk_class_traits<T> {                        \
        static bool deinited(T *) {                    \
            return false;                              \
        }                                              \
        static constexpr bool has_deinit = false;      \
    }

template <typename T>
concept bk_checkable_class = requires(T *self) {
    { bk_class_traits<T>::deinited(self) } -> std::same_as<bool>;
};

template <typename T>
constexpr bool bk_class_has_deinit() {
    if constexpr (requires { bk_class_traits<T>::has_deinit; }) {
        return bk_class_traits<T>::has_deinit;
    } else {
        return true;
    }
}

// The live record behind self_in, or the deinitialised ValueError.
template <bk_checkable_class T>
T *bk_checked(ql_obj_t self_in) {
    return bk_checked_self<T>(self_in, bk_class_traits<T>::deinited);
}

// A member that converts what it was given (an argument's __float__,
// __index__, __bool__ or __iter__) runs Python code, which may deinit the
// very object the member works on.  Members convert first and take their
// record after; a member that must take it first (or whose conversion
// happens inside the implementation) takes it again through this once the
// conversion ran, before it touches storage that deinit released.
template <bk_checkable_class T>
T *bk_live_after_conversion(T *self) {
    return bk_checked_self<T>(self, bk_class_traits<T>::deinited);
}

// The record behind self_in for a member its class leaves usable after
// deinit; only such members may take it this way.
template <bk_checkable_class T>
    requires(bk_class_has_deinit<T>())
T *bk_self_after_deinit(ql_obj_t self_in) {
    return bk_self<T>(self_in);
}

namespace bk_kit_detail {
template <typename T>
T *record_of_getter(ql_obj_t (*)(T *));
template <typename T>
T *record_of_setter(void (*)(T *, ql_obj_t));

template <auto get>
using getter_record_t = std::remove_pointer_t<decltype(record_of_getter(get))>;
template <auto set>
using setter_record_t = std::remove_pointer_t<decltype(record_of_setter(set))>;
} // namespace bk_kit_detail

template <auto get>
ql_obj_t bk_checked_get(ql_obj_t self_in) {
    return get(bk_checked<bk_kit_detail::getter_record_t<get>>(self_in));
}
template <auto set>
ql_obj_t bk_checked_set(ql_obj_t self_in, ql_obj_t value) {
    set(bk_checked<bk_kit_detail::setter_record_t<set>>(self_in), value);
    return ql_const_none;
}
template <auto get>
ql_obj_t bk_get_after_deinit(ql_obj_t self_in) {
    return get(bk_self_after_deinit<bk_kit_detail::getter_record_t<get>>(self_in));
}
template <auto set>
ql_obj_t bk_set_after_deinit(ql_obj_t self_in, ql_obj_t value) {
    set(bk_self_after_deinit<bk_kit_detail::setter_record_t<set>>(self_in), value);
    return ql_const_none;
}

// The property object `name` (static, with its function objects) over a
// getter and/or a setter, each wrapped by one of the conversions above.
#define BK_PROPERTY_ROW_GET_(name, get_via, get)                                 \
    static QL_DEFINE_CONST_FUN_OBJ_1(name##_getter_fun, get_via<get>);           \
    static BK_PROPERTY_GETTER(name, &name##_getter_fun)
#define BK_PROPERTY_ROW_GETSET_(name, get_via, get, set_via, set)                \
    static QL_DEFINE_CONST_FUN_OBJ_1(name##_getter_fun, get_via<get>);           \
    static QL_DEFINE_CONST_FUN_OBJ_2(name##_setter_fun, set_via<set>);           \
    static BK_PROPERTY_GETSET(name, &name##_getter_fun, &name##_setter_fun)

// Checked: every access to a deinitialised object raises.
#define BK_GET(name, get) BK_PROPERTY_ROW_GET_(name, bk_checked_get, get)
#define BK_GETSET(name, get, set) BK_PROPERTY_ROW_GETSET_(name, bk_checked_get, get, bk_checked_set, set)
#define BK_SET(name, set)                                                        \
    static QL_DEFINE_CONST_FUN_OBJ_2(name##_setter_fun, bk_checked_set<set>);    \
    static BK_PROPERTY_SETTER(name, &name##_setter_fun)

// Usable after deinit, as the class's documentation promises.
#define BK_GET_AFTER_DEINIT(name, get) BK_PROPERTY_ROW_GET_(name, bk_get_after_deinit, get)
#define BK_GETSET_AFTER_DEINIT(name, get, set) \
    BK_PROPERTY_ROW_GETSET_(name, bk_get_after_deinit, get, bk_set_after_deinit, set)
// Read after deinit; written only while live (the setter reaches storage
// that deinit releases).
#define BK_GET_AFTER_DEINIT_SET_CHECKED(name, get, set) \
    BK_PROPERTY_ROW_GETSET_(name, bk_get_after_deinit, get, bk_checked_set, set)
// Written after deinit; read only while live.
#define BK_GET_CHECKED_SET_AFTER_DEINIT(name, get, set) \
    BK_PROPERTY_ROW_GETSET_(name, bk_checked_get, get, bk_set_after_deinit, set)
