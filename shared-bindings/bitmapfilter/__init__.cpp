// The bitmapfilter module: argument parsing and weight conversion for each
// filter, and the globals table.
#include <cmath>

#include "py/binary.h"
#include "py/bufferlend.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-bindings/bitmapfilter/channels.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/util/kit.h"

// Reads one element through the generic subscript operation, where the sentinel as value asks for
// a load and not a store. Weights can therefore be any sequence that supports indexing, and a read
// may run Python code.
static ql_obj_t item(ql_obj_t sequence, size_t i) {
    return ql_obj_subscr(sequence, QL_OBJ_NEW_SMALL_INT(i), QL_OBJ_SENTINEL);
}

// Checks the bitmaps, turns the weights into a C array, settles the multiplier, then filters in
// place and returns the same bitmap object. Everything that can run Python code is done before the
// pixels are touched.
static ql_obj_t bitmapfilter_morph(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mul, ARG_add, ARG_threshold, ARG_offset, ARG_invert, ARG_mask };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_weights, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_mul, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
        {QL_QSTR_add, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NEW_SMALL_INT(0)}},
        {QL_QSTR_threshold, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_offset, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_invert, QL_ARG_BOOL, {.u_bool = false}},
        {QL_QSTR_mask, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    displayio_bitmap_t *mask = displayio_bitmap_arg_or_none(args[ARG_mask].u_obj, QL_QSTR_mask);
    float add = (float)ql_obj_get_float(args[ARG_add].u_obj);
    ql_obj_t weights = args[ARG_weights].u_obj;
    size_t n = (size_t)ql_obj_get_int(ql_obj_len(weights));
    // The root is truncated, so squaring it again is what exposes a count that is no perfect
    // square: 10 gives side 3, and 9 is not 10. Even sides are refused because the kernel needs a
    // centre pixel: 16 gives 4. An empty sequence gives 0, which is even, and is refused as well.
    size_t side = (size_t)sqrtf((float)n);
    if (side % 2 == 0 || side * side != n) {
        ql_raise_ValueError(QL_MSG(weights_odd_square));
    }
    // The weights are copied as integers, row by row, the layout that the shared module expects.
    int32_t *krn = m_new<int32_t>(n);
    int32_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        krn[i] = (int32_t)ql_obj_get_int(item(weights, i));
        sum += krn[i];
    }
    float m;
    if (args[ARG_mul].u_obj != ql_const_none) {
        m = (float)ql_obj_get_float(args[ARG_mul].u_obj);
    } else {
        // Without mul the result is normalised by the weight total, which keeps overall
        // brightness: nine weights of 1 give 1/9. Kernels that add up to 0, such as eight -1s
        // around an 8, would divide by zero and use 1 instead.
        m = sum != 0 ? 1.0f / (float)sum : 1.0f;
    }
    // Reading the weights and mul may have run Python code that deinitialised a bitmap checked
    // earlier, so the bitmaps are checked again right before use.
    displayio_bitmaps_still_live(bitmap, mask);
    // The filter takes the half-width and not the side: 9 weights give side 3 and ksize 1, 25 give
    // side 5 and ksize 2.
    shared_module_bitmapfilter_morph(bitmap, mask, (int)(side / 2), krn, m, add, args[ARG_threshold].u_bool,
                                     (int32_t)args[ARG_offset].u_int, args[ARG_invert].u_bool);
    return args[ARG_bitmap].u_obj;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_morph_obj, 0, bitmapfilter_morph);

// Where each field of each weights type lands among the twelve weights.
struct weights_layout_t {
    bitmapfilter_channel_kind_t kind;
    uint8_t n_fields;
    // slot[i] is the index in the twelve weights for field i. Dividing by 4 gives the output row
    // and the remainder the column, so slot 7 is row 1, column 3: the offset of green. Entries
    // past n_fields are not read.
    uint8_t slot[12];
};

