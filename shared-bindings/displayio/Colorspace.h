// displayio.Colorspace: the input formats of colour values.
#pragma once
#include "shared-bindings/util/enum.h"
#include "shared-module/displayio/colorspace.h"

extern const ql_obj_type_t displayio_colorspace_type;
