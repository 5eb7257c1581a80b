// lvfontio.OnDiskFont: construction, the cache bitmap and the cell size.
#include "shared-bindings/lvfontio/OnDiskFont.h"

#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"

// Exposes a font file as an object with a bitmap property, a get_bounding_box method and a
// finaliser. The constructor parses the arguments, allocates the record and lets the common_hal
// layer open the file; the other functions unwrap self and forward to that layer. Dropping the
// object closes the file through __del__.
static ql_obj_t lvfontio_ondiskfont_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ql_obj_t *all_args) {
    enum { ARG_file_path, ARG_max_glyphs };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_file_path, QL_ARG_OBJ | QL_ARG_REQUIRED, {}},
        {QL_QSTR_max_glyphs, QL_ARG_INT, {.u_int = 100}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, all_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    // The path is extracted before the allocation, so an argument that is not a string raises
    // before any object exists.
    const char *path = ql_obj_str_get_cstr(args[ARG_file_path].u_obj);
    lvfontio_ondiskfont_t *self = ql_obj_malloc_with_finaliser<lvfontio_ondiskfont_t>(&lvfontio_ondiskfont_type);
    // The final true selects the collected heap, and with it the mode in which a missing or
    // invalid file raises instead of leaving a deinitialised font.
    common_hal_lvfontio_ondiskfont_construct(self, path, (uint16_t)args[ARG_max_glyphs].u_int, true);
    return QL_OBJ_FROM_PTR(self);
}

static ql_obj_t lvfontio_ondiskfont_obj_get_bitmap(ql_obj_t self_in) {
    return common_hal_lvfontio_ondiskfont_get_bitmap(bk_self<lvfontio_ondiskfont_t>(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(lvfontio_ondiskfont_get_bitmap_obj, lvfontio_ondiskfont_obj_get_bitmap);
// bitmap is read as an attribute through this getter, whereas get_bounding_box goes into the table
// as a function and has to be called.
static BK_PROPERTY_GETTER(lvfontio_ondiskfont_bitmap_obj, &lvfontio_ondiskfont_get_bitmap_obj);

static ql_obj_t lvfontio_ondiskfont_obj_get_bounding_box(ql_obj_t self_in) {
    return common_hal_lvfontio_ondiskfont_get_bounding_box(bk_self<lvfontio_ondiskfont_t>(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(lvfontio_ondiskfont_get_bounding_box_obj, lvfontio_ondiskfont_obj_get_bounding_box);

// A font the program drops closes its file, which otherwise keeps the
// volume's slot for a file open for reading until the volume is remounted.
static ql_obj_t lvfontio_ondiskfont_obj___del__(ql_obj_t self_in) {
    // Calls close_file and not deinit, since a finaliser must leave the heap alone.
    common_hal_lvfontio_ondiskfont_close_file(bk_self<lvfontio_ondiskfont_t>(self_in));
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_1(lvfontio_ondiskfont___del___obj, lvfontio_ondiskfont_obj___del__);

// The __del__ row belongs with the finaliser allocation in make_new; the table has no deinit row,
// so a program has no explicit call of that name.
static const ql_rom_map_elem_t lvfontio_ondiskfont_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR___del__), QL_ROM_PTR(&lvfontio_ondiskfont___del___obj)},
    {QL_ROM_QSTR(QL_QSTR_bitmap), QL_ROM_PTR(&lvfontio_ondiskfont_bitmap_obj)},
    {QL_ROM_QSTR(QL_QSTR_get_bounding_box), QL_ROM_PTR(&lvfontio_ondiskfont_get_bounding_box_obj)},
};
static QL_DEFINE_CONST_DICT(lvfontio_ondiskfont_locals_dict, lvfontio_ondiskfont_locals_dict_table);

QL_DEFINE_CONST_OBJ_TYPE(lvfontio_ondiskfont_type, QL_QSTR_OnDiskFont, QL_TYPE_FLAG_ACCESSOR_MEMBERS, make_new,
                         lvfontio_ondiskfont_make_new, locals_dict, &lvfontio_ondiskfont_locals_dict);
