// displayio.Colorspace, whose own name is ColorSpace: members print as
// "displayio.ColorSpace.NAME".
#include "shared-bindings/displayio/Colorspace.h"

// Defines the ten members of the colour space enumeration and the class that holds them. Each
// member object wraps one displayio_colorspace_t value, the table publishes it under its Python
// name, and the type is built from that table. Code that accepts a colour space, such as the
// ColorConverter constructor, gets the C value back with bk_enum_value. The member objects are
// static, so other files reach them only through the class.
static BK_ENUM_MEMBER(displayio_colorspace_RGB888_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB888,
                      QL_QSTR_RGB888);
static BK_ENUM_MEMBER(displayio_colorspace_RGB565_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB565,
                      QL_QSTR_RGB565);
// Each _SWAPPED format is a member of its own, not a flag added to the plain one, so a single
// value describes the whole format.
static BK_ENUM_MEMBER(displayio_colorspace_RGB565_SWAPPED_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB565_SWAPPED,
                      QL_QSTR_RGB565_SWAPPED);
static BK_ENUM_MEMBER(displayio_colorspace_RGB555_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB555,
                      QL_QSTR_RGB555);
static BK_ENUM_MEMBER(displayio_colorspace_RGB555_SWAPPED_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_RGB555_SWAPPED,
                      QL_QSTR_RGB555_SWAPPED);
static BK_ENUM_MEMBER(displayio_colorspace_BGR565_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR565,
                      QL_QSTR_BGR565);
static BK_ENUM_MEMBER(displayio_colorspace_BGR565_SWAPPED_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR565_SWAPPED,
                      QL_QSTR_BGR565_SWAPPED);
static BK_ENUM_MEMBER(displayio_colorspace_BGR555_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR555,
                      QL_QSTR_BGR555);
static BK_ENUM_MEMBER(displayio_colorspace_BGR555_SWAPPED_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_BGR555_SWAPPED,
                      QL_QSTR_BGR555_SWAPPED);
static BK_ENUM_MEMBER(displayio_colorspace_L8_obj, displayio_colorspace_type, DISPLAYIO_COLORSPACE_L8, QL_QSTR_L8);

// A new member needs both an object above and an entry here; without the entry Python code could
// not reach it.
static const ql_rom_map_elem_t displayio_colorspace_locals_table[] = {
    {QL_ROM_QSTR(QL_QSTR_RGB888), QL_ROM_PTR(&displayio_colorspace_RGB888_obj)},
    {QL_ROM_QSTR(QL_QSTR_RGB565), QL_ROM_PTR(&displayio_colorspace_RGB565_obj)},
    {QL_ROM_QSTR(QL_QSTR_RGB565_SWAPPED), QL_ROM_PTR(&displayio_colorspace_RGB565_SWAPPED_obj)},
    {QL_ROM_QSTR(QL_QSTR_RGB555), QL_ROM_PTR(&displayio_colorspace_RGB555_obj)},
    {QL_ROM_QSTR(QL_QSTR_RGB555_SWAPPED), QL_ROM_PTR(&displayio_colorspace_RGB555_SWAPPED_obj)},
    {QL_ROM_QSTR(QL_QSTR_BGR565), QL_ROM_PTR(&displayio_colorspace_BGR565_obj)},
    {QL_ROM_QSTR(QL_QSTR_BGR565_SWAPPED), QL_ROM_PTR(&displayio_colorspace_BGR565_SWAPPED_obj)},
    {QL_ROM_QSTR(QL_QSTR_BGR555), QL_ROM_PTR(&displayio_colorspace_BGR555_obj)},
    {QL_ROM_QSTR(QL_QSTR_BGR555_SWAPPED), QL_ROM_PTR(&displayio_colorspace_BGR555_SWAPPED_obj)},
    {QL_ROM_QSTR(QL_QSTR_L8), QL_ROM_PTR(&displayio_colorspace_L8_obj)},
};
// The name given here is the one that members print, independent of the key under which a module
// lists the class.
BK_DEFINE_ENUM_TYPE(displayio_colorspace_type, QL_QSTR_displayio, QL_QSTR_ColorSpace, displayio_colorspace_locals_table);
