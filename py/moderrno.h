// The errno module and the texts of error numbers.
#pragma once
#include "py/obj.h"

// Text for an error number (a small int): a description of a common number
// when buf (buf_len bytes) holds it, else the number's symbolic name; null
// when there is none or errno_val is no small int.
const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t buf_len);
