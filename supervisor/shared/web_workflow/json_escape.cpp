// JSON string escaping for names the service did not choose (directory
// entries): a quote or backslash in a file name must not end the string.
#include "supervisor/shared/web_workflow/json_escape.h"

#include <cstdint>
#include <cstdio>

// The letter of a control byte's short escape, or 0 for \u00XX.
static char short_escape(uint8_t c) {
    switch (c) {
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        default: return 0;
    }
}

size_t json_escape(const char *text, char *out) {
    char *start = out;
    for (; *text != '\0'; text++) {
        uint8_t c = (uint8_t)*text;
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = (char)c;
        } else if (c >= 0x20) {
            *out++ = (char)c;
        } else if (short_escape(c) != 0) {
            *out++ = '\\';
            *out++ = short_escape(c);
        } else {
            out += snprintf(out, 7, "\\u%04x", c);
        }
    }
    *out = '\0';
    return (size_t)(out - start);
}
