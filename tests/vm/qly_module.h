// Loading a .qly image as a module, for the tools that run precompiled
// files in tests (the runner and the fuzz target).
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Loads the image into a new module context whose globals are a fresh dict,
// makes those globals current and answers the function of the module body.
// Raises as the loader does.
ql_obj_t qly_module_function(const uint8_t *data, size_t len, ql_obj_dict_t **globals);
