// watchdog.WatchDogMode: the members RAISE and RESET.
#include "shared-bindings/watchdog/WatchDogMode.h"

// Defines the two enumeration members as constants and the type whose table lists them.
// WATCHDOGMODE_NONE gets no member, because a stopped watchdog is read and set as None.
static BK_ENUM_MEMBER(watchdog_watchdogmode_raise_obj, watchdog_watchdogmode_type, WATCHDOGMODE_RAISE, QL_QSTR_RAISE);
static BK_ENUM_MEMBER(watchdog_watchdogmode_reset_obj, watchdog_watchdogmode_type, WATCHDOGMODE_RESET, QL_QSTR_RESET);

static const ql_rom_map_elem_t watchdog_watchdogmode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_RAISE), QL_ROM_PTR(&watchdog_watchdogmode_raise_obj)},
    {QL_ROM_QSTR(QL_QSTR_RESET), QL_ROM_PTR(&watchdog_watchdogmode_reset_obj)},
};
BK_DEFINE_ENUM_TYPE(watchdog_watchdogmode_type, QL_QSTR_watchdog, QL_QSTR_WatchDogMode,
                    watchdog_watchdogmode_locals_table);
