// tilepalettemapper.TilePaletteMapper(pixel_shader, input_color_count): a
// per-cell table of source values in front of a Palette or ColorConverter,
// read and written by cell index or (x, y) once a tile grid holds it.
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

#include "py/argcheck.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/util/util.h"

// Exposes a mapper to scripts: the constructor checks the shader's type, read-only properties
// report the mapper's state, and subscripts read or write the table entries of one cell.
// Properties, subscripts and iteration steps all reach the native record through this one checked
// conversion. Width and height bound both the index of a subscript and the length of an iteration.
// The iterator fetches its items through the subscript handler in its read mode, so looping and
// indexing give the same tuples.
static tilepalettemapper_tilepalettemapper_t *native_mapper(ql_obj_t self_in) {
    return bk_checked<tilepalettemapper_tilepalettemapper_t>(self_in);
}

// Takes a Palette or a ColorConverter as the shader and raises TypeError for other objects before
// anything is allocated. No size is asked for here: the cells are those of the tile grid that
// later holds the mapper.
static ql_obj_t tilepalettemapper_tilepalettemapper_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                                             const ql_obj_t *all_args) {
    // The order must match the rows of allowed_args, since these values index args.
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_pixel_shader, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_input_color_count, QL_ARG_INT | QL_ARG_REQUIRED, {}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t pixel_shader = args[ARG_pixel_shader].u_obj;
    if (!ql_obj_is_type(pixel_shader, &displayio_palette_type) &&
        !ql_obj_is_type(pixel_shader, &displayio_colorconverter_type)) {
        ql_raise_TypeError_varg(QL_MSG(unsupported_q_type), QL_QSTR_pixel_shader);
    }
    tilepalettemapper_tilepalettemapper_t *self =
        ql_obj_malloc<tilepalettemapper_tilepalettemapper_t>(&tilepalettemapper_tilepalettemapper_type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, pixel_shader,
                                                             (uint16_t)args[ARG_input_color_count].u_int);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t tilepalettemapper_obj_get_width(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_tilepalettemapper_tilepalettemapper_get_width(native_mapper(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_width_obj, tilepalettemapper_obj_get_width);
static BK_PROPERTY_GETTER(tilepalettemapper_width_obj, &tilepalettemapper_get_width_obj);

static ql_obj_t tilepalettemapper_obj_get_height(ql_obj_t self_in) {
    return QL_OBJ_NEW_SMALL_INT(common_hal_tilepalettemapper_tilepalettemapper_get_height(native_mapper(self_in)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_height_obj, tilepalettemapper_obj_get_height);
static BK_PROPERTY_GETTER(tilepalettemapper_height_obj, &tilepalettemapper_get_height_obj);

static ql_obj_t tilepalettemapper_obj_get_pixel_shader(ql_obj_t self_in) {
    return common_hal_tilepalettemapper_tilepalettemapper_get_pixel_shader(native_mapper(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_pixel_shader_obj, tilepalettemapper_obj_get_pixel_shader);
static BK_PROPERTY_GETTER(tilepalettemapper_pixel_shader_obj, &tilepalettemapper_get_pixel_shader_obj);

static ql_obj_t tilepalettemapper_obj_get_tilegrid(ql_obj_t self_in) {
    return common_hal_tilepalettemapper_tilepalettemapper_get_tilegrid(native_mapper(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_tilegrid_obj, tilepalettemapper_obj_get_tilegrid);
static BK_PROPERTY_GETTER(tilepalettemapper_tilegrid_obj, &tilepalettemapper_get_tilegrid_obj);

// One handler serves three operations, told apart by value: the sentinel asks for a read, null for
// a deletion, and anything else is stored. The index is resolved first, so it is judged against
// the grid's size before the value is looked at, whichever operation was asked for.
static ql_obj_t tilepalettemapper_subscr(ql_obj_t self_in, ql_obj_t index_obj, ql_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = native_mapper(self_in);
    uint16_t x, y;
    displayio_cell_of_index(index_obj, common_hal_tilepalettemapper_tilepalettemapper_get_width(self),
                            common_hal_tilepalettemapper_tilepalettemapper_get_height(self), &x, &y);
    if (value == QL_OBJ_SENTINEL) {
        return common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, x, y);
    }
    if (value == QL_OBJ_NULL || value == ql_const_none) {
        return QL_OBJ_NULL;  // deletion and None are not supported
    }
    ql_obj_items_t items = ql_obj_get_items(value);
    size_t len = items.size();
    // Both ends are allowed. With an input_color_count of 4, sequences of 0 to 4 items pass and 5
    // are refused; 2 items set just the first two entries of the cell.
    ql_arg_validate_int_range((ql_int_t)len, 0, self->input_color_count, QL_QSTR_mapping_length);
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, x, y, len, items);
    // A non-null result tells the runtime the store was handled; QL_OBJ_NULL would be taken as an
    // unsupported operation.
    return ql_const_none;
}

// Iteration by successive indexes until one fails, which is at the bound
// grid's cell count (at once for an unbound mapper).
struct tilepalettemapper_it_t {
    ql_obj_base_t base;
    // ql_type_polymorph_iter is shared by iterators of different kinds, so each one carries its
    // own step function. It must stay directly after base, where that type expects it.
    ql_code_ref<ql_fun_1_t> iternext;
    // The mapper being walked, kept as an object because the subscript handler takes one.
    ql_obj_t mapper;
    // Index of the next cell to hand out.
    ql_int_t cur;
};
// The iterator is built inside the caller's buffer, so its size has to match. A field added here
// stops the build instead of writing past that buffer.
static_assert(sizeof(tilepalettemapper_it_t) == sizeof(ql_obj_iter_buf_t));
BK_TYPE_OF(tilepalettemapper_it_t, ql_type_polymorph_iter);

static ql_obj_t tilepalettemapper_it_iternext(ql_obj_t self_in) {
    tilepalettemapper_it_t *it = bk_self<tilepalettemapper_it_t>(self_in);
    tilepalettemapper_tilepalettemapper_t *self = native_mapper(it->mapper);
    // The bound is worked out anew at each step, not saved when the loop starts. A 3 by 2 grid
    // yields indexes 0 to 5 and ends at 6; with no cells the test 0 >= 0 ends the loop at once.
    if (it->cur >= (ql_int_t)self->width_in_tiles * self->height_in_tiles) {
        return QL_OBJ_NULL;
    }
    // Passing the sentinel as the value selects the read branch, so the item is the tuple of that
    // cell's entries.
    ql_obj_t item = tilepalettemapper_subscr(it->mapper, QL_OBJ_NEW_SMALL_INT(it->cur), QL_OBJ_SENTINEL);
    // Moved on only after the read has succeeded, so a read that raises leaves the position
    // unchanged.
    it->cur += 1;
    return item;
}

// Sets up the iterator in the buffer lent by the caller instead of allocating one. Every field is
// assigned because nothing is assumed about the buffer's earlier contents, and the result is
// usable only as long as that buffer lives.
static ql_obj_t tilepalettemapper_getiter(ql_obj_t self_in, ql_obj_iter_buf_t *iter_buf) {
    tilepalettemapper_it_t *it = reinterpret_cast<tilepalettemapper_it_t *>(iter_buf);
    it->base.type = &ql_type_polymorph_iter;
    it->iternext = tilepalettemapper_it_iternext;
    it->mapper = self_in;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

static const ql_rom_map_elem_t tilepalettemapper_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_width), QL_ROM_PTR(&tilepalettemapper_width_obj)},
    {QL_ROM_QSTR(QL_QSTR_height), QL_ROM_PTR(&tilepalettemapper_height_obj)},
    {QL_ROM_QSTR(QL_QSTR_pixel_shader), QL_ROM_PTR(&tilepalettemapper_pixel_shader_obj)},
    {QL_ROM_QSTR(QL_QSTR_tilegrid), QL_ROM_PTR(&tilepalettemapper_tilegrid_obj)},
};
static QL_DEFINE_CONST_DICT(tilepalettemapper_locals_dict, tilepalettemapper_locals_dict_table);

// Indexing and looping are wired through the subscr and iter slots, not through names in the
// locals table, which holds just the read-only properties.
QL_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_tilepalettemapper_type, QL_QSTR_TilePaletteMapper,
                         QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new, tilepalettemapper_tilepalettemapper_make_new,
                         subscr, tilepalettemapper_subscr, iter, tilepalettemapper_getiter, locals_dict,
                         &tilepalettemapper_locals_dict);
