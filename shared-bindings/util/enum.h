// Enumeration constants: members of an enumeration type, listed in its
// locals table, each with a signed 16-bit value and a name.
#pragma once
#include "py/obj.h"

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
// Prints "module.Type.MEMBER".
void bk_enum_obj_print_helper(uint16_t module, const ql_print_t *print, ql_obj_t obj);
