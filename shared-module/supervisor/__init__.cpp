// The next-code record and the previous traceback of the supervisor module.
#include "shared-module/supervisor/__init__.h"

#include <cstring>

#include "py/misc.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "supervisor/port.h"
#include "supervisor/shared/next_code.h"

void shared_module_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                                 uint8_t options) {
    port_free(next_code_configuration);
    next_code_configuration = nullptr;
    if (options == 0 && filename[0] == '\0') {
        return;
    }
    size_t name_len = strlen(filename);
    size_t dir_len = working_directory != nullptr ? strlen(working_directory) : 0;
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + (dir_len != 0 ? dir_len + 1 : 0);
    auto *info = static_cast<supervisor_next_code_info_t *>(port_malloc(size, false));
    if (info == nullptr) {
        m_malloc_fail(size);
    }
    info->options = options | SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    memcpy(info->filename, filename, name_len + 1);
    info->working_directory = nullptr;
    if (dir_len != 0) {
        info->working_directory = info->filename + name_len + 1;
        memcpy(info->working_directory, working_directory, dir_len + 1);
    }
    next_code_configuration = info;
}

ql_obj_t shared_module_supervisor_get_previous_traceback(void) {
    if (prev_traceback_string == nullptr || prev_traceback_string[0] == '\0') {
        return ql_const_none;
    }
    // The text lives on the port heap until the next clean-up, which also
    // ends every object of this run: the str may borrow it.
    size_t len = strlen(prev_traceback_string);
    ql_obj_str_t *str = ql_obj_malloc<ql_obj_str_t>(&ql_type_str);
    str->len = (ql_uint_t)len;
    str->data = reinterpret_cast<const uint8_t *>(prev_traceback_string);
    str->hash = qstr_compute_hash(str->data, len);
    return QL_OBJ_FROM_PTR(str);
}
