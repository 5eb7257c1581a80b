// microcontroller.RunMode: UF2, NORMAL, SAFE_MODE and BOOTLOADER.
#include "shared-bindings/microcontroller/RunMode.h"

// Defines the run modes as constant objects and gathers them in their type. Unlike the ResetReason
// members they are not static, because microcontroller.on_next_reset compares its argument with
// their addresses; an equal-valued copy of a member would not be recognised there.
BK_ENUM_MEMBER(mcu_runmode_uf2_obj, mcu_runmode_type, RUNMODE_UF2, QL_QSTR_UF2);
BK_ENUM_MEMBER(mcu_runmode_normal_obj, mcu_runmode_type, RUNMODE_NORMAL, QL_QSTR_NORMAL);
BK_ENUM_MEMBER(mcu_runmode_safe_mode_obj, mcu_runmode_type, RUNMODE_SAFE_MODE, QL_QSTR_SAFE_MODE);
BK_ENUM_MEMBER(mcu_runmode_bootloader_obj, mcu_runmode_type, RUNMODE_BOOTLOADER, QL_QSTR_BOOTLOADER);

static const ql_rom_map_elem_t mcu_runmode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_UF2), QL_ROM_PTR(&mcu_runmode_uf2_obj)},
    {QL_ROM_QSTR(QL_QSTR_NORMAL), QL_ROM_PTR(&mcu_runmode_normal_obj)},
    {QL_ROM_QSTR(QL_QSTR_SAFE_MODE), QL_ROM_PTR(&mcu_runmode_safe_mode_obj)},
    {QL_ROM_QSTR(QL_QSTR_BOOTLOADER), QL_ROM_PTR(&mcu_runmode_bootloader_obj)},
};
BK_DEFINE_ENUM_TYPE(mcu_runmode_type, QL_QSTR_microcontroller, QL_QSTR_RunMode, mcu_runmode_locals_table);
