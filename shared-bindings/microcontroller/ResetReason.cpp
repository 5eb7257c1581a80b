// microcontroller.ResetReason: the enumeration of reset reasons.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "shared-bindings/util/enum.h"

// Builds one constant enumeration object for each reset reason and gathers them in the table of
// their type. The macro pastes the member name into both the object's C name and its qstr, so the
// WATCHDOG line defines mcu_reset_reason_WATCHDOG_obj, named WATCHDOG in Python.
// Processor.reset_reason later searches the finished type by value.
#define RESET_REASON(member, value) \
    static BK_ENUM_MEMBER(mcu_reset_reason_##member##_obj, mcu_reset_reason_type, (value), QL_QSTR_##member)

RESET_REASON(POWER_ON, MCU_RESET_REASON_POWER_ON);
RESET_REASON(BROWNOUT, MCU_RESET_REASON_BROWNOUT);
RESET_REASON(SOFTWARE, MCU_RESET_REASON_SOFTWARE);
RESET_REASON(DEEP_SLEEP_ALARM, MCU_RESET_REASON_DEEP_SLEEP_ALARM);
RESET_REASON(RESET_PIN, MCU_RESET_REASON_RESET_PIN);
RESET_REASON(WATCHDOG, MCU_RESET_REASON_WATCHDOG);
RESET_REASON(UNKNOWN, MCU_RESET_REASON_UNKNOWN);
RESET_REASON(RESCUE_DEBUG, MCU_RESET_REASON_RESCUE_DEBUG);

// A new reason needs three matching edits: an enumerator in the header, a RESET_REASON line above
// and a row here, without which the member is not in the type's table.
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
BK_DEFINE_ENUM_TYPE(mcu_reset_reason_type, QL_QSTR_microcontroller, QL_QSTR_ResetReason,
                    mcu_reset_reason_locals_table);
