// Text made safe inside a JSON string: quote, backslash and control bytes
// escaped, every other byte (UTF-8 included) as it is.
#pragma once
#include <cstddef>

// The room an escaped text of `len` bytes may need, NUL included.
constexpr size_t json_escaped_size(size_t len) {
    return len * 6 + 1;
}

// Writes the escaped text and a NUL into out (json_escaped_size bytes of
// the input's length); answers the escaped length.
size_t json_escape(const char *text, char *out);
