// busio.SPI and the blocking SPI operations other modules call (the SD card
// driver, display buses, the bus-device helpers through Python).
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/argcheck.h"
#include "shared-bindings/busio/spi_args.h"
#include "shared-module/busio/SPI.h"
#include "shared-bindings/util/record_type.h"

extern const ql_obj_type_t busio_spi_type;
BK_TYPE_OF(busio_spi_obj_t, busio_spi_type);

// The argument tables, shared with async_spi.SPI.
enum { BUSIO_SPI_ARG_CLOCK, BUSIO_SPI_ARG_MOSI, BUSIO_SPI_ARG_MISO, BUSIO_SPI_ARG_HALF_DUPLEX };
extern const ql_arg_t busio_spi_make_new_args[4];
enum { BUSIO_SPI_ARG_BAUDRATE, BUSIO_SPI_ARG_POLARITY, BUSIO_SPI_ARG_PHASE, BUSIO_SPI_ARG_BITS };
extern const ql_arg_t busio_spi_configure_args[4];
// ValueError "%q must be %d-%d" for a polarity, phase or bits out of range.
void busio_spi_validate_configuration(const ql_arg_val_t *args);

void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *clock, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso, bool half_duplex);
// The board's bus object over an RTOS device, built in place.
ql_obj_t common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *spi_device);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self);
// After a run, for a board bus that outlives it: no transfer in flight, the
// lock free (see common_hal_async_spi_spi_end_run).
void common_hal_busio_spi_end_run(busio_spi_obj_t *self);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
// Hands the lock to the oldest waiting coroutine, or frees it.
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Tries for the lock until `timeout_ms` have passed (0: not at all) or an
// exception is pending, running the background callbacks meanwhile.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// Blocking transfers: false when the transfer failed.  A pending exception
// (Ctrl-C) is raised once the transfer in progress has ended.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len);

// The live busio.SPI an argument holds; TypeError for any other type, the
// deinitialised ValueError for a deinitialised bus.
busio_spi_obj_t *validate_obj_is_spi_bus(ql_obj_t obj, qstr arg_name);
