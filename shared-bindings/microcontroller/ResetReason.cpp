// microcontroller.ResetReason: the enumeration of reset reasons.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/objdict.h"
#include "shared-bindings/util/enum.h"

#define RESET_REASON(member, value) \
    static const bk_enum_obj_t mcu_reset_reason_##member##_obj = {{&mcu_reset_reason_type}, (value), QL_QSTR_##member}

RESET_REASON(POWER_ON, MCU_RESET_REASON_POWER_ON);
RESET_REASON(BROWNOUT, MCU_RESET_REASON_BROWNOUT);
RESET_REASON(SOFTWARE, MCU_RESET_REASON_SOFTWARE);
RESET_REASON(DEEP_SLEEP_ALARM, MCU_RESET_REASON_DEEP_SLEEP_ALARM);
RESET_REASON(RESET_PIN, MCU_RESET_REASON_RESET_PIN);
RESET_REASON(WATCHDOG, MCU_RESET_REASON_WATCHDOG);
RESET_REASON(UNKNOWN, MCU_RESET_REASON_UNKNOWN);
RESET_REASON(RESCUE_DEBUG, MCU_RESET_REASON_RESCUE_DEBUG);

static const ql_rom_map_elem_t mcu_reset_reason_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_POWER_ON), QL_ROM_PTR(&mcu_reset_reason_POWER_ON_obj)},
    {QL_ROM_QSTR(QL_QSTR_BROWNOUT), QL_ROM_PTR(&mcu_reset_reason_BROWNOUT_obj)},
    {QL_ROM_QSTR(QL_QSTR_SOFTWARE), QL_ROM_PTR(&mcu_reset_reason_SOFTWARE_obj)},
    {QL_ROM_QSTR(QL_QSTR_DEEP_SLEEP_ALARM), QL_ROM_PTR(&mcu_reset_reason_DEEP_SLEEP_ALARM_obj)},
    {QL_ROM_QSTR(QL_QSTR_RESET_PIN), QL_ROM_PTR(&mcu_reset_reason_RESET_PIN_obj)},
    {QL_ROM_QSTR(QL_QSTR_WATCHDOG), QL_ROM_PTR(&mcu_reset_reason_WATCHDOG_obj)},
    {QL_ROM_QSTR(QL_QSTR_UNKNOWN), QL_ROM_PTR(&mcu_reset_reason_UNKNOWN_obj)},
    {QL_ROM_QSTR(QL_QSTR_RESCUE_DEBUG), QL_ROM_PTR(&mcu_reset_reason_RESCUE_DEBUG_obj)},
};
static QL_DEFINE_CONST_DICT(mcu_reset_reason_locals_dict, mcu_reset_reason_locals_table);

static void mcu_reset_reason_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    bk_enum_obj_print_helper(QL_QSTR_microcontroller, print, self_in);
}

QL_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, QL_QSTR_ResetReason, QL_TYPE_FLAG_NONE, print,
                         mcu_reset_reason_print, locals_dict, &mcu_reset_reason_locals_dict);
