// async_spi.SPI: the port's asynchronous SPI record (common-hal/async_spi).
#pragma once
#include "common-hal/async_spi/SPI.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t async_spi_spi_type;
BK_TYPE_OF(async_spi_spi_obj_t, async_spi_spi_type);
