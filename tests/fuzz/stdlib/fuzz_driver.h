// What each fuzz target of the data-format modules provides to the shared
// driver: one input run through the module, and the exceptions that bad
// input may raise (anything else, a crash or a failed assertion is a
// finding).
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

void fuzz_one(const uint8_t *data, size_t size);
// Null-terminated list of the exception types bad input may end in.
extern const ql_obj_type_t *const fuzz_allowed_exceptions[];
