// The rainbowio module: colorwheel(n) for LED programs.
#include "shared-bindings/rainbowio/__init__.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"

// Wraps colorwheel as a one-argument Python function and publishes it in the rainbowio module. The
// position is read as a float, so fractions count, and the result, at most 0xFFFFFF, fits a small
// int.
static ql_obj_t rainbowio_colorwheel(ql_obj_t n) {
    return QL_OBJ_NEW_SMALL_INT(colorwheel(ql_obj_get_float(n)));
}
static QL_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const ql_rom_map_elem_t ql_module_rainbowio_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_rainbowio)},
    {QL_ROM_QSTR(QL_QSTR_colorwheel), QL_ROM_PTR(&rainbowio_colorwheel_obj)},
};
BK_DEFINE_MODULE(rainbowio, ql_module_rainbowio_globals_table);
QL_REGISTER_MODULE(QL_QSTR_rainbowio, ql_module_rainbowio);
