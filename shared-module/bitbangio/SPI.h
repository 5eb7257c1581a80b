// The software SPI bus (bitbangio.SPI's work): most significant bit first,
// clock polarity and phase as configured, 8-bit bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared-module/bitbangio/types.h"

// clock is required; mosi and miso may be None.
void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, ql_obj_t clock, ql_obj_t mosi,
                                           ql_obj_t miso);
void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self);
void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                           uint8_t phase, uint8_t bits);
bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self);
void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self);
// Transfers: false only when the first MOSI bit could not be set.
// ValueError "No %q pin" when a needed pin is absent.
bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t len);
bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in,
                                          size_t len);
