// The zlib module: decompress only (CRC-32 is binascii.crc32).
#include "shared-module/zlib/__init__.h"

#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util/kit.h"

// Exposes decompression to programs by unpacking the positional arguments and passing the data
// object and wbits to the shared implementation, whose result is returned unchanged.
extern const ql_obj_module_t ql_module_zlib;

// decompress(data, wbits=0[, bufsize]): positional only; bufsize is ignored.
static ql_obj_t zlib_decompress(size_t n_args, const ql_obj_t *args) {
    // The count must be tested before args[1] is read, because a call may pass the data alone.
    ql_int_t wbits = n_args > 1 ? ql_obj_get_int_truncated(args[1]) : 0;
    return common_hal_zlib_decompress(args[0], wbits);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 3, zlib_decompress);

static const ql_rom_map_elem_t ql_module_zlib_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_zlib)},
    {QL_ROM_QSTR(QL_QSTR_decompress), QL_ROM_PTR(&zlib_decompress_obj)},
};
BK_DEFINE_MODULE(zlib, ql_module_zlib_globals_table);
QL_REGISTER_MODULE(QL_QSTR_zlib, ql_module_zlib);
