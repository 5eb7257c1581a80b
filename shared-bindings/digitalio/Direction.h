// digitalio.Direction, DriveMode and Pull: enumeration classes whose
// members are told apart by identity (None stands for no pull).
#pragma once
#include "py/obj.h"
#include "shared-bindings/digitalio/types.h"
#include "shared-bindings/util/enum.h"

extern const ql_obj_type_t digitalio_direction_type;
extern const ql_obj_type_t digitalio_drive_mode_type;
extern const ql_obj_type_t digitalio_pull_type;
extern const bk_enum_obj_t digitalio_direction_input_obj;
extern const bk_enum_obj_t digitalio_direction_output_obj;
extern const bk_enum_obj_t digitalio_drive_mode_push_pull_obj;
extern const bk_enum_obj_t digitalio_drive_mode_open_drain_obj;
extern const bk_enum_obj_t digitalio_pull_up_obj;
extern const bk_enum_obj_t digitalio_pull_down_obj;

// Pull.UP, Pull.DOWN or None; TypeError "%q must be of type %q or %q, not %q"
// for anything else.
digitalio_pull_t validate_pull(ql_obj_t obj, qstr arg_name);
