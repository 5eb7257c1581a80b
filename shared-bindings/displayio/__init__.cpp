// The displayio module: the scene graph's types, the release of every
// display, and the console group.
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/shared/display.h"

// Fills the table of names that Python finds in the displayio module and registers the module
// under its own name. The types are listed by address from their own bindings, and the only
// function defined here is release_displays. It runs the thread check before it touches a display,
// so if that check raises, nothing has been released yet. It takes no arguments and answers None.
static ql_obj_t displayio_release_displays(void) {
    bk_refuse_free_on_other_thread();
    common_hal_displayio_release_displays();
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

// The console group is listed by its address, like the types, so reading BRASSWICK_TERMINAL gives
// Python the same object the firmware uses and not a copy of it.
static const ql_rom_map_elem_t displayio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_displayio)},
    {QL_ROM_QSTR(QL_QSTR_Bitmap), QL_ROM_PTR(&displayio_bitmap_type)},
    {QL_ROM_QSTR(QL_QSTR_ColorConverter), QL_ROM_PTR(&displayio_colorconverter_type)},
    {QL_ROM_QSTR(QL_QSTR_Colorspace), QL_ROM_PTR(&displayio_colorspace_type)},
    {QL_ROM_QSTR(QL_QSTR_Group), QL_ROM_PTR(&displayio_group_type)},
    {QL_ROM_QSTR(QL_QSTR_OnDiskBitmap), QL_ROM_PTR(&displayio_ondiskbitmap_type)},
    {QL_ROM_QSTR(QL_QSTR_Palette), QL_ROM_PTR(&displayio_palette_type)},
    {QL_ROM_QSTR(QL_QSTR_TileGrid), QL_ROM_PTR(&displayio_tilegrid_type)},
    {QL_ROM_QSTR(QL_QSTR_release_displays), QL_ROM_PTR(&displayio_release_displays_obj)},
    {QL_ROM_QSTR(QL_QSTR_BRASSWICK_TERMINAL), QL_ROM_PTR(&brasswick_splash)},
};
BK_DEFINE_MODULE(displayio, displayio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_displayio, ql_module_displayio);
