// microcontroller.Processor: read-only properties of the one processor
// object, each asking the port afresh.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/util/util.h"

// Turns the port's raw processor readings into Python values. A property read goes through a
// getter that checks the type of self, calls the matching port function and boxes the answer as an
// int, float, bytearray, ResetReason member or None. The object holds nothing but its type
// pointer, so no reading is kept here and two reads in a row may differ. A getter becomes visible
// to scripts only through its property's row in the locals table.
const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};

// NaN from the port stands for no reading and becomes None, which a script can test with `is
// None`; a NaN would compare unequal even to itself. Other values, 0.0 included, become floats.
static ql_obj_t float_or_none(float value) {
    return std::isnan(value) ? ql_const_none : ql_obj_new_float(value);
}

static ql_obj_t mcu_processor_get_architecture(ql_obj_t self) {
    bk_self<const mcu_processor_obj_t>(self);  // the singleton: only the type is checked
    // No port function is asked here: a valid self gives None.
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_architecture_obj, mcu_processor_get_architecture);
static BK_PROPERTY_GETTER(mcu_processor_architecture_obj, &mcu_processor_get_architecture_obj);

static ql_obj_t mcu_processor_get_frequency(ql_obj_t self) {
    bk_self<const mcu_processor_obj_t>(self);  // the singleton: only the type is checked
    // The port's value is a full uint32_t, so the unsigned constructor is needed: 3000000000 stays
    // positive, where a signed 32-bit conversion would make it negative.
    return ql_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_frequency_obj, mcu_processor_get_frequency);
static BK_PROPERTY_GETTER(mcu_processor_frequency_obj, &mcu_processor_get_frequency_obj);

static ql_obj_t mcu_processor_get_reset_reason(ql_obj_t self) {
    bk_self<const mcu_processor_obj_t>(self);  // the singleton: only the type is checked
    // Looks the port's number up among the members of the ResetReason type, so a reason added to
    // the C enumeration also needs a member there.
    return bk_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_reset_reason_obj, mcu_processor_get_reset_reason);
static BK_PROPERTY_GETTER(mcu_processor_reset_reason_obj, &mcu_processor_get_reset_reason_obj);

static ql_obj_t mcu_processor_get_temperature(ql_obj_t self) {
    bk_self<const mcu_processor_obj_t>(self);  // the singleton: only the type is checked
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_temperature_obj, mcu_processor_get_temperature);
static BK_PROPERTY_GETTER(mcu_processor_temperature_obj, &mcu_processor_get_temperature_obj);

static ql_obj_t mcu_processor_get_uid(ql_obj_t self) {
    bk_self<const mcu_processor_obj_t>(self);  // the singleton: only the type is checked
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    // sizeof gives the full 32 bytes only because raw_id is a local array; on a pointer parameter,
    // as in the port function, it would give the size of a pointer.
    return ql_obj_new_bytearray(sizeof(raw_id), raw_id);
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_uid_obj, mcu_processor_get_uid);
static BK_PROPERTY_GETTER(mcu_processor_uid_obj, &mcu_processor_get_uid_obj);

static ql_obj_t mcu_processor_get_voltage(ql_obj_t self) {
    bk_self<const mcu_processor_obj_t>(self);  // the singleton: only the type is checked
    return float_or_none(common_hal_mcu_processor_get_voltage());
}
static QL_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_voltage_obj, mcu_processor_get_voltage);
static BK_PROPERTY_GETTER(mcu_processor_voltage_obj, &mcu_processor_get_voltage_obj);

static const ql_rom_map_elem_t mcu_processor_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_architecture), QL_ROM_PTR(&mcu_processor_architecture_obj)},
    {QL_ROM_QSTR(QL_QSTR_frequency), QL_ROM_PTR(&mcu_processor_frequency_obj)},
    {QL_ROM_QSTR(QL_QSTR_reset_reason), QL_ROM_PTR(&mcu_processor_reset_reason_obj)},
    {QL_ROM_QSTR(QL_QSTR_temperature), QL_ROM_PTR(&mcu_processor_temperature_obj)},
    {QL_ROM_QSTR(QL_QSTR_uid), QL_ROM_PTR(&mcu_processor_uid_obj)},
    {QL_ROM_QSTR(QL_QSTR_voltage), QL_ROM_PTR(&mcu_processor_voltage_obj)},
};
static QL_DEFINE_CONST_DICT(mcu_processor_locals_dict, mcu_processor_locals_dict_table);

// No make_new is supplied, so this definition offers scripts no constructor; they reach the
// constant object instead.
QL_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, QL_QSTR_Processor, QL_TYPE_FLAG_ACCESSOR_MEMBERS, locals_dict,
                         &mcu_processor_locals_dict);
