// jpegio.JpegDecoder(*, software_ok=True): open(data_source) reads an
// image's headers and answers its size; decode(bitmap, ...) decodes it into
// a Bitmap, reduced, clipped and placed.
#include "shared-bindings/jpegio/JpegDecoder.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/port.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/translate.h"
#include "shared-bindings/bitmaptools/checks.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/util/kit.h"

// Binds the JPEG decoder to Python and does the argument checking for it. Decoding takes two
// steps: open picks a file, stream or buffer as the source and returns what the headers say, then
// decode checks the placement and clipping against the target bitmap and hands over to the
// decoder. The source is closed after a decode, so the next image needs another open. Both deinit
// and the finaliser end in the same release function.
static ql_obj_t jpegio_jpegdecoder_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ql_obj_t *all_args) {
    enum { ARG_software_ok };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_software_ok, QL_ARG_KW_ONLY | QL_ARG_BOOL, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Allocating with a finaliser lets the collector run __del__, which is the deinit function, on
    // a decoder the program has dropped.
    auto self = ql_obj_malloc_with_finaliser<jpegio_jpegdecoder_obj_t>(&jpegio_jpegdecoder_type);
    common_hal_jpegio_jpegdecoder_construct(self, args[ARG_software_ok].u_bool);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t jpegio_jpegdecoder_open(ql_obj_t self_in, ql_obj_t data_source) {
    auto self = bk_self<jpegio_jpegdecoder_obj_t>(self_in);
    // A str is taken as a path and opened in binary mode; the resulting file replaces data_source
    // and goes through the stream test below like one the caller opened.
    if (ql_obj_is_exact_str(data_source)) {
        data_source = ql_call_function_2(QL_OBJ_FROM_PTR(ql_port_open_obj), data_source, QL_OBJ_NEW_QSTR(QL_QSTR_rb));
    }
    const ql_stream_p_t *proto = ql_get_stream(data_source);
    // The stream must be readable and binary. A text stream fails this test and ends in the
    // TypeError unless it also offers a buffer. Because streams are tried first, an object that is
    // both is read as a stream.
    if (proto != nullptr && proto->read != nullptr && !proto->is_text) {
        return common_hal_jpegio_jpegdecoder_set_source_file(self, data_source);
    }
    ql_buffer_info_t bufinfo;
    // The buffer request only proves that the object can be read as bytes; the object itself is
    // passed on, not bufinfo.
    if (ql_get_buffer(data_source, &bufinfo, QL_BUFFER_READ)) {
        return common_hal_jpegio_jpegdecoder_set_source_buffer(self, data_source);
    }
    ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_3_or), QL_QSTR_data_source, QL_QSTR_str, QL_QSTR_BytesIO,
                            QL_QSTR_ReadableBuffer, (qstr)ql_obj_get_type(data_source)->name);
}
static QL_DEFINE_CONST_FUN_OBJ_2(jpegio_jpegdecoder_open_obj, jpegio_jpegdecoder_open);

// Splits an optional index into a number and a "none given" flag, because 0 is a valid index and
// cannot stand for None. None gives index 0 and true; an explicit 0 gives index 0 and false.
static bool skip_arg(ql_obj_t value, uint32_t *index) {
    if (value == ql_const_none) {
        *index = 0;
        return true;
    }
    *index = (uint32_t)ql_obj_get_int_truncated(value);
    return false;
}

static ql_obj_t jpegio_jpegdecoder_decode(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    // The order must match allowed_args, and x1, y1, x2, y2 must stay next to one another, since
    // the coordinate check below is given only the address of x1.
    enum { ARG_bitmap, ARG_scale, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source_index,
           ARG_skip_dest_index };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_scale, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_x, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_y, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_x1, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_y1, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_x2, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_y2, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_source_index, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_skip_dest_index, QL_ARG_KW_ONLY | QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    auto self = bk_self<jpegio_jpegdecoder_obj_t>(pos_args[0]);
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    // The first positional argument is the decoder itself, so parsing starts one further on with
    // one fewer.
    ql_arg_parse_all(n_args - 1, pos_args + 1, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The bitmap has to be resolved first, because its width and height are the limits for the
    // coordinates that follow.
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    int scale = (int)ql_arg_validate_int_range(args[ARG_scale].u_int, 0, 3, QL_QSTR_scale);
    int x = (int)ql_arg_validate_int_range(args[ARG_x].u_int, 0, bitmap->width, QL_QSTR_x);
    int y = (int)ql_arg_validate_int_range(args[ARG_y].u_int, 0, bitmap->height, QL_QSTR_y);
    // This rectangle selects part of the decoded image, while x and y say where that part lands.
    // With x = 10 and x1 = 4, decoded column 6 goes to bitmap column 10 + 6 - 4 = 12.
    bitmaptools_rect_t lim =
        bitmaptools_validate_coord_range_pair(&args[ARG_x1], (int16_t)bitmap->width, (int16_t)bitmap->height);
    uint32_t skip_source_index, skip_dest_index;
    bool skip_source_none = skip_arg(args[ARG_skip_source_index].u_obj, &skip_source_index);
    bool skip_dest_none = skip_arg(args[ARG_skip_dest_index].u_obj, &skip_dest_index);
    // The bitmap is checked here, after the last argument conversion, so no further conversion
    // comes between the check and the decode that writes to it.
    displayio_bitmaps_still_live(bitmap);
    common_hal_jpegio_jpegdecoder_decode_into(self, bitmap, scale, (int16_t)x, (int16_t)y, lim, skip_source_index,
                                              skip_source_none, skip_dest_index, skip_dest_none);
    return ql_const_none;
}
// One positional argument, the decoder, is the minimum, so bitmap may also be given by keyword.
static QL_DEFINE_CONST_FUN_OBJ_KW(jpegio_jpegdecoder_decode_obj, 1, jpegio_jpegdecoder_decode);

static BK_DEFINE_DEINIT_OBJ(jpegio_jpegdecoder_deinit_obj, common_hal_jpegio_jpegdecoder_deinit);

static const ql_rom_map_elem_t jpegio_jpegdecoder_locals_table[] = {
    // No context manager: deinit and the finaliser only.
    {QL_ROM_QSTR(QL_QSTR_deinit), QL_ROM_PTR(&jpegio_jpegdecoder_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&jpegio_jpegdecoder_deinit_obj)},
    {QL_ROM_QSTR(QL_QSTR_open), QL_ROM_PTR(&jpegio_jpegdecoder_open_obj)},
    {QL_ROM_QSTR(QL_QSTR_decode), QL_ROM_PTR(&jpegio_jpegdecoder_decode_obj)},
};
static QL_DEFINE_CONST_DICT(jpegio_jpegdecoder_locals_dict, jpegio_jpegdecoder_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(jpegio_jpegdecoder_type, QL_QSTR_JpegDecoder, QL_TYPE_FLAG_NONE, make_new,
                         jpegio_jpegdecoder_make_new, locals_dict, &jpegio_jpegdecoder_locals_dict);
