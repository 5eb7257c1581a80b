// digitalio.Direction, DriveMode and Pull (see Direction.h).
#include "shared-bindings/digitalio/Direction.h"

#include "py/objdict.h"
#include "py/qlprint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

const digitalio_constant_obj_t digitalio_direction_input_obj = {{&digitalio_direction_type}};
const digitalio_constant_obj_t digitalio_direction_output_obj = {{&digitalio_direction_type}};
const digitalio_constant_obj_t digitalio_drive_mode_push_pull_obj = {{&digitalio_drive_mode_type}};
const digitalio_constant_obj_t digitalio_drive_mode_open_drain_obj = {{&digitalio_drive_mode_type}};
const digitalio_constant_obj_t digitalio_pull_up_obj = {{&digitalio_pull_type}};
const digitalio_constant_obj_t digitalio_pull_down_obj = {{&digitalio_pull_type}};

// Each class prints one member by name and the other for everything else.
static void print_member(const ql_print_t *print, qstr class_name, bool first, qstr first_name, qstr other_name) {
    ql_printf(print, "%q.%q.%q", (qstr)QL_QSTR_digitalio, class_name, first ? first_name : other_name);
}

static void direction_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    print_member(print, QL_QSTR_Direction, self_in == QL_OBJ_FROM_PTR(&digitalio_direction_output_obj),
                 QL_QSTR_OUTPUT, QL_QSTR_INPUT);
}

static void drive_mode_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    print_member(print, QL_QSTR_DriveMode, self_in == QL_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj),
                 QL_QSTR_OPEN_DRAIN, QL_QSTR_PUSH_PULL);
}

static void pull_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t kind) {
    print_member(print, QL_QSTR_Pull, self_in == QL_OBJ_FROM_PTR(&digitalio_pull_down_obj), QL_QSTR_DOWN,
                 QL_QSTR_UP);
}

static const ql_rom_map_elem_t direction_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_INPUT), QL_ROM_PTR(&digitalio_direction_input_obj)},
    {QL_ROM_QSTR(QL_QSTR_OUTPUT), QL_ROM_PTR(&digitalio_direction_output_obj)},
};
static QL_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, QL_QSTR_Direction, QL_TYPE_FLAG_NONE, print, direction_print,
                         locals_dict, &direction_locals_dict);

static const ql_rom_map_elem_t drive_mode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_PUSH_PULL), QL_ROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {QL_ROM_QSTR(QL_QSTR_OPEN_DRAIN), QL_ROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
static QL_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, QL_QSTR_DriveMode, QL_TYPE_FLAG_NONE, print,
                         drive_mode_print, locals_dict, &drive_mode_locals_dict);

static const ql_rom_map_elem_t pull_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_UP), QL_ROM_PTR(&digitalio_pull_up_obj)},
    {QL_ROM_QSTR(QL_QSTR_DOWN), QL_ROM_PTR(&digitalio_pull_down_obj)},
};
static QL_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);
QL_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, QL_QSTR_Pull, QL_TYPE_FLAG_NONE, print, pull_print, locals_dict,
                         &pull_locals_dict);

digitalio_pull_t validate_pull(ql_obj_t obj, qstr arg_name) {
    if (obj == QL_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (obj == QL_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    if (obj != ql_const_none) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), arg_name, (qstr)QL_QSTR_Pull, (qstr)QL_QSTR_None,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return PULL_NONE;
}
