// The aesio module: AES encryption and decryption.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "shared-bindings/aesio/AES.h"
#include "shared-bindings/util/kit.h"

// Builds the constant table of the aesio module and registers it. The tuple repeats the key
// lengths that get_key in AES.cpp accepts, so the two must change together, along with the count
// of 3.
static const ql_rom_obj_tuple_t aesio_key_size_obj = {
    {&ql_type_tuple}, 3, {QL_ROM_INT(16), QL_ROM_INT(24), QL_ROM_INT(32)}};

// The mode numbers come from the enum that validate_mode tests, so the constructor accepts each of
// them.
static const ql_rom_map_elem_t aesio_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_aesio)},
    {QL_ROM_QSTR(QL_QSTR_AES), QL_ROM_PTR(&aesio_aes_type)},
    {QL_ROM_QSTR(QL_QSTR_MODE_ECB), QL_ROM_INT(AES_MODE_ECB)},
    {QL_ROM_QSTR(QL_QSTR_MODE_CBC), QL_ROM_INT(AES_MODE_CBC)},
    {QL_ROM_QSTR(QL_QSTR_MODE_CTR), QL_ROM_INT(AES_MODE_CTR)},
    {QL_ROM_QSTR(QL_QSTR_block_size), QL_ROM_INT(AES_BLOCKLEN)},
    {QL_ROM_QSTR(QL_QSTR_key_size), QL_ROM_PTR(&aesio_key_size_obj)},
};
BK_DEFINE_MODULE(aesio, aesio_globals_table);
QL_REGISTER_MODULE(QL_QSTR_aesio, ql_module_aesio);
