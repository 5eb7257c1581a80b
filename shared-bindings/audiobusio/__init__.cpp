// The audiobusio module: the board's I2S output, and PDMIn, which this board
// does not have (making one raises).  The output is stopped at every reset
// and its source kept alive through collections by the module's hooks
// (shared-module/audiobusio/__init__.cpp).
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/audiobusio/I2SOut.h"
#include "shared-bindings/util/kit.h"

static ql_obj_t audiobusio_pdmin_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw,
                                          const ql_obj_t *all_args) {
    ql_raise_NotImplementedError_varg(QL_MSG(q_alone), QL_QSTR_PDMIn);
}

QL_DEFINE_CONST_OBJ_TYPE(audiobusio_pdmin_type, QL_QSTR_PDMIn, QL_TYPE_FLAG_NONE, make_new,
                         audiobusio_pdmin_make_new);

static const ql_rom_map_elem_t audiobusio_module_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_audiobusio)},
    {QL_ROM_QSTR(QL_QSTR_I2SOut), QL_ROM_PTR(&audiobusio_i2sout_type)},
    {QL_ROM_QSTR(QL_QSTR_PDMIn), QL_ROM_PTR(&audiobusio_pdmin_type)},
};
BK_DEFINE_MODULE(audiobusio, audiobusio_module_globals_table);
QL_REGISTER_MODULE(QL_QSTR_audiobusio, ql_module_audiobusio);
