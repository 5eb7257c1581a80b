// The vectorio module: filled shapes that are layers of a display group.
#include "shared-bindings/util/kit.h"
#include "shared-bindings/vectorio/Circle.h"
#include "shared-bindings/vectorio/Polygon.h"
#include "shared-bindings/vectorio/Rectangle.h"

static const ql_rom_map_elem_t vectorio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_vectorio)},
    {QL_ROM_QSTR(QL_QSTR_Circle), QL_ROM_PTR(&vectorio_circle_type)},
    {QL_ROM_QSTR(QL_QSTR_Polygon), QL_ROM_PTR(&vectorio_polygon_type)},
    {QL_ROM_QSTR(QL_QSTR_Rectangle), QL_ROM_PTR(&vectorio_rectangle_type)},
};

BK_DEFINE_MODULE(vectorio, vectorio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_vectorio, ql_module_vectorio);