// The slots follow the field order of the tuple types in channels.cpp, so the two tables must
// change together. The scale types fill the diagonal 0, 5, 10, and the offsets go to column 3 of
// each row: 3, 7, 11.
static const weights_layout_t weights_layouts[] = {
    {BITMAPFILTER_CHANNEL_SCALE, 3, {0, 5, 10}},
    {BITMAPFILTER_CHANNEL_SCALE_OFFSET, 6, {0, 5, 10, 3, 7, 11}},
    {BITMAPFILTER_CHANNEL_MIXER, 9, {0, 1, 2, 4, 5, 6, 8, 9, 10}},
    {BITMAPFILTER_CHANNEL_MIXER_OFFSET, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
};

static ql_obj_t bitmapfilter_mix(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mask };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_weights, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_mask, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    ql_obj_t weights = args[ARG_weights].u_obj;
    const weights_layout_t *layout = nullptr;
    // The layout is chosen by the object's type, not by its length, so a plain tuple of three
    // numbers is refused below.
    for (const weights_layout_t &candidate : weights_layouts) {
        if (ql_obj_is_type(weights, bitmapfilter_channel_type(candidate.kind))) {
            layout = &candidate;
        }
    }
    if (layout == nullptr) {
        ql_raise_ValueError_varg(QL_MSG(weights_must_be_channel_type), QL_QSTR_ChannelScale,
                                 QL_QSTR_ChannelScaleOffset, QL_QSTR_ChannelMixer, QL_QSTR_ChannelMixerOffset,
                                 (qstr)ql_obj_get_type(weights)->name);
    }
    // Starting from zeros means that a slot without a field adds nothing. ChannelScale(0.5, 1, 1)
    // becomes the rows (0.5, 0, 0, 0), (0, 1, 0, 0) and (0, 0, 1, 0).
    float w[12] = {};
    for (size_t i = 0; i < layout->n_fields; i++) {
        w[layout->slot[i]] = (float)ql_obj_get_float(item(weights, i));
    }
    displayio_bitmap_t *mask = displayio_bitmap_arg_or_none(args[ARG_mask].u_obj, QL_QSTR_mask);
    // Converting the weights to floats can run Python code, hence this second check of both
    // bitmaps.
    displayio_bitmaps_still_live(bitmap, mask);
    shared_module_bitmapfilter_mix(bitmap, mask, w);
    return args[ARG_bitmap].u_obj;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_mix_obj, 0, bitmapfilter_mix);

static ql_obj_t bitmapfilter_solarize(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bitmap, ARG_threshold, ARG_mask };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_threshold, QL_ARG_OBJ, {.u_rom_obj = QL_OBJ_NULL}},
        {QL_QSTR_mask, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The null default marks an omitted threshold, which becomes 0.5; an explicit None is not
    // treated as omitted and goes to the float conversion. Converting before the bitmaps are
    // looked up keeps any Python code it runs ahead of their checks.
    float threshold = args[ARG_threshold].u_obj == QL_OBJ_NULL ? 0.5f : (float)ql_obj_get_float(args[ARG_threshold].u_obj);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    displayio_bitmap_t *mask = displayio_bitmap_arg_or_none(args[ARG_mask].u_obj, QL_QSTR_mask);
    shared_module_bitmapfilter_solarize(bitmap, mask, threshold);
    return args[ARG_bitmap].u_obj;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_solarize_obj, 0, bitmapfilter_solarize);

// roundf(maxval * func(i / maxval)), clamped to the channel's range so a
// curve past it cannot spill into the neighbouring channel's bits.
static uint8_t scaled_lut(int maxval, ql_obj_t func, int i) {
    float x = (float)i / (float)maxval;
    // With maxval 31 and a curve that returns 1 - x, i = 10 gives x of about 0.323 and a value of
    // 21. A curve that returns 2 * x gives 40 for i = 20, which is cut to 31.
    int value = (int)roundf((float)maxval * (float)ql_obj_get_float(ql_call_function_1(func, ql_obj_new_float(x))));
    return (uint8_t)(value < 0 ? 0 : value > maxval ? maxval : value);
}

