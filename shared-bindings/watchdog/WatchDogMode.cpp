// watchdog.WatchDogMode: the members RAISE and RESET.
#include "shared-bindings/watchdog/WatchDogMode.h"

#include "py/objdict.h"

static const bk_enum_obj_t watchdog_watchdogmode_raise_obj = {
    {&watchdog_watchdogmode_type}, WATCHDOGMODE_RAISE, QL_QSTR_RAISE};
static const bk_enum_obj_t watchdog_watchdogmode_reset_obj = {
    {&watchdog_watchdogmode_type}, WATCHDOGMODE_RESET, QL_QSTR_RESET};

static const ql_rom_map_elem_t watchdog_watchdogmode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_RAISE), QL_ROM_PTR(&watchdog_watchdogmode_raise_obj)},
    {QL_ROM_QSTR(QL_QSTR_RESET), QL_ROM_PTR(&watchdog_watchdogmode_reset_obj)},
};
static QL_DEFINE_CONST_DICT(watchdog_watchdogmode_locals_dict, watchdog_watchdogmode_locals_table);

static void watchdog_watchdogmode_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    bk_enum_obj_print_helper(QL_QSTR_watchdog, print, self_in);
}

QL_DEFINE_CONST_OBJ_TYPE(watchdog_watchdogmode_type, QL_QSTR_WatchDogMode, QL_TYPE_FLAG_NONE, print,
                         watchdog_watchdogmode_print, locals_dict, &watchdog_watchdogmode_locals_dict);
