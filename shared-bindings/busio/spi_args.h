// The transfer methods' arguments, parsed once for every SPI binding: its own
// header so a binding without the port's bus records can include it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The buffer ranges of the transfer methods, parsed from the arguments after
// self; busio.SPI, async_spi.SPI and bitbangio.SPI take the same ones.
struct busio_spi_slice_t {
    uint8_t *data;
    size_t length;
    uint8_t write_value; // readinto's byte sent while reading
    ql_obj_t buffer;     // the object the range is in (a readinto lends it)
};
busio_spi_slice_t busio_spi_parse_write(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);
busio_spi_slice_t busio_spi_parse_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args);
// write_readinto's two ranges; ValueError when their lengths differ.  The
// object the in range is in goes to *in_buffer when asked for.
size_t busio_spi_parse_write_readinto(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args, const uint8_t **out,
                                      uint8_t **in, ql_obj_t *in_buffer = nullptr);
