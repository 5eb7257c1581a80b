// displayio.Palette(color_count, *, dither=False): entries read and stored
// by index (an int, a tuple or list of byte values, or a 3 or 4-byte
// buffer), transparency per entry, and dither.
#include "shared-bindings/displayio/Palette.h"

#include "py/argcheck.h"
#include "py/binary.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/util.h"

// Exposes a fixed-length table of colours to Python, with a transparency state per entry and a
// dither switch. Subscripts convert an index and, when storing, a colour in one of several forms
// to a 24-bit number; the transparency methods take an index under stricter rules. The common_hal
// operations do not check indexes, so each path here has to do so before calling them.
static displayio_palette_t *native_palette(ql_obj_t self_in) {
    return bk_checked<displayio_palette_t>(self_in);
}

static ql_obj_t displayio_palette_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const ql_obj_t *all_args) {
    enum { ARG_color_count, ARG_dither };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_color_count, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_dither, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // At least one colour is required. The truth test below relies on this, and it keeps the
    // highest valid index, color_count - 1, from falling below 0.
    ql_int_t color_count = ql_arg_validate_int_range(args[ARG_color_count].u_int, 1, 32767, QL_QSTR_color_count);
    displayio_palette_t *self = ql_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(self, (uint16_t)color_count, args[ARG_dither].u_bool);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t displayio_palette_unary_op(ql_unary_op_t op, ql_obj_t self_in) {
    switch (op) {
        case QL_UNARY_OP_BOOL:
            // A palette has at least one entry, so it is true without looking at the record.
            return ql_const_true;
        case QL_UNARY_OP_LEN:
            return QL_OBJ_NEW_SMALL_INT((ql_int_t)common_hal_displayio_palette_get_len(native_palette(self_in)));
        default:
            return QL_OBJ_NULL;
    }
}

// A colour from an int, a tuple or list of byte values, or a buffer of 3
// bytes (RGB) or 4 (RGB and a pad byte).
static uint32_t color_from_value(ql_obj_t value) {
    if (ql_obj_is_type(value, &ql_type_tuple) || ql_obj_is_type(value, &ql_type_list)) {
        // Turning the sequence into bytes lets it share the buffer checks below, including the one
        // on length: (255, 128, 0) comes out as 0xFF8000, and a pair is refused.
        value = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_bytes), value);
    }
    ql_buffer_info_t bufinfo;
    if (ql_get_buffer(value, &bufinfo, QL_BUFFER_READ)) {
        // Elements must be one byte wide. An array of two 16-bit numbers also holds 4 bytes, but
        // its byte order would depend on the machine, so it is refused by its typecode.
        if (bufinfo.typecode != 'B' && bufinfo.typecode != 'b' && bufinfo.typecode != BYTEARRAY_TYPECODE) {
            ql_raise_ValueError(QL_MSG(color_buffer_must_be_bytearray_or_array));
        }
        if (bufinfo.len != 3 && bufinfo.len != 4) {
            ql_raise_ValueError(QL_MSG(color_buffer_must_be_3_or_4_bytes));
        }
        const uint8_t *bytes = static_cast<const uint8_t *>(bufinfo.buf);
        // The first byte is the most significant: 0x12, 0x34, 0x56 gives 0x123456. A fourth byte
        // is accepted but not read.
        return (uint32_t)bytes[0] << 16 | (uint32_t)bytes[1] << 8 | bytes[2];
    }
    ql_int_t color;
    // Reached by values that offer no buffer. One that does not convert to an integer either gets
    // the TypeError that lists the accepted forms.
    if (!ql_obj_get_int_maybe(value, &color)) {
        ql_raise_TypeError(QL_MSG(color_buffer_must_be_buffer_tuple_list_or_int));
    }
    // The unsigned cast lets one comparison catch negative numbers too: -1 becomes 0xFFFFFFFF and
    // fails just as 0x1000000 does. This is a TypeError, whereas a buffer of the wrong length is a
    // ValueError.
    if ((uint32_t)color > 0xFFFFFF) {
        ql_raise_TypeError(QL_MSG(color_must_be_between));
    }
    return (uint32_t)color;
}

