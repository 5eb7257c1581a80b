// microcontroller.RunMode: UF2, NORMAL, SAFE_MODE and BOOTLOADER.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/objdict.h"
#include "py/qlprint.h"

const mcu_runmode_obj_t mcu_runmode_uf2_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_normal_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_safe_mode_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_bootloader_obj = {{&mcu_runmode_type}};

static const ql_rom_map_elem_t mcu_runmode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_UF2), QL_ROM_PTR(&mcu_runmode_uf2_obj)},
    {QL_ROM_QSTR(QL_QSTR_NORMAL), QL_ROM_PTR(&mcu_runmode_normal_obj)},
    {QL_ROM_QSTR(QL_QSTR_SAFE_MODE), QL_ROM_PTR(&mcu_runmode_safe_mode_obj)},
    {QL_ROM_QSTR(QL_QSTR_BOOTLOADER), QL_ROM_PTR(&mcu_runmode_bootloader_obj)},
};
static QL_DEFINE_CONST_DICT(mcu_runmode_locals_dict, mcu_runmode_locals_table);

// Any object that is not one of the other three prints as NORMAL.
static void mcu_runmode_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    qstr name = QL_QSTR_NORMAL;
    if (self_in == QL_OBJ_FROM_PTR(&mcu_runmode_uf2_obj)) {
        name = QL_QSTR_UF2;
    } else if (self_in == QL_OBJ_FROM_PTR(&mcu_runmode_safe_mode_obj)) {
        name = QL_QSTR_SAFE_MODE;
    } else if (self_in == QL_OBJ_FROM_PTR(&mcu_runmode_bootloader_obj)) {
        name = QL_QSTR_BOOTLOADER;
    }
    ql_printf(print, "%q.%q.%q", (qstr)QL_QSTR_microcontroller, (qstr)QL_QSTR_RunMode, name);
}

QL_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, QL_QSTR_RunMode, QL_TYPE_FLAG_NONE, print, mcu_runmode_print,
                         locals_dict, &mcu_runmode_locals_dict);
