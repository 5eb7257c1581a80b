// vectorio.Circle(*, pixel_shader, radius, x=0, y=0, color_index=0).
#include "shared-bindings/vectorio/Circle.h"

#include "py/argcheck.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/vectorio/VectorShape.h"

// Makes circles for scripts and exposes their radius and color index as properties. A circle is
// two linked objects: the native circle, which holds the geometry, and a vector shape layer kept
// in draw_protocol_instance, which is given the position and pixel shader. Construction fills the
// circle first and then makes the layer for it. Drawing code reaches the layer through the
// protocol table, and the shared members come from the rows common to the shapes.
static ql_obj_t vectorio_circle_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const ql_obj_t *all_args) {
    enum { ARG_pixel_shader, ARG_radius, ARG_x, ARG_y, ARG_color_index };
    // The keyword-only pixel_shader stands first, so a positional argument would fall on it and be
    // refused; this gives the bare star in the signature.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pixel_shader, QL_ARG_OBJ | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_radius, QL_ARG_INT | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_y, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_color_index, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // A radius of 0 or less raises an error here. The property setter is more lenient with signs,
    // since it goes on to store the absolute value.
    ql_int_t radius = ql_arg_validate_int_min(args[ARG_radius].u_int, 1, QL_QSTR_radius);
    vectorio_circle_t *self = ql_obj_malloc<vectorio_circle_t>(&vectorio_circle_type);
    common_hal_vectorio_circle_construct(self, (uint16_t)radius, (uint16_t)args[ARG_color_index].u_int);
    // The circle must be constructed before this call, which registers the new layer as the
    // circle's change listener. The pixel shader is checked inside it, so a wrong one raises only
    // at this point.
    self->draw_protocol_instance = vectorio_vector_shape_make_new(
        QL_OBJ_FROM_PTR(self), args[ARG_pixel_shader].u_obj, args[ARG_x].u_int, args[ARG_y].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t circle_get_draw_protocol(ql_obj_t self_in) {
    return bk_checked<vectorio_circle_t>(self_in)->draw_protocol_instance;
}

// The getter turns a circle into its layer, and the functions in the shared table then work on
// that layer, not on the circle itself.
static const vectorio_draw_protocol_t circle_draw_protocol = {
    QL_QSTR_protocol_draw,
    circle_get_draw_protocol,
    &vectorio_vector_shape_draw_protocol_impl,
};

static ql_obj_t vectorio_circle_obj_get_radius(vectorio_circle_t *self) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_vectorio_circle_get_radius(self));
}
static void vectorio_circle_obj_set_radius(vectorio_circle_t *self, ql_obj_t radius) {
    // A value that is not an integer raises in the conversion. A negative one loses its sign in
    // the called setter, so -5 gives a radius of 5.
    common_hal_vectorio_circle_set_radius(self, (int16_t)ql_obj_get_int(radius));
}
BK_GETSET(vectorio_circle_radius_obj, vectorio_circle_obj_get_radius, vectorio_circle_obj_set_radius);

static ql_obj_t vectorio_circle_obj_get_color_index(vectorio_circle_t *self) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_vectorio_circle_get_color_index(self));
}
static void vectorio_circle_obj_set_color_index(vectorio_circle_t *self, ql_obj_t color_index) {
    common_hal_vectorio_circle_set_color_index(self, (uint16_t)ql_obj_get_int(color_index));
}
BK_GETSET(vectorio_circle_color_index_obj, vectorio_circle_obj_get_color_index, vectorio_circle_obj_set_color_index);

// The shared rows add the members that act on the layer; the two rows after them act on the
// circle.
static const ql_rom_map_elem_t vectorio_circle_locals_dict_table[] = {
    VECTOR_SHAPE_LOCALS_ROWS,
    {QL_ROM_QSTR(QL_QSTR_radius), QL_ROM_PTR(&vectorio_circle_radius_obj)},
    {QL_ROM_QSTR(QL_QSTR_color_index), QL_ROM_PTR(&vectorio_circle_color_index_obj)},
};
static QL_DEFINE_CONST_DICT(vectorio_circle_locals_dict, vectorio_circle_locals_dict_table);

// The accessor flag goes with the getter and setter properties in the member table; the protocol
// slot is what makes a circle drawable.
QL_DEFINE_CONST_OBJ_TYPE(vectorio_circle_type, QL_QSTR_Circle, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, vectorio_circle_make_new,
                         protocol, &circle_draw_protocol, locals_dict,
                         &vectorio_circle_locals_dict);
