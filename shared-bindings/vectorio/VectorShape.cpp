// The layer shared by the three shapes: making it for a shape, the draw
// protocol table groups call, and the members every shape class lists
// (contains, x, y, hidden, location, pixel_shader).
#include "shared-bindings/vectorio/VectorShape.h"

#include "py/objproperty.h"
#include "py/proto.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/util/util.h"
#include "shared-bindings/vectorio/Circle.h"
#include "shared-bindings/vectorio/Polygon.h"
#include "shared-bindings/vectorio/Rectangle.h"

// Puts a drawable layer behind each shape. Making a layer picks the geometry functions by the
// shape's type, stores them with the shape, and registers the layer to be marked dirty when the
// shape changes. Script members are called with the shape, not the layer, so each one first goes
// through vectorio_vector_shape_of, which finds the layer by way of the draw protocol. This table
// is the drawing half of that protocol; its entries are matched by position, so their order must
// follow the struct.
const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl = {
    vectorio_vector_shape_fill_area,
    vectorio_vector_shape_get_dirty_area,
    vectorio_vector_shape_update_transform,
    vectorio_vector_shape_finish_refresh,
    vectorio_vector_shape_get_refresh_areas,
    common_hal_vectorio_vector_shape_set_dirty,
    nullptr,  // a group's hiding is not passed on: the group marks the shape dirty
    vectorio_vector_shape_set_in_group,
};

// Accepts a Palette or a ColorConverter; anything else, None included, raises a TypeError naming
// pixel_shader. It guards both ways a shader comes in, the constructor and the property setter.
static void validate_pixel_shader(ql_obj_t pixel_shader) {
    if (!ql_obj_is_type(pixel_shader, &displayio_palette_type) &&
        !ql_obj_is_type(pixel_shader, &displayio_colorconverter_type)) {
        ql_raise_TypeError_varg(QL_MSG(unsupported_q_type), QL_QSTR_pixel_shader);
    }
}

// How each shape type answers the layer's two geometry questions and takes
// its listener.
struct shape_kind_t {
    // Compared with the type of the shape to choose the row.
    const ql_obj_type_t *type;
    // This and get_pixel are copied into the layer's ishape, so the layer can ask for geometry
    // without knowing which shape it has.
    vectorio_get_area_fun get_area;
    vectorio_get_pixel_fun get_pixel;
    // Takes a plain object so that one pointer type fits all three shapes, whose own setters each
    // want their own struct.
    void (*set_on_dirty)(ql_obj_t shape, vectorio_event_t on_dirty);
};

// A further shape type needs a row here, or making its layer ends in the TypeError for shape. The
// lambdas capture nothing, which is what lets them convert to plain function pointers.
static const shape_kind_t shape_kinds[] = {
    {&vectorio_polygon_type, common_hal_vectorio_polygon_get_area, common_hal_vectorio_polygon_get_pixel,
     [](ql_obj_t shape, vectorio_event_t on_dirty) {
         common_hal_vectorio_polygon_set_on_dirty(bk_checked<vectorio_polygon_t>(shape), on_dirty);
     }},
    {&vectorio_rectangle_type, common_hal_vectorio_rectangle_get_area, common_hal_vectorio_rectangle_get_pixel,
     [](ql_obj_t shape, vectorio_event_t on_dirty) {
         common_hal_vectorio_rectangle_set_on_dirty(bk_checked<vectorio_rectangle_t>(shape), on_dirty);
     }},
    {&vectorio_circle_type, common_hal_vectorio_circle_get_area, common_hal_vectorio_circle_get_pixel,
     [](ql_obj_t shape, vectorio_event_t on_dirty) {
         common_hal_vectorio_circle_set_on_dirty(bk_checked<vectorio_circle_t>(shape), on_dirty);
     }},
};

