// zephyr_display.Display: the board's display (board.DISPLAY).  Programs
// cannot make one; they refresh it, pace it, rotate it and choose what it
// shows.
#include "common-hal/zephyr_display/Display.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/util/util.h"
#include "shared-module/displayio/frame_pacing.h"

// The display inside self (which may be an instance of a subclass).
static zephyr_display_display_obj_t *native_display(ql_obj_t self_in) {
    ql_obj_t native = ql_obj_cast_to_native_base(self_in, QL_OBJ_FROM_PTR(&zephyr_display_display_type));
    ql_obj_assert_native_inited(native);
    return ql_obj_to_ptr<zephyr_display_display_obj_t>(native);
}

static ql_obj_t zephyr_display_display_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const ql_obj_t *args) {
    ql_raise_NotImplementedError(nullptr);
}

static ql_obj_t zephyr_display_display_show(ql_obj_t self_in, ql_obj_t group_in) {
    ql_raise_AttributeError(QL_MSG(display_show_removed));
}
static QL_DEFINE_CONST_FUN_OBJ_2(zephyr_display_display_show_obj, zephyr_display_display_show);

static ql_obj_t zephyr_display_display_refresh(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_target_frames_per_second, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_minimum_frames_per_second, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    zephyr_display_display_obj_t *self = native_display(pos_args[0]);
    uint32_t target_ms, maximum_ms;
    displayio_refresh_args_to_ms(args[ARG_target_frames_per_second].u_obj, args[ARG_minimum_frames_per_second].u_int,
                                 &target_ms, &maximum_ms);
    return ql_obj_new_bool(common_hal_zephyr_display_display_refresh(self, target_ms, maximum_ms));
}
static QL_DEFINE_CONST_FUN_OBJ_KW(zephyr_display_display_refresh_obj, 1, zephyr_display_display_refresh);

