// framebufferio.FramebufferDisplay: argument checks over the display in
// shared-module/framebufferio.
#include "shared-bindings/framebufferio/FramebufferDisplay.h"

#include "py/objarray.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/display_members.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/fill_row.h"

// Binds a display drawn into a framebuffer to Python. The constructor checks the rotation, swaps
// the given object for the one its protocol works on, rejects a framebuffer already deinitialised,
// and only then claims a display slot, in which the object is built and stays. Methods turn self
// into the native display first, then parse their arguments and call the shared implementation.
// Members common to several display types come from macros, and the table near the end joins them
// with the ones written out here.
static ql_obj_t framebufferio_framebufferdisplay_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                          const ql_obj_t *all_args) {
    enum { ARG_framebuffer, ARG_rotation, ARG_auto_refresh };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_framebuffer, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_rotation, QL_ARG_INT | QL_ARG_KW_ONLY, {.u_int = 0}},
        {QL_QSTR_auto_refresh, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The display keeps the framebuffer the protocol's functions take (a
    // Python subclass's native part).
    ql_obj_t framebuffer = args[ARG_framebuffer].u_obj;
    ql_int_t rotation = args[ARG_rotation].u_int;
    // Must run on the full-width value, because construction narrows it to uint16_t: 65626 would
    // become 90 and pass as a valid rotation.
    displayio_validate_rotation(rotation);
    // Passed by address because the call may replace the object with its native part, and it
    // raises when there is no framebuffer protocol. The check and the construction below must use
    // the updated variable, not the original argument.
    framebuffer_protocol_get_or_throw(&framebuffer);
    if (framebufferio_framebuffer_deinited(framebuffer)) {
        raise_deinited_error();
    }
    // Claimed after the checks above, so an argument they reject does not use up a display slot.
    primary_display_t *slot = allocate_display_or_raise();
    framebufferio_framebufferdisplay_obj_t *self = reinterpret_cast<framebufferio_framebufferdisplay_obj_t *>(slot);
    // The object is built in place inside the slot, and the type is handed over together with the
    // base so that the slot becomes a proper Python object.
    displayio_construct_in_slot(&self->base, &framebufferio_framebufferdisplay_type, [&] {
        common_hal_framebufferio_framebufferdisplay_construct(self, framebuffer, (uint16_t)rotation,
                                                              args[ARG_auto_refresh].u_bool);
    });
    return QL_OBJ_FROM_PTR(self);
}

static framebufferio_framebufferdisplay_obj_t *native_display(ql_obj_t self_in) {
    // Resolves self to the display struct for the methods written out here. The expected type is
    // passed in, which is what makes the cast to this struct valid.
    return static_cast<framebufferio_framebufferdisplay_obj_t *>(
        displayio_native_display(self_in, &framebufferio_framebufferdisplay_type));
}

static ql_obj_t framebufferio_framebufferdisplay_obj_refresh(size_t n_args, const ql_obj_t *pos_args,
                                                             ql_map_t *kw_args) {
    framebufferio_framebufferdisplay_obj_t *self = native_display(pos_args[0]);
    uint32_t target_ms;
    uint32_t maximum_ms;
    // The parser gets the whole argument list, self included, and writes both times through the
    // pointers, which is why they have no initial values.
    displayio_parse_refresh_args(n_args, pos_args, kw_args, &target_ms, &maximum_ms);
    return ql_obj_new_bool(common_hal_framebufferio_framebufferdisplay_refresh(self, target_ms, maximum_ms));
}
static QL_DEFINE_CONST_FUN_OBJ_KW(framebufferio_framebufferdisplay_refresh_obj, 1,
                                  framebufferio_framebufferdisplay_obj_refresh);

static ql_obj_t framebufferio_framebufferdisplay_obj_fill_row(size_t n_args, const ql_obj_t *pos_args,
                                                              ql_map_t *kw_args) {
    framebufferio_framebufferdisplay_obj_t *self = native_display(pos_args[0]);
    ql_int_t y;
    ql_buffer_info_t bufinfo;
    ql_buffer_lend_t lend;
    // One call yields the row number, the view of the buffer's memory and the lend that covers its
    // use; the returned object is kept for the type test and the result.
    ql_obj_t buffer = displayio_parse_fill_row_args(n_args, pos_args, kw_args, &y, &bufinfo, &lend);
    // Having a writable buffer is not enough here: another buffer type, such as an array, raises
    // ValueError.
    if (!ql_obj_is_type(buffer, &ql_type_bytearray)) {
        ql_raise_ValueError(QL_MSG(buffer_is_not_a_bytearray));
    }
    // Works on the display core, with the row number still signed and the length carried in
    // bufinfo.
    displayio_fill_row(&self->core, y, &bufinfo);
    // The lend ends only after the row has been written, since bufinfo points into the buffer's
    // memory until then.
    ql_buffer_lend_end(&lend);
    // Returns the same object that was filled, so a caller can use the result directly without a
    // second buffer.
    return buffer;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(framebufferio_framebufferdisplay_fill_row_obj, 1,
                                  framebufferio_framebufferdisplay_obj_fill_row);

// Both macros take the same prefix as the row macros in the table below, which refer to the
// objects defined here; the prefixes have to stay equal. The two extra arguments name the
// converters for rotation and root group values.
DISPLAYIO_DISPLAY_MEMBERS(framebufferio_framebufferdisplay, displayio_rotation_arg, displayio_root_group_arg);
DISPLAYIO_AUTO_REFRESH_MEMBERS(framebufferio_framebufferdisplay);

// Hands back what the display keeps, which is the native framebuffer when a Python subclass was
// passed in.
static ql_obj_t framebufferio_framebufferdisplay_obj_get_framebuffer(ql_obj_t self_in) {
    return common_hal_framebufferio_framebufferdisplay_get_framebuffer(native_display(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(framebufferio_framebufferdisplay_get_framebuffer_obj,
                                 framebufferio_framebufferdisplay_obj_get_framebuffer);
static BK_PROPERTY_GETTER(framebufferio_framebufferdisplay_framebuffer_obj,
                          &framebufferio_framebufferdisplay_get_framebuffer_obj);

static const ql_rom_map_elem_t framebufferio_framebufferdisplay_locals_table[] = {
    DISPLAYIO_DISPLAY_ROWS(framebufferio_framebufferdisplay),
    DISPLAYIO_AUTO_REFRESH_ROWS(framebufferio_framebufferdisplay),
    {QL_ROM_QSTR(QL_QSTR_refresh), QL_ROM_PTR(&framebufferio_framebufferdisplay_refresh_obj)},
    {QL_ROM_QSTR(QL_QSTR_fill_row), QL_ROM_PTR(&framebufferio_framebufferdisplay_fill_row_obj)},
    {QL_ROM_QSTR(QL_QSTR_framebuffer), QL_ROM_PTR(&framebufferio_framebufferdisplay_framebuffer_obj)},
};
static QL_DEFINE_CONST_DICT(framebufferio_framebufferdisplay_locals_dict,
                            framebufferio_framebufferdisplay_locals_table);

// The accessor flag is needed because the table holds properties such as framebuffer. The protocol
// entry is how code that knows only the object finds this display's operations.
QL_DEFINE_CONST_OBJ_TYPE(framebufferio_framebufferdisplay_type, QL_QSTR_FramebufferDisplay,
                         QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, framebufferio_framebufferdisplay_make_new,
                         protocol, &framebufferio_framebufferdisplay_kind, locals_dict, &framebufferio_framebufferdisplay_locals_dict);