// Samples one curve, or one for each channel, into a lookup table, then applies the table in
// place. The Python functions run once per channel level, not once per pixel.
static ql_obj_t bitmapfilter_lookup(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bitmap, ARG_lookup, ARG_mask };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_lookup, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_mask, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    ql_obj_t lookup = args[ARG_lookup].u_obj;
    // A single callable serves all three channels unless the tuple branch below replaces them.
    ql_obj_t red = lookup, green = lookup, blue = lookup;
    const ql_obj_type_t *type = ql_obj_get_type(lookup);
    // Sharing tuple's iter slot is taken as the mark of a tuple-like type, so named tuples are
    // accepted beside plain ones. Anything else is treated as a single callable, and a failure to
    // call it shows up only when the curve is sampled.
    if (type == &ql_type_tuple || (QL_OBJ_TYPE_HAS_SLOT(type, iter) &&
                                   QL_OBJ_TYPE_GET_SLOT(type, iter) == QL_OBJ_TYPE_GET_SLOT(&ql_type_tuple, iter))) {
        size_t len;
        ql_obj_t *funcs;
        ql_obj_tuple_get(lookup, &len, &funcs);
        ql_arg_validate_length(len, 3, QL_QSTR_lookup);
        red = funcs[0];
        green = funcs[1];
        blue = funcs[2];
    }
    // The whole table first: a curve that raises leaves the bitmap as it was.
    bitmapfilter_lookup_table_t *table = m_new<bitmapfilter_lookup_table_t>(1);
    for (int i = 0; i < 32; i++) {
        table->r[i] = scaled_lut(31, red, i);
        // Red and blue both have 32 levels, so when they share one function object the red result
        // is reused. That makes 96 calls in place of 128.
        table->b[i] = blue != red ? scaled_lut(31, blue, i) : table->r[i];
    }
    // Green has 6 bits, so it needs 64 samples scaled to 63 and cannot reuse the 5-bit red results
    // even when the function is the same.
    for (int i = 0; i < 64; i++) {
        table->g[i] = scaled_lut(63, green, i);
    }
    displayio_bitmap_t *mask = displayio_bitmap_arg_or_none(args[ARG_mask].u_obj, QL_QSTR_mask);
    // The curves are Python code and could have deinitialised the bitmap since it was checked.
    displayio_bitmaps_still_live(bitmap, mask);
    shared_module_bitmapfilter_lookup(bitmap, mask, table);
    return args[ARG_bitmap].u_obj;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_lookup_obj, 0, bitmapfilter_lookup);

static ql_obj_t bitmapfilter_false_color(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_bitmap, ARG_palette, ARG_mask };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_bitmap, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_palette, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_mask, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *bitmap = displayio_bitmap_arg(args[ARG_bitmap].u_obj, QL_QSTR_bitmap);
    displayio_palette_t *palette = ql_obj_to_ptr<displayio_palette_t>(
        ql_arg_validate_type(args[ARG_palette].u_obj, &displayio_palette_type, QL_QSTR_palette));
    // The length must be exactly 256, since the filter indexes the colours by luma and does no
    // length check through the bare pointer it receives.
    ql_arg_validate_length(palette->color_count, 256, QL_QSTR_palette);
    displayio_bitmap_t *mask = displayio_bitmap_arg_or_none(args[ARG_mask].u_obj, QL_QSTR_mask);
    shared_module_bitmapfilter_false_color(bitmap, mask, palette->colors.get());
    return args[ARG_bitmap].u_obj;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_false_color_obj, 0, bitmapfilter_false_color);

// Fills a 4096-byte table with the results of a two-argument function and returns it, so that
// later blend calls can take the table instead of the function. A table passed in is filled in
// place and is itself the return value.
static ql_obj_t blend_precompute(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_lookup, ARG_table };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_lookup, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_table, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t table = args[ARG_table].u_obj;
    if (table == ql_const_none) {
        table = ql_obj_new_bytearray_of_zeros(4096);
    }
    ql_buffer_info_t info;
    // The size must match exactly, so a larger buffer is refused too. A wrong size raises the same
    // TypeError as a wrong type.
    if (!ql_get_buffer(table, &info, QL_BUFFER_WRITE) || info.len != 4096) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), QL_QSTR_table, QL_QSTR_NoneType,
                                QL_QSTR_WritableBuffer, (qstr)ql_obj_get_type(table)->name);
    }
    // The lookup is Python code, which runs between the table's writes: the
    // table keeps its size meanwhile.
    ql_buffer_lend_t lend;
    ql_buffer_lend_begin(&lend, table);
    shared_module_bitmapfilter_blend_precompute(args[ARG_lookup].u_obj, static_cast<uint8_t *>(info.buf));
    ql_buffer_lend_end(&lend);
    return table;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_precompute_obj, 0, blend_precompute);

