// vectorio.Rectangle(*, pixel_shader, width, height, x=0, y=0, color_index=0).
#include "shared-bindings/vectorio/Rectangle.h"

#include "py/argcheck.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/vectorio/VectorShape.h"

// Makes rectangles for scripts and exposes width, height and color index as properties. The native
// rectangle holds the size and color, and a vector shape layer, kept in draw_protocol_instance, is
// given the position and pixel shader. Construction checks the size, fills the rectangle and then
// makes the layer that listens to it. The three properties come from one macro, and drawing code
// reaches the layer through the protocol table.
static ql_obj_t vectorio_rectangle_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ql_obj_t *all_args) {
    enum { ARG_pixel_shader, ARG_width, ARG_height, ARG_x, ARG_y, ARG_color_index };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pixel_shader, QL_ARG_OBJ | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_width, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_height, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_y, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_color_index, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Width and height must each be at least 1, and the error names the one at fault. Width is
    // tested first, so with both at 0 the message is about width.
    ql_int_t width = ql_arg_validate_int_min(args[ARG_width].u_int, 1, QL_QSTR_width);
    ql_int_t height = ql_arg_validate_int_min(args[ARG_height].u_int, 1, QL_QSTR_height);
    vectorio_rectangle_t *self = ql_obj_malloc<vectorio_rectangle_t>(&vectorio_rectangle_type);
    common_hal_vectorio_rectangle_construct(self, (uint16_t)width, (uint16_t)height,
                                            (uint16_t)args[ARG_color_index].u_int);
    // The rectangle is complete before the layer is made, because this call also registers the
    // layer as its change listener. The layer is stored so that the protocol getter and the shared
    // members can find it.
    self->draw_protocol_instance = vectorio_vector_shape_make_new(
        QL_OBJ_FROM_PTR(self), args[ARG_pixel_shader].u_obj, args[ARG_x].u_int, args[ARG_y].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t rectangle_get_draw_protocol(ql_obj_t self_in) {
    return bk_checked<vectorio_rectangle_t>(self_in)->draw_protocol_instance;
}

// A caller first uses the getter to turn the rectangle into its layer, then passes that layer to
// the functions in the shared table.
static const vectorio_draw_protocol_t rectangle_draw_protocol = {
    QL_QSTR_protocol_draw,
    rectangle_get_draw_protocol,
    &vectorio_vector_shape_draw_protocol_impl,
};

// Writes a getter, a setter and the property object for one integer member; name is pasted into
// all the identifiers, so a common_hal getter and setter of that name must exist. For width the
// result is vectorio_rectangle_width_obj, which the member table refers to. setter_type must match
// the parameter of the native setter.
#define RECTANGLE_INT_PROPERTY(name, setter_type)                                                              \
    static ql_obj_t vectorio_rectangle_obj_get_##name(vectorio_rectangle_t *self) {                              \
        return QL_OBJ_NEW_SMALL_INT(common_hal_vectorio_rectangle_get_##name(self));                             \
    }                                                                                                            \
    static void vectorio_rectangle_obj_set_##name(vectorio_rectangle_t *self, ql_obj_t value) {                  \
        common_hal_vectorio_rectangle_set_##name(self, (setter_type)ql_obj_get_int(value));                      \
    }                                                                                                            \
    BK_GETSET(vectorio_rectangle_##name##_obj, vectorio_rectangle_obj_get_##name, vectorio_rectangle_obj_set_##name)

// Size values are signed on the way in because the native setters take the absolute value:
// assigning -7 to width gives 7.
RECTANGLE_INT_PROPERTY(width, int16_t);
RECTANGLE_INT_PROPERTY(height, int16_t);
// The color index is unsigned, so 40000 arrives as 40000; as an int16_t it would turn into -25536.
RECTANGLE_INT_PROPERTY(color_index, uint16_t);

// The shared rows act on the layer; the three rows after them use the objects the macro defined
// above and act on the rectangle.
static const ql_rom_map_elem_t vectorio_rectangle_locals_dict_table[] = {
    VECTOR_SHAPE_LOCALS_ROWS,
    {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&vectorio_rectangle_width_obj)},
    {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&vectorio_rectangle_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_color_index), QL_ROM_PTR(&vectorio_rectangle_color_index_obj)},
};
static QL_DEFINE_CONST_DICT(vectorio_rectangle_locals_dict, vectorio_rectangle_locals_dict_table);

// The accessor flag goes with the properties in the member table, and the protocol slot is where
// the draw lookup finds the rectangle's table.
QL_DEFINE_CONST_OBJ_TYPE(vectorio_rectangle_type, QL_QSTR_Rectangle, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         vectorio_rectangle_make_new, protocol, &rectangle_draw_protocol, locals_dict,
                         &vectorio_rectangle_locals_dict);
