// The struct module: argument parsing and buffers; the format walk is in
// shared-module/struct.
#include "shared-module/struct/__init__.h"

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"

// Converts between Python values and packed binary records held in buffers. The functions here
// work out where a record starts and where its memory ends, and the shared_modules_struct
// functions walk the format between those two pointers. struct_pack first sizes a new buffer
// through struct_calcsize, while pack_into and unpack_from find their place in an existing one
// through buffer_at_offset. The extern matters because a const object in C++ is otherwise local to
// its file.
extern const ql_obj_module_t ql_module_struct;

static ql_obj_t struct_calcsize(ql_obj_t fmt_in) {
    return ql_obj_new_int((ql_int_t)shared_modules_struct_calcsize(fmt_in));
}
static QL_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// A zero-filled record of the format's size, packed from the values.
static ql_obj_t struct_pack(size_t n_args, const ql_obj_t *args) {
    // Calling the Python-level function keeps one source for the size: the buffer is exactly as
    // long as calcsize reports for this format.
    ql_int_t size = ql_obj_get_int(struct_calcsize(args[0]));
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    uint8_t *p = reinterpret_cast<uint8_t *>(vstr.buf);
    // New memory holds arbitrary bytes, so any byte that the packer skips would otherwise carry
    // old heap contents into the result.
    memset(p, 0, size);
    // args[0] is the format, so the values start at args[1] and number one fewer than the
    // arguments.
    shared_modules_struct_pack_into(args[0], p, p + size, n_args - 1, &args[1]);
    return ql_obj_new_bytes_from_vstr(&vstr);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// The start of a record in a buffer: a negative offset counts from the end.
static uint8_t *buffer_at_offset(const ql_buffer_info_t *bufinfo, ql_int_t offset) {
    if (offset < 0) {
        // With a length of 10, offset -4 becomes 6, the start of the last four bytes; -12 becomes
        // -2, which is before the buffer, and raises.
        offset += (ql_int_t)bufinfo->len;
        if (offset < 0) {
            ql_raise_RuntimeError(QL_MSG(buffer_too_small_offset));
        }
    }
    // An offset of 0 or more is not compared with the length here; the callers pass the buffer's
    // end along with this pointer.
    return static_cast<uint8_t *>(bufinfo->buf) + offset;
}

// The offset and the values are converted before the buffer is taken: a
// conversion (__int__, __float__) may resize the buffer.
static ql_obj_t struct_pack_into(size_t n_args, const ql_obj_t *args) {
    ql_int_t offset = ql_obj_get_int(args[2]);
    // Format, buffer and offset come before the values, hence n_args - 3 and args[3]. The packing
    // below uses the converted array and not args, so no conversion is left to run while the
    // buffer pointer is held.
    ql_obj_t *values = shared_modules_struct_plain_values(args[0], n_args - 3, &args[3]);
    ql_buffer_info_t bufinfo;
    // Write access is demanded, so an immutable object such as bytes is refused.
    ql_get_buffer_raise(args[1], &bufinfo, QL_BUFFER_WRITE);
    uint8_t *p = buffer_at_offset(&bufinfo, offset);
    // This is the end of the whole buffer and not of the record, so the buffer may be longer than
    // the format needs.
    uint8_t *end_p = static_cast<uint8_t *>(bufinfo.buf) + bufinfo.len;
    shared_modules_struct_pack_into(args[0], p, end_p, n_args - 3, values);
    return ql_const_none;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// The data must hold exactly one record; a third argument is ignored.
static ql_obj_t struct_unpack(size_t n_args, const ql_obj_t *args) {
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[1], &bufinfo, QL_BUFFER_READ);
    const uint8_t *p = static_cast<const uint8_t *>(bufinfo.buf);
    // The final true asks for an exact fit; struct_unpack_from passes false.
    return shared_modules_struct_unpack_from(args[0], p, p + bufinfo.len, true);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_obj, 2, 3, struct_unpack);

static ql_obj_t struct_unpack_from(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_format, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_buffer, QL_ARG_REQUIRED | QL_ARG_OBJ, {}},
        {QL_QSTR_offset, QL_ARG_INT, {.u_int = 0}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_buffer_info_t bufinfo;
    ql_get_buffer_raise(args[ARG_buffer].u_obj, &bufinfo, QL_BUFFER_READ);
    // Negative offsets work as in pack_into: -4 starts at the last four bytes.
    const uint8_t *p = buffer_at_offset(&bufinfo, args[ARG_offset].u_int);
    const uint8_t *end_p = static_cast<const uint8_t *>(bufinfo.buf) + bufinfo.len;
    // With false, bytes after the record are allowed: a 4-byte record at offset 2 of a 10-byte
    // buffer leaves the last 4 bytes unread.
    return shared_modules_struct_unpack_from(args[ARG_format].u_obj, p, end_p, false);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

static const ql_rom_map_elem_t ql_module_struct_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_struct)},
    {QL_ROM_QSTR(QL_QSTR_calcsize), QL_ROM_PTR(&struct_calcsize_obj)},
    {QL_ROM_QSTR(QL_QSTR_pack), QL_ROM_PTR(&struct_pack_obj)},
    {QL_ROM_QSTR(QL_QSTR_pack_into), QL_ROM_PTR(&struct_pack_into_obj)},
    {QL_ROM_QSTR(QL_QSTR_unpack), QL_ROM_PTR(&struct_unpack_obj)},
    {QL_ROM_QSTR(QL_QSTR_unpack_from), QL_ROM_PTR(&struct_unpack_from_obj)},
};
BK_DEFINE_MODULE(struct, ql_module_struct_globals_table);
QL_REGISTER_MODULE(QL_QSTR_struct, ql_module_struct);
