// digitalio.Direction, DriveMode and Pull (see Direction.h).
#include "shared-bindings/digitalio/Direction.h"

#include "py/runtime.h"
#include "py/translate.h"

// Builds the constant objects behind three enumeration classes and turns a pull argument back into
// its C value. Each member object pairs a value from types.h with its class, and a table for each
// class maps the Python names to those objects and feeds the type definition. validate_pull goes
// the other way, from a Python object to a digitalio_pull_t.
BK_ENUM_MEMBER(digitalio_direction_input_obj, digitalio_direction_type, DIRECTION_INPUT, QL_QSTR_INPUT);
BK_ENUM_MEMBER(digitalio_direction_output_obj, digitalio_direction_type, DIRECTION_OUTPUT, QL_QSTR_OUTPUT);
BK_ENUM_MEMBER(digitalio_drive_mode_push_pull_obj, digitalio_drive_mode_type, DRIVE_MODE_PUSH_PULL,
               QL_QSTR_PUSH_PULL);
BK_ENUM_MEMBER(digitalio_drive_mode_open_drain_obj, digitalio_drive_mode_type, DRIVE_MODE_OPEN_DRAIN,
               QL_QSTR_OPEN_DRAIN);
BK_ENUM_MEMBER(digitalio_pull_up_obj, digitalio_pull_type, PULL_UP, QL_QSTR_UP);
BK_ENUM_MEMBER(digitalio_pull_down_obj, digitalio_pull_type, PULL_DOWN, QL_QSTR_DOWN);

static const ql_rom_map_elem_t direction_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_INPUT), QL_ROM_PTR(&digitalio_direction_input_obj)},
    {QL_ROM_QSTR(QL_QSTR_OUTPUT), QL_ROM_PTR(&digitalio_direction_output_obj)},
};
BK_DEFINE_ENUM_TYPE(digitalio_direction_type, QL_QSTR_digitalio, QL_QSTR_Direction, direction_locals_table);

static const ql_rom_map_elem_t drive_mode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_PUSH_PULL), QL_ROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {QL_ROM_QSTR(QL_QSTR_OPEN_DRAIN), QL_ROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
BK_DEFINE_ENUM_TYPE(digitalio_drive_mode_type, QL_QSTR_digitalio, QL_QSTR_DriveMode, drive_mode_locals_table);

// PULL_NONE has no member here: Python code spells it None, which validate_pull maps to it.
static const ql_rom_map_elem_t pull_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_UP), QL_ROM_PTR(&digitalio_pull_up_obj)},
    {QL_ROM_QSTR(QL_QSTR_DOWN), QL_ROM_PTR(&digitalio_pull_down_obj)},
};
BK_DEFINE_ENUM_TYPE(digitalio_pull_type, QL_QSTR_digitalio, QL_QSTR_Pull, pull_locals_table);

// The class is tested before the value is read, because values repeat between the classes:
// Direction.OUTPUT and Pull.UP both hold 1, yet only Pull.UP passes.
digitalio_pull_t validate_pull(ql_obj_t obj, qstr arg_name) {
    if (ql_obj_is_type(obj, &digitalio_pull_type)) {
        return (digitalio_pull_t)ql_obj_to_ptr<const bk_enum_obj_t>(obj)->value;
    }
    // None falls through to PULL_NONE.
    if (obj != ql_const_none) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), arg_name, (qstr)QL_QSTR_Pull, (qstr)QL_QSTR_None,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return PULL_NONE;
}
