// gifio.OnDiskGif(filename, *, use_palette=False): a file name (opened
// "rb") or a file of the drive opened in byte mode; next_frame() draws the
// next frame and answers how long to show it.
#include "shared-bindings/gifio/OnDiskGif.h"

#include "extmod/vfs.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/port.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Gives Python the GIF player: the constructor takes a name or an open file, insists on a
// byte-mode file and lets the common layer read it, while the getters and next_frame fetch their
// record through live_gif. Times come from the common layer as whole milliseconds and leave as
// float seconds. The properties are generated by one macro, and the locals table refers to the
// object names it builds.
static ql_obj_t gifio_ondiskgif_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ql_obj_t *all_args) {
    enum { ARG_filename, ARG_use_palette };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_filename, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_use_palette, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t file = args[ARG_filename].u_obj;
    // Remembers whether the file is opened here, because only such a file may be closed when
    // construction fails.
    bool own_file = ql_obj_is_exact_str(file);
    if (own_file) {
        file = ql_call_function_2(QL_OBJ_FROM_PTR(ql_port_open_obj), file, QL_OBJ_NEW_QSTR(QL_QSTR_rb));
    }
    // Text files and other kinds of stream are refused with TypeError before the record is
    // allocated.
    if (!ql_obj_is_fileio(file)) {
        ql_raise_TypeError(QL_MSG(file_must_be_opened_in_byte_mode));
    }
    auto self = ql_obj_malloc<gifio_ondiskgif_t>(&gifio_ondiskgif_type);
    // A file this constructor opened is closed again when it is refused.
    nlr_buf_t nlr;
    // nlr_push answers 0 on the first pass; an exception from the construct call comes back here
    // with a non-zero value and takes the else branch.
    if (nlr_push(&nlr) == 0) {
        common_hal_gifio_ondiskgif_construct(self, file, args[ARG_use_palette].u_bool);
        nlr_pop();
    } else {
        // A file the caller opened stays open after a refusal, and the exception is passed on
        // unchanged.
        if (own_file) {
            ql_stream_close(file);
        }
        nlr_jump(nlr.ret_val);
    }
    return QL_OBJ_FROM_PTR(self);
}

// The common gate for the properties and next_frame, which keeps the type and deinit checks in one
// place.
static gifio_ondiskgif_t *live_gif(ql_obj_t self_in) {
    return bk_checked_self(self_in, common_hal_gifio_ondiskgif_deinited);
}

// The cast makes this a floating-point division: 40 ms gives 0.04, where an integer division would
// give 0.
static ql_obj_t seconds(int32_t milliseconds) {
    return ql_obj_new_float((ql_float_t)milliseconds / 1000);
}

// Generates a getter, its function object and a property without a setter; GIF_PROPERTY(width,
// ...) yields gifio_ondiskgif_width_obj. The expression is pasted into the getter's body, so it
// can use the self checked there and is evaluated again on each read.
#define GIF_PROPERTY(name, expression)                                                   \
    static ql_obj_t gifio_ondiskgif_get_##name(ql_obj_t self_in) {                     \
        gifio_ondiskgif_t *self = live_gif(self_in);                                    \
        return expression;                                                               \
    }                                                                                    \
    static QL_DEFINE_CONST_FUN_OBJ_1(gifio_ondiskgif_get_##name##_obj, gifio_ondiskgif_get_##name); \
    static BK_PROPERTY_GETTER(gifio_ondiskgif_##name##_obj, &gifio_ondiskgif_get_##name##_obj)

// Width and height are uint16_t, at most 65535, so they always fit a small int.
GIF_PROPERTY(width, QL_OBJ_NEW_SMALL_INT(common_hal_gifio_ondiskgif_get_width(self)));
GIF_PROPERTY(height, QL_OBJ_NEW_SMALL_INT(common_hal_gifio_ondiskgif_get_height(self)));
// Bitmap and palette are Python objects already and need no conversion.
GIF_PROPERTY(bitmap, common_hal_gifio_ondiskgif_get_bitmap(self));
GIF_PROPERTY(palette, common_hal_gifio_ondiskgif_get_palette(self));
// The count is an int32_t, which can exceed a small int on a 32-bit port, hence the general
// constructor.
GIF_PROPERTY(frame_count, ql_obj_new_int(common_hal_gifio_ondiskgif_get_frame_count(self)));
GIF_PROPERTY(duration, seconds(common_hal_gifio_ondiskgif_get_duration(self)));
GIF_PROPERTY(min_delay, seconds(common_hal_gifio_ondiskgif_get_min_delay(self)));
GIF_PROPERTY(max_delay, seconds(common_hal_gifio_ondiskgif_get_max_delay(self)));

static ql_obj_t gifio_ondiskgif_next_frame(ql_obj_t self_in) {
    // The delay arrives as uint32_t and is cast to suit the helper the properties use, so 100 ms
    // is returned as 0.1. An exception raised while drawing passes straight through to the caller.
    return seconds((int32_t)common_hal_gifio_ondiskgif_next_frame(live_gif(self_in), true));
}
static QL_DEFINE_CONST_FUN_OBJ_1(gifio_ondiskgif_next_frame_obj, gifio_ondiskgif_next_frame);

static BK_DEFINE_DEINIT_OBJ(gifio_ondiskgif_deinit_obj, common_hal_gifio_ondiskgif_deinit);

static const ql_rom_map_elem_t gifio_ondiskgif_locals_table[] = {
    // No finaliser: the kit's state is part of the object.
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&gifio_ondiskgif_deinit_obj)},
    BK_CONTEXT_MANAGER_ROWS,
    {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&gifio_ondiskgif_width_obj)},
    {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&gifio_ondiskgif_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_bitmap), QL_ROM_PTR(&gifio_ondiskgif_bitmap_obj)},
    {QL_ROM_QSTR(QL_QSTR_palette), QL_ROM_PTR(&gifio_ondiskgif_palette_obj)},
    {QL_ROM_QSTR(QL_QSTR_frame_count), QL_ROM_PTR(&gifio_ondiskgif_frame_count_obj)},
    {QL_ROM_QSTR(QL_QSTR_duration), QL_ROM_PTR(&gifio_ondiskgif_duration_obj)},
    {QL_ROM_QSTR(QL_QSTR_min_delay), QL_ROM_PTR(&gifio_ondiskgif_min_delay_obj)},
    {QL_ROM_QSTR(QL_QSTR_max_delay), QL_ROM_PTR(&gifio_ondiskgif_max_delay_obj)},
    {QL_ROM_QSTR(QL_QSTR_next_frame), QL_ROM_PTR(&gifio_ondiskgif_next_frame_obj)},
};
static QL_DEFINE_CONST_DICT(gifio_ondiskgif_locals_dict, gifio_ondiskgif_locals_table);

// The flag tells attribute lookup that the locals hold property objects, whose getters have to be
// run instead of the objects being returned.
QL_DEFINE_CONST_OBJ_TYPE(gifio_ondiskgif_type, QL_QSTR_OnDiskGif, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         gifio_ondiskgif_make_new, locals_dict, &gifio_ondiskgif_locals_dict);
