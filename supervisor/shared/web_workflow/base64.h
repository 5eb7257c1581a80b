// Standard Base64 (RFC 4648, "+" and "/", "=" padding) encoded in place:
// the Basic credential the service compares and the websocket accept key.
#pragma once
#include <cstddef>

// Encodes the first in_len bytes of buf over themselves and appends a NUL.
// The encoding is 4 * ceil(in_len / 3) bytes; when that plus the NUL does not
// fit in out_limit bytes, buf is left as it was and the answer is false.
bool _base64_in_place(char *buf, size_t in_len, size_t out_limit);