static ql_obj_t displayio_palette_subscr(ql_obj_t self_in, ql_obj_t index_in, ql_obj_t value) {
    // Returning null makes the runtime report an unsupported operation. The test comes first
    // because a slice cannot be turned into a single index below.
    if (value == QL_OBJ_NULL || ql_obj_is_type(index_in, &ql_type_slice)) {
        return QL_OBJ_NULL;  // deletion and slices are not supported
    }
    displayio_palette_t *self = native_palette(self_in);
    // Negative indexes count from the end here, so -1 in a palette of 16 colours is entry 15.
    size_t index = ql_get_index(&displayio_palette_type, self->color_count, index_in, false);
    if (value == QL_OBJ_SENTINEL) {
        return ql_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, (uint32_t)index));
    }
    // The colour is converted before the setter is entered, so a value that is refused leaves the
    // entry as it was.
    common_hal_displayio_palette_set_color(self, (uint32_t)index, color_from_value(value));
    return ql_const_none;
}

static ql_obj_t displayio_palette_obj_get_dither(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_displayio_palette_get_dither(native_palette(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_palette_get_dither_obj, displayio_palette_obj_get_dither);

static ql_obj_t displayio_palette_obj_set_dither(ql_obj_t self_in, ql_obj_t dither) {
    common_hal_displayio_palette_set_dither(native_palette(self_in), ql_obj_is_true(dither));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_palette_set_dither_obj, displayio_palette_obj_set_dither);

static BK_PROPERTY_GETSET(displayio_palette_dither_obj, &displayio_palette_get_dither_obj,
                          &displayio_palette_set_dither_obj);

static uint32_t validate_palette_index(displayio_palette_t *self, ql_obj_t index_in) {
    // Used by the transparency methods. Unlike a subscript, it does not count negative numbers
    // from the end: with 16 colours it accepts 0 to 15 and refuses -1.
    ql_int_t index = ql_arg_validate_type_int(index_in, QL_QSTR_palette_index);
    return (uint32_t)ql_arg_validate_int_range(index, 0, (ql_int_t)self->color_count - 1, QL_QSTR_palette_index);
}

static ql_obj_t displayio_palette_obj_make_transparent(ql_obj_t self_in, ql_obj_t index_in) {
    displayio_palette_t *self = native_palette(self_in);
    common_hal_displayio_palette_make_transparent(self, validate_palette_index(self, index_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_palette_make_transparent_obj, displayio_palette_obj_make_transparent);

static ql_obj_t displayio_palette_obj_make_opaque(ql_obj_t self_in, ql_obj_t index_in) {
    displayio_palette_t *self = native_palette(self_in);
    common_hal_displayio_palette_make_opaque(self, validate_palette_index(self, index_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_palette_make_opaque_obj, displayio_palette_obj_make_opaque);

static ql_obj_t displayio_palette_obj_is_transparent(ql_obj_t self_in, ql_obj_t index_in) {
    displayio_palette_t *self = native_palette(self_in);
    return ql_obj_new_bool(common_hal_displayio_palette_is_transparent(self, validate_palette_index(self, index_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_palette_is_transparent_obj, displayio_palette_obj_is_transparent);

static const ql_rom_map_elem_t displayio_palette_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_dither), QL_ROM_PTR(&displayio_palette_dither_obj)},
    {QL_ROM_QSTR(QL_QSTR_make_transparent), QL_ROM_PTR(&displayio_palette_make_transparent_obj)},
    {QL_ROM_QSTR(QL_QSTR_make_opaque), QL_ROM_PTR(&displayio_palette_make_opaque_obj)},
    {QL_ROM_QSTR(QL_QSTR_is_transparent), QL_ROM_PTR(&displayio_palette_is_transparent_obj)},
};
static QL_DEFINE_CONST_DICT(displayio_palette_locals_dict, displayio_palette_locals_dict_table);

// Iterating yields the colours as integers, because the generic iterator reads through the
// subscript slot from index 0 until it is refused.
QL_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, QL_QSTR_Palette, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         displayio_palette_make_new, unary_op, displayio_palette_unary_op, subscr,
                         displayio_palette_subscr, iter, ql_obj_generic_subscript_getiter, locals_dict,
                         &displayio_palette_locals_dict);
