// The bitmaptools module: its globals table.  The bindings are in
// drawing.cpp, transfer.cpp and blend.cpp.
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/bitmaptools/functions.h"
#include "shared-bindings/util/kit.h"

// Maps the attribute names of the bitmaptools module to function objects and enum types defined in
// the binding files, then wraps the table in a module object and registers it under its name. The
// rows hold only name constants and addresses, so the table can be const. A new operation becomes
// reachable from scripts through a row here, and its object must be declared in one of the
// included headers.
static const ql_rom_map_elem_t bitmaptools_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_bitmaptools)},
    {QL_ROM_QSTR(QL_QSTR_readinto), QL_ROM_PTR(&bitmaptools_readinto_obj)},
    {QL_ROM_QSTR(QL_QSTR_rotozoom), QL_ROM_PTR(&bitmaptools_rotozoom_obj)},
    {QL_ROM_QSTR(QL_QSTR_arrayblit), QL_ROM_PTR(&bitmaptools_arrayblit_obj)},
    {QL_ROM_QSTR(QL_QSTR_alphablend), QL_ROM_PTR(&bitmaptools_alphablend_obj)},
    {QL_ROM_QSTR(QL_QSTR_replace_color), QL_ROM_PTR(&bitmaptools_replace_color_obj)},
    {QL_ROM_QSTR(QL_QSTR_fill_region), QL_ROM_PTR(&bitmaptools_fill_region_obj)},
    {QL_ROM_QSTR(QL_QSTR_boundary_fill), QL_ROM_PTR(&bitmaptools_boundary_fill_obj)},
    {QL_ROM_QSTR(QL_QSTR_draw_line), QL_ROM_PTR(&bitmaptools_draw_line_obj)},
    {QL_ROM_QSTR(QL_QSTR_draw_polygon), QL_ROM_PTR(&bitmaptools_draw_polygon_obj)},
    {QL_ROM_QSTR(QL_QSTR_draw_circle), QL_ROM_PTR(&bitmaptools_draw_circle_obj)},
    {QL_ROM_QSTR(QL_QSTR_blit), QL_ROM_PTR(&bitmaptools_blit_obj)},
    {QL_ROM_QSTR(QL_QSTR_dither), QL_ROM_PTR(&bitmaptools_dither_obj)},
    {QL_ROM_QSTR(QL_QSTR_BlendMode), QL_ROM_PTR(&bitmaptools_blendmode_type)},
    {QL_ROM_QSTR(QL_QSTR_DitherAlgorithm), QL_ROM_PTR(&bitmaptools_dither_algorithm_type)},
};

BK_DEFINE_MODULE(bitmaptools, bitmaptools_module_globals_table);
// Registers the object made by the macro above, so the two names must be changed together.
QL_REGISTER_MODULE(QL_QSTR_bitmaptools, ql_module_bitmaptools);
