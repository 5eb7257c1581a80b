// The members every display kind's binding shares.
#include "shared-bindings/displayio/display_members.h"

#include "py/objtype.h"
#include "py/translate.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/util/util.h"
#include "shared-module/displayio/frame_pacing.h"

// Turns Python arguments into the plain values that the cores of the display kinds take, and
// raises the errors those kinds have in common. The checks either return a usable value or raise,
// so a binding can pass the result straight on. Most of these functions keep no state; fill_row's
// parser is the exception in that it starts a buffer lend which its caller has to end.
static ql_obj_t displayio_display_show(ql_obj_t self_in, ql_obj_t group) {
    (void)self_in;
    (void)group;
    ql_raise_AttributeError(QL_MSG(display_show_removed));
}
QL_DEFINE_CONST_FUN_OBJ_2(displayio_display_show_obj, displayio_display_show);

// The pointer comes back untyped, so the caller must cast it to the record that belongs to the
// type it passed in.
void *displayio_native_display(ql_obj_t self_in, const ql_obj_type_t *type) {
    return QL_OBJ_TO_PTR(ql_obj_native_self(self_in, type));
}

displayio_group_t *displayio_root_group_arg(ql_obj_t group_obj) {
    return group_obj == ql_const_none ? nullptr : native_group(group_obj);
}

void displayio_parse_refresh_args(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, uint32_t *target_ms,
                                  uint32_t *maximum_ms) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_target_frames_per_second, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_const_none}},
        {QL_QSTR_minimum_frames_per_second, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // pos_args[0] is self, so parsing starts one further on; n_args must be at least 1.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_refresh_args_to_ms(args[ARG_target_frames_per_second].u_obj,
                                 args[ARG_minimum_frames_per_second].u_int, target_ms, maximum_ms);
}

ql_obj_t displayio_parse_fill_row_args(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args, ql_int_t *y,
                                       ql_buffer_info_t *bufinfo, ql_buffer_lend_t *lend) {
    enum { ARG_y, ARG_buffer };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_y, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_buffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    *y = args[ARG_y].u_int;
    ql_get_buffer_raise(args[ARG_buffer].u_obj, bufinfo, QL_BUFFER_WRITE);
    // The lend starts only once the buffer is known to be writable, so a TypeError above leaves no
    // lend open.
    ql_buffer_lend_begin(lend, args[ARG_buffer].u_obj);
    return args[ARG_buffer].u_obj;
}

ql_float_t displayio_brightness_arg(ql_obj_t brightness) {
    return ql_arg_validate_obj_float_range(brightness, 0, 1, QL_QSTR_brightness);
}

void displayio_raise_brightness_not_adjustable(void) {
    ql_raise_RuntimeError(QL_MSG(brightness_not_adjustable));
}

void displayio_raise_group_already_used(void) {
    ql_raise_ValueError(QL_MSG(group_already_used));
}

void displayio_validate_rotation(ql_int_t rotation) {
    // The remainder is 0 for negative and large multiples too: -90 and 450 pass, while 45 leaves
    // 45 and raises.
    if (rotation % 90 != 0) {
        ql_raise_ValueError(QL_MSG(display_rotation_90_degrees));
    }
}

int displayio_rotation_arg(ql_obj_t rotation) {
    return (int)ql_obj_get_int(rotation);
}