ql_obj_t vectorio_vector_shape_make_new(ql_obj_t shape, ql_obj_t pixel_shader, int32_t x, int32_t y) {
    // Checked before anything is allocated or registered, so a wrong shader leaves the shape
    // without a listener.
    validate_pixel_shader(pixel_shader);
    const shape_kind_t *kind = nullptr;
    // The loop runs to the end without a break; the rows name three different types, so a shape
    // matches one at most.
    for (const shape_kind_t &candidate : shape_kinds) {
        if (ql_obj_is_type(shape, candidate.type)) {
            kind = &candidate;
        }
    }
    if (kind == nullptr) {
        // Raising here guarantees that kind points at a row in the lines below.
        ql_raise_TypeError_varg(QL_MSG(unsupported_q_type), QL_QSTR_shape);
    }
    vectorio_vector_shape_t *self = ql_obj_malloc<vectorio_vector_shape_t>(&vectorio_vector_shape_type);
    // Bundles the shape with the two functions that take it as their first argument. For a circle
    // these are the circle's get_area and get_pixel.
    vectorio_ishape_t ishape = {shape, kind->get_area, kind->get_pixel};
    common_hal_vectorio_vector_shape_construct(self, ishape, pixel_shader, x, y);
    // The event pairs the layer with the function to call on it, so a shape can report a change
    // without knowing about layers.
    vectorio_event_t on_dirty = {QL_OBJ_FROM_PTR(self), common_hal_vectorio_vector_shape_set_dirty};
    // Registered last, so the layer is fully constructed before the shape can notify it. It raises
    // if the shape already has a listener, which keeps a shape to one layer.
    kind->set_on_dirty(shape, on_dirty);
    return QL_OBJ_FROM_PTR(self);
}

// Finds the layer in two steps: look up the draw protocol of the shape, then let its getter return
// the layer. For a Circle the getter is circle_get_draw_protocol, which returns
// draw_protocol_instance. The lookup gets the address of shape, so the getter works on whatever
// value the lookup left there.
vectorio_vector_shape_t *vectorio_vector_shape_of(ql_obj_t shape) {
    // A self of any other type is refused here, as the kit refuses one
    // (the members are shared by every shape type: their protocol is their
    // common base).
    const vectorio_draw_protocol_t *draw =
        static_cast<const vectorio_draw_protocol_t *>(ql_proto_get_or_throw(QL_QSTR_protocol_draw, &shape));
    return ql_obj_to_ptr<vectorio_vector_shape_t>(draw->draw_get_protocol_self(shape));
}

// The self is resolved first, so a wrong self is reported before a coordinate that is not an
// integer.
static ql_obj_t vectorio_vector_shape_obj_contains(ql_obj_t shape, ql_obj_t x, ql_obj_t y) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(shape);
    return ql_obj_new_bool(common_hal_vectorio_vector_shape_contains(self, ql_obj_get_int(x), ql_obj_get_int(y)));
}
// Not static, unlike the accessor functions below, so it can be named from the member tables of
// the shape files.
QL_DEFINE_CONST_FUN_OBJ_3(vectorio_vector_shape_contains_obj, vectorio_vector_shape_obj_contains);

static ql_obj_t vectorio_vector_shape_obj_get_x(ql_obj_t shape) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_vectorio_vector_shape_get_x(vectorio_vector_shape_of(shape)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_x_obj, vectorio_vector_shape_obj_get_x);
// Changes the position held by the layer; the shape's own geometry is not touched.
static ql_obj_t vectorio_vector_shape_obj_set_x(ql_obj_t shape, ql_obj_t x) {
    common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_of(shape), ql_obj_get_int(x));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_x_obj, vectorio_vector_shape_obj_set_x);
// Built from two function objects, as the kit's typed BK_GETSET is tied to one struct while self
// may be any of the three shapes here.
BK_PROPERTY_GETSET(vectorio_vector_shape_x_obj, &vectorio_vector_shape_get_x_obj, &vectorio_vector_shape_set_x_obj);

