// The aesio module: AES encryption and decryption.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "shared-bindings/aesio/AES.h"

static const ql_rom_obj_tuple_t aesio_key_size_obj = {
    {&ql_type_tuple}, 3, {QL_ROM_INT(16), QL_ROM_INT(24), QL_ROM_INT(32)}};

static const ql_rom_map_elem_t aesio_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_aesio)},
    {QL_ROM_QSTR(QL_QSTR_AES), QL_ROM_PTR(&aesio_aes_type)},
    {QL_ROM_QSTR(QL_QSTR_MODE_ECB), QL_ROM_INT(AES_MODE_ECB)},
    {QL_ROM_QSTR(QL_QSTR_MODE_CBC), QL_ROM_INT(AES_MODE_CBC)},
    {QL_ROM_QSTR(QL_QSTR_MODE_CTR), QL_ROM_INT(AES_MODE_CTR)},
    {QL_ROM_QSTR(QL_QSTR_block_size), QL_ROM_INT(AES_BLOCKLEN)},
    {QL_ROM_QSTR(QL_QSTR_key_size), QL_ROM_PTR(&aesio_key_size_obj)},
};
static QL_DEFINE_CONST_DICT(aesio_globals, aesio_globals_table);

extern const ql_obj_module_t ql_module_aesio;
const ql_obj_module_t ql_module_aesio = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&aesio_globals)};
QL_REGISTER_MODULE(QL_QSTR_aesio, ql_module_aesio);
