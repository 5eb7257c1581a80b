// vectorio.Polygon(*, pixel_shader, points, x=0, y=0, color_index=0).
#include "shared-bindings/vectorio/Polygon.h"

#include "py/argcheck.h"
#include "py/objproperty.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "shared-bindings/vectorio/VectorShape.h"

// Makes polygons for scripts and exposes their points and color index as properties. The native
// polygon takes its points from a Python list, and a vector shape layer, kept in
// draw_protocol_instance, is given the position and pixel shader. Construction loads the points
// first and makes the layer afterwards. Drawing code finds the layer through the protocol table.
static ql_obj_t vectorio_polygon_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *all_args) {
    enum { ARG_pixel_shader, ARG_points, ARG_x, ARG_y, ARG_color_index };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pixel_shader, QL_ARG_OBJ | QL_ARG_KW_ONLY | QL_ARG_REQUIRED, {}},
        {QL_QSTR_points, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_x, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_y, QL_ARG_INT, {.u_int = 0}},
        {QL_QSTR_color_index, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Only the container's type is checked here. The number of points and each item are checked by
    // construct, which raises for fewer than three.
    ql_obj_t points = ql_arg_validate_type(args[ARG_points].u_obj, &ql_type_list, QL_QSTR_points);
    vectorio_polygon_t *self = ql_obj_malloc<vectorio_polygon_t>(&vectorio_polygon_type);
    common_hal_vectorio_polygon_construct(self, points, (uint16_t)args[ARG_color_index].u_int);
    // This comes last because it registers the layer as the polygon's listener, so the polygon
    // must already be filled in. Bad points therefore raise before a bad pixel shader does.
    self->draw_protocol_instance = vectorio_vector_shape_make_new(
        QL_OBJ_FROM_PTR(self), args[ARG_pixel_shader].u_obj, args[ARG_x].u_int, args[ARG_y].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t polygon_get_draw_protocol(ql_obj_t self_in) {
    return bk_checked<vectorio_polygon_t>(self_in)->draw_protocol_instance;
}

// Pairs the getter, which swaps a polygon for its layer, with the drawing functions shared by the
// shapes; those expect the layer as their self.
static const vectorio_draw_protocol_t polygon_draw_protocol = {
    QL_QSTR_protocol_draw,
    polygon_get_draw_protocol,
    &vectorio_vector_shape_draw_protocol_impl,
};

// A list, or the list inside an instance of a list subclass.
static void vectorio_polygon_obj_set_points(vectorio_polygon_t *self, ql_obj_t points) {
    // For a plain list this gives the list itself, and for a subclass instance the native list it
    // wraps. QL_OBJ_NULL means the value is neither.
    ql_obj_t list = ql_obj_cast_to_native_base(points, QL_OBJ_FROM_PTR(&ql_type_list));
    if (list == QL_OBJ_NULL) {
        // Called only for the error it raises: a value that failed the cast is no list, so control
        // does not go on to the setter with a null list.
        ql_arg_validate_type(points, &ql_type_list, QL_QSTR_points);
    }
    common_hal_vectorio_polygon_set_points(self, list);
}
// The getter needs no wrapper because it already returns a script object. That object is a new
// list, so appending to polygon.points changes only the copy; assign a whole list to change the
// shape.
BK_GETSET(vectorio_polygon_points_obj, common_hal_vectorio_polygon_get_points, vectorio_polygon_obj_set_points);

static ql_obj_t vectorio_polygon_obj_get_color_index(vectorio_polygon_t *self) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_vectorio_polygon_get_color_index(self));
}
static void vectorio_polygon_obj_set_color_index(vectorio_polygon_t *self, ql_obj_t color_index) {
    // A value that is not an integer raises in the conversion, before the polygon is touched.
    common_hal_vectorio_polygon_set_color_index(self, (uint16_t)ql_obj_get_int(color_index));
}
BK_GETSET(vectorio_polygon_color_index_obj, vectorio_polygon_obj_get_color_index,
          vectorio_polygon_obj_set_color_index);

static const ql_rom_map_elem_t vectorio_polygon_locals_dict_table[] = {
    VECTOR_SHAPE_LOCALS_ROWS,
    {QL_ROM_QSTR(QL_QSTR_points), QL_ROM_PTR(&vectorio_polygon_points_obj)},
    {QL_ROM_QSTR(QL_QSTR_color_index), QL_ROM_PTR(&vectorio_polygon_color_index_obj)},
};
static QL_DEFINE_CONST_DICT(vectorio_polygon_locals_dict, vectorio_polygon_locals_dict_table);

// The accessor flag goes with the properties in the member table, and the protocol slot lets
// groups draw the polygon.
QL_DEFINE_CONST_OBJ_TYPE(vectorio_polygon_type, QL_QSTR_Polygon, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         vectorio_polygon_make_new, protocol, &polygon_draw_protocol, locals_dict,
                         &vectorio_polygon_locals_dict);
