// async_spi.SPI: the port's asynchronous SPI record (common-hal/async_spi).
#pragma once
#include "ports/zephyr-bk/common-hal/async_spi/SPI.h"
