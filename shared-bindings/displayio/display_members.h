// What the bindings of every display kind (bus, framebuffer, e-paper and
// the board's own display) share: the removed `show`, the native display
// inside a Python subclass, the `root_group` argument, the `refresh` and
// `brightness` arguments, and the members all kinds define alike.
#pragma once
#include <cstdint>

#include "py/bufferlend.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util/util.h"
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
// The y and buffer of fill_row; answers the buffer, whose memory (writable,
// TypeError otherwise) goes to bufinfo.  Rendering the row may run Python
// code (a bitmap read from a file on a Python block device): the buffer is
// lent through *lend, which the caller ends once the row is filled.
ql_obj_t displayio_parse_fill_row_args(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, ql_int_t *y,
                                       ql_buffer_info_t *bufinfo, ql_buffer_lend_t *lend);
// A brightness from 0.0 to 1.0 (ValueError "%q must be %d-%d" otherwise).
ql_float_t displayio_brightness_arg(ql_obj_t brightness);
// RuntimeError "Brightness not adjustable".
QL_NORETURN void displayio_raise_brightness_not_adjustable(void);
// ValueError "Group already used".
QL_NORETURN void displayio_raise_group_already_used(void);
// ValueError "Display rotation must be in 90 degree increments" unless it is.
void displayio_validate_rotation(ql_int_t rotation);
// A rotation as given: an integer, any value (the kind's core treats a
// value that is not a quarter turn as 90).
int displayio_rotation_arg(ql_obj_t rotation);

