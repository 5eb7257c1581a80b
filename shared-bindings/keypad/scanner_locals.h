// The locals every scanner type lists first, in this order: deinit,
// __del__, __enter__, __exit__, events, key_count, reset.
#pragma once
#include "py/objdict.h"
#include "py/objfun.h"
#include "shared-bindings/keypad/__init__.h"
#include "shared/runtime/context_manager_helpers.h"

#define KEYPAD_SCANNER_LOCALS(deinit_obj)                                             \
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&deinit_obj)},                           \
        {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&deinit_obj)},                      \
        {QL_ROM_QSTR(QL_QSTR___enter__), QL_ROM_PTR(&ql_identity_obj)},               \
        {QL_ROM_QSTR(QL_QSTR___exit__), QL_ROM_PTR(&default___exit___obj)},           \
        {QL_ROM_QSTR(QL_QSTR_events), QL_ROM_PTR(&keypad_generic_events_obj)},        \
        {QL_ROM_QSTR(QL_QSTR_key_count), QL_ROM_PTR(&keypad_generic_key_count_obj)},  \
        {QL_ROM_QSTR(QL_QSTR_reset), QL_ROM_PTR(&keypad_generic_reset_obj)}
