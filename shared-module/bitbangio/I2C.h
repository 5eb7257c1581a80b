// The software I2C bus (bitbangio.I2C's work).  Transfers answer 0, 5
// (EIO: a line failed or a data byte was not acknowledged) or 19 (ENODEV:
// the address was not acknowledged).  A device holding SCL low longer than
// the time-out raises TimeoutError.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shared-module/bitbangio/types.h"

// Takes the pins (scl first; a refused sda releases scl) and sends a stop
// condition; OSError EIO when a line fails.
void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, ql_obj_t scl, ql_obj_t sda,
                                           uint32_t frequency, uint32_t timeout);
void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self);
void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self);
// Whether a device acknowledges `address`; OSError EIO for a line failure.
bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t address);
uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint16_t address, const uint8_t *data,
                                          size_t len, bool stop);
uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t len);
