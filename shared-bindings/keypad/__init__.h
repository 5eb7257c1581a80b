// The members every key scanner type lists: events, key_count and reset,
// each refusing a deinitialised scanner.
#pragma once
#include "py/obj.h"
#include "py/objfun.h"
#include "py/objproperty.h"

extern const ql_obj_property_t keypad_generic_events_obj;
extern const ql_obj_property_t keypad_generic_key_count_obj;
QL_DECLARE_CONST_FUN_OBJ_1(keypad_generic_reset_obj);
