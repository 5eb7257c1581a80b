// displayio.ColorConverter(*, dither=False, input_colorspace=Colorspace.RGB888):
// convert, dither, make_transparent and make_opaque.
#include "shared-bindings/displayio/ColorConverter.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/util/util.h"

// Exposes colour conversion to Python: the constructor reads two keyword-only options, and the
// methods unwrap self with native_converter before passing the work to the common_hal functions.
// Both options are settled before the object is allocated, so a bad colour space creates nothing.
// The object holds its own output colour space, which convert hands to the conversion along with
// the input value. Allocation is without a finaliser and the class has no deinit, so no method
// here tests for a deinitialised object.
static ql_obj_t displayio_colorconverter_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                  const ql_obj_t *all_args) {
    enum { ARG_dither, ARG_input_colorspace };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_dither, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
        {QL_QSTR_input_colorspace, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_rom_obj = QL_OBJ_NULL}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    displayio_colorspace_t input_colorspace = DISPLAYIO_COLORSPACE_RGB888;
    // Null means the keyword was left out, which keeps RGB888. An explicit None is not null, so it
    // goes to bk_enum_value like any other object.
    if (args[ARG_input_colorspace].u_obj != QL_OBJ_NULL) {
        input_colorspace = (displayio_colorspace_t)bk_enum_value(&displayio_colorspace_type,
                                                                 args[ARG_input_colorspace].u_obj,
                                                                 QL_QSTR_input_colorspace);
    }
    displayio_colorconverter_t *self = ql_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(self, args[ARG_dither].u_bool, input_colorspace);
    return QL_OBJ_FROM_PTR(self);
}

// The one place where self becomes the C struct; BK_TYPE_OF in the header ties that struct to the
// Python type it is checked against.
static displayio_colorconverter_t *native_converter(ql_obj_t self_in) {
    return bk_checked<displayio_colorconverter_t>(self_in);
}

static ql_obj_t displayio_colorconverter_obj_convert(ql_obj_t self_in, ql_obj_t color_obj) {
    displayio_colorconverter_t *self = native_converter(self_in);
    // The type check names the argument in its error; the int is then taken as an unsigned 32-bit
    // value.
    uint32_t color = (uint32_t)ql_arg_validate_type_int(color_obj, QL_QSTR_color);
    uint32_t output;
    // The result comes back through output, and the target is the converter's own colour space,
    // not one chosen by the caller.
    common_hal_displayio_colorconverter_convert(self, &self->output_colorspace, color, &output);
    return ql_obj_new_int_from_uint(output);
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_convert_obj, displayio_colorconverter_obj_convert);

static ql_obj_t displayio_colorconverter_obj_get_dither(ql_obj_t self_in) {
    return ql_obj_new_bool(common_hal_displayio_colorconverter_get_dither(native_converter(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(displayio_colorconverter_get_dither_obj, displayio_colorconverter_obj_get_dither);

// Takes any object by its truth value, so 2 or a non-empty list switches dithering on and 0 or
// None switches it off.
static ql_obj_t displayio_colorconverter_obj_set_dither(ql_obj_t self_in, ql_obj_t dither) {
    common_hal_displayio_colorconverter_set_dither(native_converter(self_in), ql_obj_is_true(dither));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_set_dither_obj, displayio_colorconverter_obj_set_dither);

static BK_PROPERTY_GETSET(displayio_colorconverter_dither_obj, &displayio_colorconverter_get_dither_obj,
                          &displayio_colorconverter_set_dither_obj);

// The RuntimeError for a colour that is already set comes from the common_hal call and passes
// straight through to the Python caller.
static ql_obj_t displayio_colorconverter_obj_make_transparent(ql_obj_t self_in, ql_obj_t color) {
    common_hal_displayio_colorconverter_make_transparent(native_converter(self_in), (uint32_t)ql_obj_get_int(color));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_make_transparent_obj,
                                 displayio_colorconverter_obj_make_transparent);

// The colour is only converted and passed on; nothing here compares it with the one that was made
// transparent.
static ql_obj_t displayio_colorconverter_obj_make_opaque(ql_obj_t self_in, ql_obj_t color) {
    common_hal_displayio_colorconverter_make_opaque(native_converter(self_in), (uint32_t)ql_obj_get_int(color));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(displayio_colorconverter_make_opaque_obj, displayio_colorconverter_obj_make_opaque);

// dither is a property, the other entries are methods. The transparent colour has no getter, so a
// program can set it but not read it back.
static const ql_rom_map_elem_t displayio_colorconverter_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_convert), QL_ROM_PTR(&displayio_colorconverter_convert_obj)},
    {QL_ROM_QSTR(QL_QSTR_dither), QL_ROM_PTR(&displayio_colorconverter_dither_obj)},
    {QL_ROM_QSTR(QL_QSTR_make_transparent), QL_ROM_PTR(&displayio_colorconverter_make_transparent_obj)},
    {QL_ROM_QSTR(QL_QSTR_make_opaque), QL_ROM_PTR(&displayio_colorconverter_make_opaque_obj)},
};
static QL_DEFINE_CONST_DICT(displayio_colorconverter_locals_dict, displayio_colorconverter_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, QL_QSTR_ColorConverter, QL_TYPE_FLAG_ACCESSOR_MEMBERS,
                         make_new, displayio_colorconverter_make_new, locals_dict,
                         &displayio_colorconverter_locals_dict);
