// The errno module: the error-code constants, the errorcode dict from
// numbers back to names, and the texts of error numbers.
#include "py/moderrno.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/translate.h"

// errorcode: number -> name, in the module's table order.  Its keys are small
// ints, so lookups compare values rather than interned-string words.
#define ERRORCODE_ENTRY(name, value) {QL_ROM_INT(value), QL_ROM_QSTR(QL_QSTR_##name)},
static const ql_rom_map_elem_t errorcode_table[] = {QL_ERRNO_NAMES(ERRORCODE_ENTRY)};
#undef ERRORCODE_ENTRY

static const ql_obj_dict_t errorcode_dict = {
    {&ql_type_dict},
    {0, 1, 1, 0, (ql_uint_t)QL_ARRAY_SIZE(errorcode_table), (ql_uint_t)QL_ARRAY_SIZE(errorcode_table),
     const_cast<ql_map_elem_t *>(errorcode_table)}};

#define GLOBALS_ENTRY(name, value) {QL_ROM_QSTR(QL_QSTR_##name), QL_ROM_INT(value)},
static const ql_rom_map_elem_t ql_module_errno_globals_table[] = {
    {QL_ROM_QSTR(QL_QSTR___name__), QL_ROM_QSTR(QL_QSTR_errno)},
    {QL_ROM_QSTR(QL_QSTR_errorcode), QL_ROM_PTR(&errorcode_dict)},
    QL_ERRNO_NAMES(GLOBALS_ENTRY)};
#undef GLOBALS_ENTRY
static QL_DEFINE_CONST_DICT(ql_module_errno_globals, ql_module_errno_globals_table);

const ql_obj_module_t ql_module_errno = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&ql_module_errno_globals)};
QL_REGISTER_MODULE(QL_QSTR_errno, ql_module_errno);

qstr ql_errno_to_str(ql_obj_t errno_val) {
    ql_map_elem_t *elem =
        ql_map_lookup(const_cast<ql_map_t *>(&errorcode_dict.map), errno_val, QL_MAP_LOOKUP);
    return elem == nullptr ? (qstr)QL_QSTRnull : QL_OBJ_QSTR_VALUE(elem->value);
}

// Descriptions of the numbers a user meets most often.
struct errno_message_t {
    int number;
    ql_rom_error_text_t message;
};
static const errno_message_t errno_messages[] = {
    {QL_EPERM, QL_MSG(errno_EPERM)},   {QL_ENOENT, QL_MSG(errno_ENOENT)}, {QL_EIO, QL_MSG(errno_EIO)},
    {QL_EACCES, QL_MSG(errno_EACCES)}, {QL_EEXIST, QL_MSG(errno_EEXIST)}, {QL_ENODEV, QL_MSG(errno_ENODEV)},
    {QL_EINVAL, QL_MSG(errno_EINVAL)}, {QL_ENOSPC, QL_MSG(errno_ENOSPC)}, {QL_EROFS, QL_MSG(errno_EROFS)},
};

const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t buf_len) {
    if (!ql_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    ql_int_t number = QL_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_message_t &entry : errno_messages) {
        if (entry.number == number) {
            if (decompress_length(entry.message) <= buf_len) {
                return decompress(entry.message, buf);
            }
            break;
        }
    }
    qstr name = ql_errno_to_str(errno_val);
    return name == QL_QSTRnull ? nullptr : qstr_str(name);
}
