// bitbangio.SPI: the type; the work is shared-module/bitbangio.
#pragma once
#include "shared-module/bitbangio/SPI.h"

extern const ql_obj_type_t bitbangio_spi_type;
