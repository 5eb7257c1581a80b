// bitmaptools.BlendMode and bitmaptools.DitherAlgorithm.
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/bitmaptools/enums.h"

// Builds the two script enums in the same three steps: member objects that tie a C enum number to
// a name, a table that lists the members, and the type that owns the table. The bindings use these
// types to turn a member back into its number.
BK_ENUM_MEMBER(bitmaptools_blendmode_Normal_obj, bitmaptools_blendmode_type, BITMAPTOOLS_BLENDMODE_NORMAL,
               QL_QSTR_Normal);
BK_ENUM_MEMBER(bitmaptools_blendmode_Screen_obj, bitmaptools_blendmode_type, BITMAPTOOLS_BLENDMODE_SCREEN,
               QL_QSTR_Screen);
// A new mode needs a member object above and a row here.
static const ql_rom_map_elem_t bitmaptools_blendmode_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_Normal), QL_ROM_PTR(&bitmaptools_blendmode_Normal_obj)},
    {QL_ROM_QSTR(QL_QSTR_Screen), QL_ROM_PTR(&bitmaptools_blendmode_Screen_obj)},
};
BK_DEFINE_ENUM_TYPE(bitmaptools_blendmode_type, QL_QSTR_bitmaptools, QL_QSTR_BlendMode,
                    bitmaptools_blendmode_locals_table);

// The type is named before its definition below, which relies on the extern declaration in
// __init__.h.
BK_ENUM_MEMBER(dither_algorithm_Atkinson_obj, bitmaptools_dither_algorithm_type, DITHER_ALGORITHM_ATKINSON,
               QL_QSTR_Atkinson);
BK_ENUM_MEMBER(dither_algorithm_FloydStenberg_obj, bitmaptools_dither_algorithm_type,
               DITHER_ALGORITHM_FLOYD_STENBERG, QL_QSTR_FloydStenberg);
static const ql_rom_map_elem_t bitmaptools_dither_algorithm_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_Atkinson), QL_ROM_PTR(&dither_algorithm_Atkinson_obj)},
    {QL_ROM_QSTR(QL_QSTR_FloydStenberg), QL_ROM_PTR(&dither_algorithm_FloydStenberg_obj)},
};
// Must keep the name declared in the header, as dither resolves its algorithm argument through it.
BK_DEFINE_ENUM_TYPE(bitmaptools_dither_algorithm_type, QL_QSTR_bitmaptools, QL_QSTR_DitherAlgorithm,
                    bitmaptools_dither_algorithm_locals_table);
