// fontio.BuiltinFont: bitmap, get_bounding_box() and get_glyph(codepoint).
#include "shared-bindings/fontio/BuiltinFont.h"

#include "py/objproperty.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Binds a font object to Python: the wrappers check the type of self through bk_self and hand over
// to the common_hal functions, which return ready-made Python objects. Only the glyph lookup has
// an argument to check before that.
static ql_obj_t fontio_builtinfont_obj_get_bitmap(ql_obj_t self_in) {
    return common_hal_fontio_builtinfont_get_bitmap(bk_self<fontio_builtinfont_t>(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(fontio_builtinfont_get_bitmap_obj, fontio_builtinfont_obj_get_bitmap);
static BK_PROPERTY_GETTER(fontio_builtinfont_bitmap_obj, &fontio_builtinfont_get_bitmap_obj);

static ql_obj_t fontio_builtinfont_obj_get_bounding_box(ql_obj_t self_in) {
    return common_hal_fontio_builtinfont_get_bounding_box(bk_self<fontio_builtinfont_t>(self_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(fontio_builtinfont_get_bounding_box_obj, fontio_builtinfont_obj_get_bounding_box);

static ql_obj_t fontio_builtinfont_obj_get_glyph(ql_obj_t self_in, ql_obj_t codepoint) {
    // An integer can be held as a small int or as an int object, so both forms are tested.
    // Anything else, such as a str, raises a TypeError naming codepoint and the type received.
    if (!ql_obj_is_small_int(codepoint) && !ql_obj_is_type(codepoint, &ql_type_int)) {
        ql_raise_TypeError_varg(QL_MSG(arg_must_be_of_type), QL_QSTR_codepoint, (qstr)QL_QSTR_int,
                                (qstr)ql_obj_get_type(codepoint)->name);
    }
    // The cast makes the lookup unsigned: -1 arrives as the largest ql_uint_t value, not as a
    // negative index.
    return common_hal_fontio_builtinfont_get_glyph(bk_self<fontio_builtinfont_t>(self_in),
                                                   (ql_uint_t)ql_obj_get_int(codepoint));
}
static QL_DEFINE_CONST_FUN_OBJ_2(fontio_builtinfont_get_glyph_obj, fontio_builtinfont_obj_get_glyph);

static const ql_rom_map_elem_t fontio_builtinfont_locals_dict_table[] = {
    {QL_ROM_QSTR(QL_QSTR_bitmap), QL_ROM_PTR(&fontio_builtinfont_bitmap_obj)},
    {QL_ROM_QSTR(QL_QSTR_get_bounding_box), QL_ROM_PTR(&fontio_builtinfont_get_bounding_box_obj)},
    {QL_ROM_QSTR(QL_QSTR_get_glyph), QL_ROM_PTR(&fontio_builtinfont_get_glyph_obj)},
};
static QL_DEFINE_CONST_DICT(fontio_builtinfont_locals_dict, fontio_builtinfont_locals_dict_table);

// The accessor flag goes with the bitmap property in the locals dict, which is read through its
// getter.
QL_DEFINE_CONST_OBJ_TYPE(fontio_builtinfont_type, QL_QSTR_BuiltinFont, QL_TYPE_FLAG_ACCESSOR_MEMBERS, locals_dict,
                         &fontio_builtinfont_locals_dict);