// Blends src1 and src2 into dest through a 4096-byte table and returns dest. The lookup may be a
// ready table or a function, which is first turned into one.
static ql_obj_t bitmapfilter_blend(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_dest, ARG_src1, ARG_src2, ARG_lookup, ARG_mask };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dest, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_src1, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_src2, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_lookup, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_mask, QL_ARG_OBJ, {.u_rom_obj = ql_const_none}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_bitmap_t *dest = displayio_bitmap_arg(args[ARG_dest].u_obj, QL_QSTR_dest);
    displayio_bitmap_t *src1 = displayio_bitmap_arg(args[ARG_src1].u_obj, QL_QSTR_src1);
    displayio_bitmap_t *src2 = displayio_bitmap_arg(args[ARG_src2].u_obj, QL_QSTR_src2);
    ql_obj_t lookup = args[ARG_lookup].u_obj;
    // A function is tabulated afresh on each call, at the cost of 4096 Python calls; callers that
    // blend repeatedly can run blend_precompute once and pass its result. Calling it with one
    // argument leaves table as None, so a new bytearray comes back, which passes the size check
    // below.
    if (ql_obj_is_callable(lookup)) {
        ql_obj_t fun = QL_OBJ_FROM_PTR(&bitmapfilter_blend_precompute_obj);
        lookup = ql_call_function_1(fun, lookup);
    }
    ql_buffer_info_t info;
    if (!ql_get_buffer(lookup, &info, QL_BUFFER_READ) || info.len != 4096) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type_or), QL_QSTR_lookup, QL_QSTR_callable,
                                QL_QSTR_ReadableBuffer, (qstr)ql_obj_get_type(lookup)->name);
    }
    displayio_bitmap_t *mask = displayio_bitmap_arg_or_none(args[ARG_mask].u_obj, QL_QSTR_mask);
    // The precompute step may have run Python code after the bitmaps were checked, so all four are
    // checked again, the mask included.
    displayio_bitmaps_still_live(dest, src1, src2, mask);
    shared_module_bitmapfilter_blend(dest, src1, src2, mask, static_cast<const uint8_t *>(info.buf));
    return args[ARG_dest].u_obj;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_obj, 0, bitmapfilter_blend);

// The Channel entries point at the raw storage in channels.cpp. Its addresses are constant, so the
// table can be too, although the contents are filled in during startup.
static const ql_rom_map_elem_t bitmapfilter_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_bitmapfilter)},
    {QL_ROM_QSTR(QL_QSTR_morph), QL_ROM_PTR(&bitmapfilter_morph_obj)},
    {QL_ROM_QSTR(QL_QSTR_mix), QL_ROM_PTR(&bitmapfilter_mix_obj)},
    {QL_ROM_QSTR(QL_QSTR_solarize), QL_ROM_PTR(&bitmapfilter_solarize_obj)},
    {QL_ROM_QSTR(QL_QSTR_false_color), QL_ROM_PTR(&bitmapfilter_false_color_obj)},
    {QL_ROM_QSTR(QL_QSTR_lookup), QL_ROM_PTR(&bitmapfilter_lookup_obj)},
    {QL_ROM_QSTR(QL_QSTR_ChannelScale), QL_ROM_PTR(&bitmapfilter_channel_scale_storage)},
    {QL_ROM_QSTR(QL_QSTR_ChannelScaleOffset), QL_ROM_PTR(&bitmapfilter_channel_scale_offset_storage)},
    {QL_ROM_QSTR(QL_QSTR_ChannelMixer), QL_ROM_PTR(&bitmapfilter_channel_mixer_storage)},
    {QL_ROM_QSTR(QL_QSTR_ChannelMixerOffset), QL_ROM_PTR(&bitmapfilter_channel_mixer_offset_storage)},
    {QL_ROM_QSTR(QL_QSTR_blend), QL_ROM_PTR(&bitmapfilter_blend_obj)},
    {QL_ROM_QSTR(QL_QSTR_blend_precompute), QL_ROM_PTR(&bitmapfilter_blend_precompute_obj)},
};

BK_DEFINE_MODULE(bitmapfilter, bitmapfilter_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_bitmapfilter, ql_module_bitmapfilter);
