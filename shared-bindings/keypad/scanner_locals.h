// The locals every scanner type lists first, in this order: deinit,
// __del__, __enter__, __exit__, events, key_count, reset.
#pragma once
#include "shared-bindings/keypad/__init__.h"
#include "shared-bindings/util/kit.h"

#define KEYPAD_SCANNER_LOCALS(deinit_obj)                                             \
    BK_DEINIT_ROWS(deinit_obj),                                                       \
        {QL_ROM_QSTR(QL_QSTR_events), QL_ROM_PTR(&keypad_generic_events_obj)},        \
        {QL_ROM_QSTR(QL_QSTR_key_count), QL_ROM_PTR(&keypad_generic_key_count_obj)},  \
        {QL_ROM_QSTR(QL_QSTR_reset), QL_ROM_PTR(&keypad_generic_reset_obj)}
