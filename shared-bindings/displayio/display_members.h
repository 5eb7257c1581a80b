// What the bindings of every display kind (bus, framebuffer and e-paper
// displays) share: the removed `show`, the native display inside a Python
// subclass, the `root_group` argument, the `refresh` and `brightness`
// arguments.
#pragma once
#include <cstdint>

#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-module/displayio/Group.h"

// `show(x)`: always AttributeError, naming root_group instead.
QL_DECLARE_CONST_FUN_OBJ_2(displayio_display_show_obj);

// The native display of type inside self_in (itself, or the native base of
// an instance of a Python subclass, which must have been initialised).
void *displayio_native_display(ql_obj_t self_in, const ql_obj_type_t *type);
// None as null, else the group inside a Group (ValueError otherwise).
displayio_group_t *displayio_root_group_arg(ql_obj_t group_obj);
// The keyword-only target_frames_per_second and minimum_frames_per_second
// of refresh, as milliseconds per frame.
void displayio_parse_refresh_args(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, uint32_t *target_ms,
                                  uint32_t *maximum_ms);
// A brightness from 0.0 to 1.0 (ValueError "%q must be %d-%d" otherwise).
ql_float_t displayio_brightness_arg(ql_obj_t brightness);
// RuntimeError "Brightness not adjustable".
QL_NORETURN void displayio_raise_brightness_not_adjustable(void);
// ValueError "Group already used".
QL_NORETURN void displayio_raise_group_already_used(void);
// ValueError "Display rotation must be in 90 degree increments" unless it is.
void displayio_validate_rotation(ql_int_t rotation);
