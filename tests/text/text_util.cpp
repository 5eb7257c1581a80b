#include "tests/text/text_util.h"

#include <cstring>

ql_obj_t str(const char *text) {
    return ql_obj_new_str(text, strlen(text));
}

ql_obj_t heap_str(const std::string &text) {
    return ql_obj_new_str_copy(&ql_type_str, (const uint8_t *)text.data(), text.size());
}

ql_obj_t bytes(const char *data) {
    return ql_obj_new_bytes((const uint8_t *)data, strlen(data));
}

ql_obj_t bytes(const std::string &data) {
    return ql_obj_new_bytes((const uint8_t *)data.data(), data.size());
}

std::string text_of(ql_obj_t o) {
    size_t len;
    const char *data = ql_obj_str_get_data_no_check(o, &len);
    return std::string(data, len);
}

std::string repr(ql_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}
