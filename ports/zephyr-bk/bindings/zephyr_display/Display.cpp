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
#include "shared-bindings/displayio/display_members.h"
#include "shared-bindings/util/util.h"

// The display inside self (which may be an instance of a subclass).
static zephyr_display_display_obj_t *native_display(ql_obj_t self_in) {
    return static_cast<zephyr_display_display_obj_t *>(displayio_native_display(self_in, &zephyr_display_display_type));
}

static ql_obj_t zephyr_display_display_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const ql_obj_t *args) {
    ql_raise_NotImplementedError(nullptr);
}

static ql_obj_t zephyr_display_display_obj_refresh(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    uint32_t target_ms;
    uint32_t maximum_ms;
    displayio_parse_refresh_args(n_args, pos_args, kw_args, &target_ms, &maximum_ms);
    zephyr_display_display_obj_t *self = native_display(pos_args[0]);
    return ql_obj_new_bool(common_hal_zephyr_display_display_refresh(self, target_ms, maximum_ms));
}
static QL_DEFINE_CONST_FUN_OBJ_KW(zephyr_display_display_refresh_obj, 1, zephyr_display_display_obj_refresh);

// The board's display takes quarter turns only and counts them modulo 360
// (-90 is 270).
static int quarter_turns_arg(ql_obj_t value) {
    ql_int_t rotation = ql_obj_get_int(value);
    displayio_validate_rotation(rotation);
    return (int)((rotation % 360 + 360) % 360);
}

// None or a Group itself: anything else is a TypeError naming root_group.
static displayio_group_t *group_or_none_arg(ql_obj_t group_in) {
    if (ql_arg_validate_type_or_none(group_in, &displayio_group_type, QL_QSTR_root_group) == ql_const_none) {
        return nullptr;
    }
    return native_group(group_in);
}

DISPLAYIO_DISPLAY_MEMBERS(zephyr_display_display, quarter_turns_arg, group_or_none_arg);
DISPLAYIO_AUTO_REFRESH_MEMBERS(zephyr_display_display);

static const ql_rom_map_elem_t zephyr_display_display_locals_dict_table[] = {
    DISPLAYIO_DISPLAY_ROWS(zephyr_display_display),
    DISPLAYIO_AUTO_REFRESH_ROWS(zephyr_display_display),
    {QL_ROM_QSTR(QL_QSTR_refresh), QL_ROM_PTR(&zephyr_display_display_refresh_obj)},
};
static QL_DEFINE_CONST_DICT(zephyr_display_display_locals_dict, zephyr_display_display_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(zephyr_display_display_type, QL_QSTR_Display, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         zephyr_display_display_make_new, protocol, &zephyr_display_display_kind, locals_dict, &zephyr_display_display_locals_dict);