static ql_obj_t zephyr_display_display_get_auto_refresh(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_zephyr_display_display_get_auto_refresh(native_display(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(zephyr_display_display_get_auto_refresh_obj, zephyr_display_display_get_auto_refresh);

static ql_obj_t zephyr_display_display_set_auto_refresh(ql_obj_t self_in, ql_obj_t auto_refresh) {
    common_hal_zephyr_display_display_set_auto_refresh(native_display(self_in), ql_obj_is_true(auto_refresh));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(zephyr_display_display_set_auto_refresh_obj, zephyr_display_display_set_auto_refresh);

static BK_PROPERTY_GETSET(zephyr_display_display_auto_refresh_obj, &zephyr_display_display_get_auto_refresh_obj,
                          &zephyr_display_display_set_auto_refresh_obj);

static ql_obj_t zephyr_display_display_get_brightness(ql_obj_t self_in) {
    zephyr_display_display_obj_t *self = native_display(self_in);
    ql_float_t brightness = common_hal_zephyr_display_display_get_brightness(self);
    if (brightness < 0) {
        ql_raise_RuntimeError(QL_MSG(brightness_not_adjustable));
    }
    return ql_obj_new_float(brightness);
}
static QL_DEFINE_CONST_FUN_OBJ_1(zephyr_display_display_get_brightness_obj, zephyr_display_display_get_brightness);

static ql_obj_t zephyr_display_display_set_brightness(ql_obj_t self_in, ql_obj_t brightness_in) {
    zephyr_display_display_obj_t *self = native_display(self_in);
    ql_float_t brightness = ql_arg_validate_obj_float_range(brightness_in, 0, 1, QL_QSTR_brightness);
    if (!common_hal_zephyr_display_display_set_brightness(self, brightness)) {
        ql_raise_RuntimeError(QL_MSG(brightness_not_adjustable));
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(zephyr_display_display_set_brightness_obj, zephyr_display_display_set_brightness);

static BK_PROPERTY_GETSET(zephyr_display_display_brightness_obj, &zephyr_display_display_get_brightness_obj,
                          &zephyr_display_display_set_brightness_obj);

static ql_obj_t zephyr_display_display_get_width(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_zephyr_display_display_get_width(native_display(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(zephyr_display_display_get_width_obj, zephyr_display_display_get_width);
static BK_PROPERTY_GETTER(zephyr_display_display_width_obj, &zephyr_display_display_get_width_obj);

static ql_obj_t zephyr_display_display_get_height(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_zephyr_display_display_get_height(native_display(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(zephyr_display_display_get_height_obj, zephyr_display_display_get_height);
static BK_PROPERTY_GETTER(zephyr_display_display_height_obj, &zephyr_display_display_get_height_obj);

static ql_obj_t zephyr_display_display_get_rotation(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_zephyr_display_display_get_rotation(native_display(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(zephyr_display_display_get_rotation_obj, zephyr_display_display_get_rotation);

static ql_obj_t zephyr_display_display_set_rotation(ql_obj_t self_in, ql_obj_t value) {
    zephyr_display_display_obj_t *self = native_display(self_in);
    ql_int_t rotation = ql_obj_get_int(value);
    // As the display constructors take it: quarter turns only, -90 is 270.
    if (rotation % 90 != 0) {
        ql_raise_ValueError(QL_MSG(display_rotation_90_degrees));
    }
    common_hal_zephyr_display_display_set_rotation(self, (int)((rotation % 360 + 360) % 360));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(zephyr_display_display_set_rotation_obj, zephyr_display_display_set_rotation);

static BK_PROPERTY_GETSET(zephyr_display_display_rotation_obj, &zephyr_display_display_get_rotation_obj,
                          &zephyr_display_display_set_rotation_obj);

static ql_obj_t zephyr_display_display_get_root_group(ql_obj_t self_in) {
    return common_hal_zephyr_display_display_get_root_group(native_display(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(zephyr_display_display_get_root_group_obj, zephyr_display_display_get_root_group);

static ql_obj_t zephyr_display_display_set_root_group(ql_obj_t self_in, ql_obj_t group_in) {
    zephyr_display_display_obj_t *self = native_display(self_in);
    displayio_group_t *group = nullptr;
    if (ql_arg_validate_type_or_none(group_in, &displayio_group_type, QL_QSTR_root_group) != ql_const_none) {
        group = native_group(group_in);
    }
    if (!common_hal_zephyr_display_display_set_root_group(self, group)) {
        ql_raise_ValueError(QL_MSG(group_already_used));
    }
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(zephyr_display_display_set_root_group_obj, zephyr_display_display_set_root_group);

static BK_PROPERTY_GETSET(zephyr_display_display_root_group_obj, &zephyr_display_display_get_root_group_obj,
                          &zephyr_display_display_set_root_group_obj);

static const ql_rom_map_elem_t zephyr_display_display_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_show), QL_ROM_PTR(&zephyr_display_display_show_obj)},
    {QL_ROM_QSTR(QL_QSTR_refresh), QL_ROM_PTR(&zephyr_display_display_refresh_obj)},
    {QL_ROM_QSTR(QL_QSTR_auto_refresh), QL_ROM_PTR(&zephyr_display_display_auto_refresh_obj)},
    {QL_ROM_QSTR(QL_QSTR_brightness), QL_ROM_PTR(&zephyr_display_display_brightness_obj)},
    {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&zephyr_display_display_width_obj)},
    {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&zephyr_display_display_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_rotation), QL_ROM_PTR(&zephyr_display_display_rotation_obj)},
    {QL_ROM_QSTR(QL_QSTR_root_group), QL_ROM_PTR(&zephyr_display_display_root_group_obj)},
};
static QL_DEFINE_CONST_DICT(zephyr_display_display_locals_dict, zephyr_display_display_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(zephyr_display_display_type, QL_QSTR_Display, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         zephyr_display_display_make_new, protocol, &zephyr_display_display_kind, locals_dict, &zephyr_display_display_locals_dict);
