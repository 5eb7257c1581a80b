// Enumeration constants: members of an enumeration type, listed in its
// locals table, each with a signed 16-bit value and a name.  Every
// enumeration class of the bindings is made this way:
//
//   BK_ENUM_MEMBER(watchdog_watchdogmode_raise_obj, watchdog_watchdogmode_type, WATCHDOGMODE_RAISE, QL_QSTR_RAISE);
//   static const ql_rom_map_elem_t watchdog_watchdogmode_locals_table[] = {
//       {QL_ROM_QSTR(QL_QSTR_RAISE), QL_ROM_PTR(&watchdog_watchdogmode_raise_obj)}, ...};
//   BK_DEFINE_ENUM_TYPE(watchdog_watchdogmode_type, QL_QSTR_watchdog, QL_QSTR_WatchDogMode,
//                       watchdog_watchdogmode_locals_table);
//
// Members are told apart by identity or by value; each prints as
// "module.Type.MEMBER".
#pragma once
#include "py/obj.h"
#include "py/objdict.h"

struct bk_enum_obj_t {
    ql_obj_base_t base;
    int16_t value;
    uint16_t name;
};

// The member of the enumeration type with the value, or None.
ql_obj_t bk_enum_find(const ql_obj_type_t *type, int value);
// The value of a member of exactly that type; TypeError naming the argument
// otherwise.
int bk_enum_value(const ql_obj_type_t *type, ql_obj_t obj, qstr arg_name);
// The member behind a self that must be a member of `type` (TypeError
// otherwise), as the kit's self accessors check.
const bk_enum_obj_t *bk_enum_self(ql_obj_t self_in, const ql_obj_type_t *type);
// Prints "module.Type.MEMBER".
void bk_enum_obj_print_helper(uint16_t module, const ql_print_t *print, ql_obj_t obj);

// A member of `type`: its value and its interned name.
#define BK_ENUM_MEMBER(obj_name, type, value, name_qstr) \
    const bk_enum_obj_t obj_name = {{&type}, (int16_t)(value), (name_qstr)}
// The enumeration type `type` named `name_qstr` of module `module_qstr`,
// with its members in `locals_table`.
#define BK_DEFINE_ENUM_TYPE(type, module_qstr, name_qstr, locals_table)                                     \
    static QL_DEFINE_CONST_DICT(type##_locals_dict, locals_table);                                           \
    static void type##_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {             \
        bk_enum_obj_print_helper(module_qstr, print, self_in);                                               \
    }                                                                                                        \
    QL_DEFINE_CONST_OBJ_TYPE(type, name_qstr, QL_TYPE_FLAG_NONE, print, type##_print, locals_dict,          \
                             &type##_locals_dict)
