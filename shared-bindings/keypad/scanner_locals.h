// The members every scanner type lists first, in this order: deinit,
// __del__, __enter__, __exit__, events, key_count and reset, each refusing
// a deinitialised scanner.  Each scanner type gets its own function objects
// over its own record, so that every one checks its self's type.
#pragma once
#include "py/objfun.h"
#include "py/objproperty.h"
#include "shared-bindings/keypad/__init__.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/keypad/__init__.h"

template <typename T>
keypad_scanner_obj_t *keypad_checked_scanner(ql_obj_t self_in) {
    return &bk_checked_self<T>(self_in, common_hal_keypad_deinited)->base;
}
template <typename T>
ql_obj_t keypad_scanner_get_events(ql_obj_t self_in) {
    return QL_OBJ_FROM_PTR(common_hal_keypad_generic_get_events(keypad_checked_scanner<T>(self_in)));
}
template <typename T>
ql_obj_t keypad_scanner_get_key_count(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT((ql_int_t)common_hal_keypad_generic_get_key_count(keypad_checked_scanner<T>(self_in)));
}
template <typename T>
ql_obj_t keypad_scanner_reset(ql_obj_t self_in) {
    common_hal_keypad_generic_reset(keypad_checked_scanner<T>(self_in));
    return ql_const_none;
}

// The function objects of the shared members for record T, named after
// `prefix` (prefix##_deinit_obj is the class's own).
#define KEYPAD_SCANNER_MEMBERS(prefix, T)                                                        \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_events_obj, keypad_scanner_get_events<T>);      \
    static BK_PROPERTY_GETTER(prefix##_events_obj, &prefix##_get_events_obj);                     \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_key_count_obj, keypad_scanner_get_key_count<T>); \
    static BK_PROPERTY_GETTER(prefix##_key_count_obj, &prefix##_get_key_count_obj);               \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_reset_obj, keypad_scanner_reset<T>)

#define KEYPAD_SCANNER_LOCALS(prefix)                                            \
    BK_DEINIT_ROWS(prefix##_deinit_obj),                                         \
        {QL_ROM_QSTR(QL_QSTR_events), QL_ROM_PTR(&prefix##_events_obj)},         \
        {QL_ROM_QSTR(QL_QSTR_key_count), QL_ROM_PTR(&prefix##_key_count_obj)},   \
        {QL_ROM_QSTR(QL_QSTR_reset), QL_ROM_PTR(&prefix##_reset_obj)}
