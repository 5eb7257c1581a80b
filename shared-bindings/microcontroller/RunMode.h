// What the next reset starts into.
#pragma once
#include "py/obj.h"
#include "shared-bindings/util/enum.h"

typedef enum {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
} mcu_runmode_t;

// The four members, told apart by identity.
extern const ql_obj_type_t mcu_runmode_type;
extern const bk_enum_obj_t mcu_runmode_uf2_obj;
extern const bk_enum_obj_t mcu_runmode_normal_obj;
extern const bk_enum_obj_t mcu_runmode_safe_mode_obj;
extern const bk_enum_obj_t mcu_runmode_bootloader_obj;
