// The base prefix of integer text ("0x", "0o", "0b").
#pragma once
#include <cstddef>

// Looks at the start of `str` for a base prefix and answers how many
// characters to skip (0 or 2).  *base 0 means "the prefix decides": it becomes
// 16, 8 or 2 for a prefix, 10 without a leading "0", and the marker 1 after a
// "0" followed by anything else (only zeros may follow then).  An explicit
// base takes only its own prefix.  Never raises.
size_t ql_parse_num_base(const char *str, size_t len, int *base);
