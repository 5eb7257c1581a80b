// The io module: open and the in-memory streams.
#include "py/builtin.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objstringio.h"
#include "py/port.h"

// Makes the io module's globals at start-up instead of as a constant table: the candidate entries
// go through ql_rom_map_fill_linked into io_table, and the module object points to a dict laid
// over the entries counted there.
extern const ql_obj_module_t ql_module_io;

// `open` is left out of a program without a filesystem.
static const ql_rom_map_elem_t io_candidates[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_io)},
    {QL_ROM_QSTR(QL_QSTR_open), QL_ROM_PTR(ql_port_open_obj)},
    {QL_ROM_QSTR(QL_QSTR_StringIO), QL_ROM_PTR(&ql_type_stringio)},
    {QL_ROM_QSTR(QL_QSTR_BytesIO), QL_ROM_PTR(&ql_type_bytesio)},
};
// Writable because it is filled at run time, and sized for the full candidate list, so it suffices
// when nothing is left out.
static ql_rom_map_elem_t io_table[QL_ARRAY_SIZE(io_candidates)];

static const ql_obj_dict_t ql_module_io_globals = [] {
    size_t used = ql_rom_map_fill_linked(io_candidates, QL_ARRAY_SIZE(io_candidates), io_table);
    return ql_obj_dict_t{{&ql_type_dict}, {1, 1, 1, 0, (ql_uint_t)used, (ql_uint_t)used, io_table}};
}();

const ql_obj_module_t ql_module_io = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_io_globals)};
QL_REGISTER_MODULE(QL_QSTR_io, ql_module_io);