static ql_obj_t vectorio_vector_shape_obj_get_y(ql_obj_t shape) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_vectorio_vector_shape_get_y(vectorio_vector_shape_of(shape)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_y_obj, vectorio_vector_shape_obj_get_y);
// Works as the x setter does: the layer is looked up first, then the value must convert to an
// integer or an error is raised.
static ql_obj_t vectorio_vector_shape_obj_set_y(ql_obj_t shape, ql_obj_t y) {
    common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_of(shape), ql_obj_get_int(y));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_y_obj, vectorio_vector_shape_obj_set_y);
BK_PROPERTY_GETSET(vectorio_vector_shape_y_obj, &vectorio_vector_shape_get_y_obj, &vectorio_vector_shape_set_y_obj);

static ql_obj_t vectorio_vector_shape_obj_get_location(ql_obj_t shape) {
    return common_hal_vectorio_vector_shape_get_location(vectorio_vector_shape_of(shape));
}
static QL_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_location_obj, vectorio_vector_shape_obj_get_location);
// The value is passed on unconverted, so checking and unpacking the pair is the work of the called
// setter.
static ql_obj_t vectorio_vector_shape_obj_set_location(ql_obj_t shape, ql_obj_t xy) {
    common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_of(shape), xy);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_location_obj, vectorio_vector_shape_obj_set_location);
BK_PROPERTY_GETSET(vectorio_vector_shape_location_obj, &vectorio_vector_shape_get_location_obj,
                   &vectorio_vector_shape_set_location_obj);

static ql_obj_t vectorio_vector_shape_obj_get_hidden(ql_obj_t shape) {
    return ql_obj_new_bool(common_hal_vectorio_vector_shape_get_hidden(vectorio_vector_shape_of(shape)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_hidden_obj, vectorio_vector_shape_obj_get_hidden);
static ql_obj_t vectorio_vector_shape_obj_set_hidden(ql_obj_t shape, ql_obj_t hidden) {
    // Any object is accepted and judged by its truth value, so 0, None and an empty list all show
    // the shape.
    common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_of(shape), ql_obj_is_true(hidden));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_hidden_obj, vectorio_vector_shape_obj_set_hidden);
BK_PROPERTY_GETSET(vectorio_vector_shape_hidden_obj, &vectorio_vector_shape_get_hidden_obj,
                   &vectorio_vector_shape_set_hidden_obj);

static ql_obj_t vectorio_vector_shape_obj_get_pixel_shader(ql_obj_t shape) {
    return common_hal_vectorio_vector_shape_get_pixel_shader(vectorio_vector_shape_of(shape));
}
static QL_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_pixel_shader_obj,
                                 vectorio_vector_shape_obj_get_pixel_shader);
static ql_obj_t vectorio_vector_shape_obj_set_pixel_shader(ql_obj_t shape, ql_obj_t pixel_shader) {
    vectorio_vector_shape_t *self = vectorio_vector_shape_of(shape);
    // Checked before the store, so a refused value leaves the current pixel shader in place.
    validate_pixel_shader(pixel_shader);
    common_hal_vectorio_vector_shape_set_pixel_shader(self, pixel_shader);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_pixel_shader_obj,
                                 vectorio_vector_shape_obj_set_pixel_shader);
BK_PROPERTY_GETSET(vectorio_vector_shape_pixel_shader_obj, &vectorio_vector_shape_get_pixel_shader_obj,
                   &vectorio_vector_shape_set_pixel_shader_obj);

// Empty because scripts work with the shapes; the members that act on a layer are listed in each
// shape's own table.
static const ql_rom_map_elem_t vectorio_vector_shape_locals_dict_table[] = {};
static QL_DEFINE_CONST_DICT(vectorio_vector_shape_locals_dict, vectorio_vector_shape_locals_dict_table);

// There is no make_new slot, so a script cannot construct a layer directly;
// vectorio_vector_shape_make_new allocates them. The type still serves to tag the allocated
// object.
QL_DEFINE_CONST_OBJ_TYPE(vectorio_vector_shape_type, QL_QSTR_VectorShape, QL_TYPE_FLAG_NONE, locals_dict,
                         &vectorio_vector_shape_locals_dict);
