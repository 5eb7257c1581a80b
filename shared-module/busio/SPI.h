// The blocking SPI bus: the port's asynchronous SPI record with a completion
// flag of its own, waited on by every transfer.  The bus lock is the
// record's asynchronous lock, so blocking code and `async_spi` coroutines
// exclude each other on one bus.
#pragma once
#include "common-hal/async_spi/SPI.h"

struct busio_spi_obj_t {
    ql_obj_base_t base;
    async_spi_spi_obj_t async_spi;
    brasswick_async_flag_t done;  // completion of this object's own transfers
    ql_ptr<brasswick_async_flag_t> sent;
    ql_ptr<void> sent_context;
};