// The members every display kind defines alike: `width`, `height`,
// `rotation` and `root_group`.  They call the kind's `native_display`
// (self as the kind's record, checked) and its common_hal_<prefix>_
// get_width, _get_height, _get_rotation, _set_rotation, _get_root_group and
// _set_root_group; the setters take their value through `rotation_arg` and
// `root_group_arg`, so a kind that accepts other values names its own.
// DISPLAYIO_DISPLAY_ROWS(prefix) lists them, with `show`, in the kind's
// locals table.
#define DISPLAYIO_DISPLAY_MEMBERS(prefix, rotation_arg, root_group_arg)                                   \
    static ql_obj_t prefix##_obj_get_width(ql_obj_t self_in) {                                            \
        return QL_OBJ_NEW_SMALL_INT(common_hal_##prefix##_get_width(native_display(self_in)));            \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_width_obj, prefix##_obj_get_width);                     \
    static BK_PROPERTY_GETTER(prefix##_width_obj, &prefix##_get_width_obj);                               \
    static ql_obj_t prefix##_obj_get_height(ql_obj_t self_in) {                                           \
        return QL_OBJ_NEW_SMALL_INT(common_hal_##prefix##_get_height(native_display(self_in)));           \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_height_obj, prefix##_obj_get_height);                   \
    static BK_PROPERTY_GETTER(prefix##_height_obj, &prefix##_get_height_obj);                             \
    static ql_obj_t prefix##_obj_get_rotation(ql_obj_t self_in) {                                         \
        return QL_OBJ_NEW_SMALL_INT(common_hal_##prefix##_get_rotation(native_display(self_in)));         \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_rotation_obj, prefix##_obj_get_rotation);               \
    static ql_obj_t prefix##_obj_set_rotation(ql_obj_t self_in, ql_obj_t value) {                         \
        auto *self = native_display(self_in);                                                             \
        common_hal_##prefix##_set_rotation(self, rotation_arg(value));                                    \
        return ql_const_none;                                                                             \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_2(prefix##_set_rotation_obj, prefix##_obj_set_rotation);               \
    static BK_PROPERTY_GETSET(prefix##_rotation_obj, &prefix##_get_rotation_obj, &prefix##_set_rotation_obj); \
    static ql_obj_t prefix##_obj_get_root_group(ql_obj_t self_in) {                                       \
        return common_hal_##prefix##_get_root_group(native_display(self_in));                             \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_root_group_obj, prefix##_obj_get_root_group);           \
    static ql_obj_t prefix##_obj_set_root_group(ql_obj_t self_in, ql_obj_t group_in) {                    \
        auto *self = native_display(self_in);                                                             \
        if (!common_hal_##prefix##_set_root_group(self, root_group_arg(group_in))) {                      \
            displayio_raise_group_already_used();                                                         \
        }                                                                                                 \
        return ql_const_none;                                                                             \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_2(prefix##_set_root_group_obj, prefix##_obj_set_root_group);           \
    static BK_PROPERTY_GETSET(prefix##_root_group_obj, &prefix##_get_root_group_obj,                      \
                              &prefix##_set_root_group_obj)

#define DISPLAYIO_DISPLAY_ROWS(prefix)                                                                    \
    {QL_ROM_QSTR(QL_QSTR_show), QL_ROM_PTR(&displayio_display_show_obj)},                                 \
        {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&prefix##_width_obj)},                                    \
        {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&prefix##_height_obj)},                                  \
        {QL_ROM_QSTR(QL_QSTR_rotation), QL_ROM_PTR(&prefix##_rotation_obj)},                              \
        {QL_ROM_QSTR(QL_QSTR_root_group), QL_ROM_PTR(&prefix##_root_group_obj)}

// The members of a kind that refreshes by itself: `auto_refresh` and
// `brightness` (RuntimeError "Brightness not adjustable" where the kind
// answers a negative brightness or refuses one), over its
// common_hal_<prefix>_get_auto_refresh, _set_auto_refresh, _get_brightness
// and _set_brightness; DISPLAYIO_AUTO_REFRESH_ROWS(prefix) lists them.
#define DISPLAYIO_AUTO_REFRESH_MEMBERS(prefix)                                                            \
    static ql_obj_t prefix##_obj_get_auto_refresh(ql_obj_t self_in) {                                     \
        return ql_obj_new_bool(common_hal_##prefix##_get_auto_refresh(native_display(self_in)));          \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_auto_refresh_obj, prefix##_obj_get_auto_refresh);       \
    static ql_obj_t prefix##_obj_set_auto_refresh(ql_obj_t self_in, ql_obj_t value) {                     \
        common_hal_##prefix##_set_auto_refresh(native_display(self_in), ql_obj_is_true(value));           \
        return ql_const_none;                                                                             \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_2(prefix##_set_auto_refresh_obj, prefix##_obj_set_auto_refresh);       \
    static BK_PROPERTY_GETSET(prefix##_auto_refresh_obj, &prefix##_get_auto_refresh_obj,                  \
                              &prefix##_set_auto_refresh_obj);                                            \
    static ql_obj_t prefix##_obj_get_brightness(ql_obj_t self_in) {                                       \
        ql_float_t brightness = common_hal_##prefix##_get_brightness(native_display(self_in));            \
        if (brightness < 0) {                                                                             \
            displayio_raise_brightness_not_adjustable();                                                  \
        }                                                                                                 \
        return ql_obj_new_float(brightness);                                                              \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_1(prefix##_get_brightness_obj, prefix##_obj_get_brightness);           \
    static ql_obj_t prefix##_obj_set_brightness(ql_obj_t self_in, ql_obj_t value) {                       \
        auto *self = native_display(self_in);                                                             \
        if (!common_hal_##prefix##_set_brightness(self, displayio_brightness_arg(value))) {               \
            displayio_raise_brightness_not_adjustable();                                                  \
        }                                                                                                 \
        return ql_const_none;                                                                             \
    }                                                                                                     \
    static QL_DEFINE_CONST_FUN_OBJ_2(prefix##_set_brightness_obj, prefix##_obj_set_brightness);           \
    static BK_PROPERTY_GETSET(prefix##_brightness_obj, &prefix##_get_brightness_obj,                      \
                              &prefix##_set_brightness_obj)

#define DISPLAYIO_AUTO_REFRESH_ROWS(prefix)                                                               \
    {QL_ROM_QSTR(QL_QSTR_auto_refresh), QL_ROM_PTR(&prefix##_auto_refresh_obj)},                          \
        {QL_ROM_QSTR(QL_QSTR_brightness), QL_ROM_PTR(&prefix##_brightness_obj)}
