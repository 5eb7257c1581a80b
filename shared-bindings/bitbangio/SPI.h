// bitbangio.SPI: the type; the work is shared-module/bitbangio.
#pragma once
#include "shared-module/bitbangio/SPI.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t bitbangio_spi_type;
BK_TYPE_OF(bitbangio_spi_obj_t, bitbangio_spi_type);
