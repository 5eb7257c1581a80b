// async_spi.SPI: the port's asynchronous SPI record (common-hal/async_spi).
#pragma once
#include "common-hal/async_spi/SPI.h"
