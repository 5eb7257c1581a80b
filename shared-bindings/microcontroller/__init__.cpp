// The microcontroller module: the processor object, microsecond delays,
// the interrupt lock, the next-reset mode and reset, the board's pins and
// the enumerations, and the board's non-volatile memory and watchdog.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/nvm/ByteArray.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/watchdog/WatchDogTimer.h"

// Busy-waits without running background callbacks.  A negative delay is
// refused: taken as unsigned it would wait about 71 minutes.
static ql_obj_t mcu_delay_us(ql_obj_t delay_obj) {
    ql_int_t delay = ql_arg_validate_int_min(ql_obj_get_int(delay_obj), 0, QL_QSTR_delay);
    common_hal_mcu_delay_us((uint32_t)delay);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static ql_obj_t mcu_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static ql_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

static ql_obj_t mcu_on_next_reset(ql_obj_t run_mode_obj) {
    static const struct {
        const bk_enum_obj_t *obj;
        mcu_runmode_t mode;
    } modes[] = {
        {&mcu_runmode_uf2_obj, RUNMODE_UF2},
        {&mcu_runmode_normal_obj, RUNMODE_NORMAL},
        {&mcu_runmode_safe_mode_obj, RUNMODE_SAFE_MODE},
        {&mcu_runmode_bootloader_obj, RUNMODE_BOOTLOADER},
    };
    for (const auto &row : modes) {
        if (run_mode_obj == QL_OBJ_FROM_PTR(row.obj)) {
            common_hal_mcu_on_next_reset(row.mode);
            return ql_const_none;
        }
    }
    ql_arg_error_invalid(QL_QSTR_run_mode);
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// Returns only when code the run's closes run asked: the reset follows them.
static ql_obj_t mcu_reset(void) {
    common_hal_mcu_reset();
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// `microcontroller.pin`: the board's pins by their package names.
static const ql_obj_module_t mcu_pin_module = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&mcu_pin_globals)};

static const ql_rom_map_elem_t mcu_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_microcontroller)},
    {QL_ROM_QSTR(QL_QSTR_cpu), QL_ROM_PTR(&common_hal_mcu_processor_obj)},
    {QL_ROM_QSTR(QL_QSTR_delay_us), QL_ROM_PTR(&mcu_delay_us_obj)},
    {QL_ROM_QSTR(QL_QSTR_disable_interrupts), QL_ROM_PTR(&mcu_disable_interrupts_obj)},
    {QL_ROM_QSTR(QL_QSTR_enable_interrupts), QL_ROM_PTR(&mcu_enable_interrupts_obj)},
    {QL_ROM_QSTR(QL_QSTR_on_next_reset), QL_ROM_PTR(&mcu_on_next_reset_obj)},
    {QL_ROM_QSTR(QL_QSTR_reset), QL_ROM_PTR(&mcu_reset_obj)},
    {QL_ROM_QSTR(QL_QSTR_nvm), QL_ROM_PTR(&common_hal_mcu_nvm_obj)},
    {QL_ROM_QSTR(QL_QSTR_watchdog), QL_ROM_PTR(&common_hal_mcu_watchdogtimer_obj)},
    {QL_ROM_QSTR(QL_QSTR_ResetReason), QL_ROM_PTR(&mcu_reset_reason_type)},
    {QL_ROM_QSTR(QL_QSTR_RunMode), QL_ROM_PTR(&mcu_runmode_type)},
    {QL_ROM_QSTR(QL_QSTR_Pin), QL_ROM_PTR(&mcu_pin_type)},
    {QL_ROM_QSTR(QL_QSTR_pin), QL_ROM_PTR(&mcu_pin_module)},
    {QL_ROM_QSTR(QL_QSTR_Processor), QL_ROM_PTR(&mcu_processor_type)},
};
BK_DEFINE_MODULE(microcontroller, mcu_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_microcontroller, ql_module_microcontroller);
