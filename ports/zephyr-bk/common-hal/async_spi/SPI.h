// The board's SPI buses over the RTOS SPI interface, with asynchronous
// transfers: a start operation begins the transfer and returns at once; the
// driver's completion stores the result, sets the caller's completion flag
// and wakes the main task; one of the end operations then finishes it.
// `async_spi.SPI` uses these directly; `busio.SPI` embeds this record and
// waits for the flag.  A bus is built from pins (the pin broker hands out
// the board's one SPI device) or wraps a board device ("spi@200",
// board.SPI()).  At most one transfer is in flight per bus; starting
// another first waits for it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/device.h"
#include "platform/drivers/spi.h"
#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/shared/async_lock.h"

struct async_spi_spi_obj_t {
    ql_obj_base_t base;  // not read when embedded in busio.SPI
    brasswick_async_lock_obj_t lock;
    ql_ptr<const struct device> spi_device;  // null when deinitialised
    bool dynamic;                            // built from pins
    // Two configuration records used in turn, so that the record of the
    // last transfer is never changed under the driver.
    struct spi_config config[2];
    uint8_t active_config;
    ql_ptr<const mcu_pin_obj_t> clock;
    ql_ptr<const mcu_pin_obj_t> mosi;
    ql_ptr<const mcu_pin_obj_t> miso;
    ql_ptr<brasswick_async_flag_t> done;  // completion flag of the transfer in flight, or null
    volatile int result;                  // the driver's result of the last transfer
    struct spi_buf tx_buf;
    struct spi_buf rx_buf;
    // The heap blocks the two buffers lie in, kept alive until the driver
    // has moved the bytes: other tasks run meanwhile and may resize the
    // program's buffers, which leaves their old blocks to the collector.
    ql_ptr<void> tx_block;
    ql_ptr<void> rx_block;
    struct spi_buf_set tx;
    struct spi_buf_set rx;
    uint8_t *fill;  // port heap: the bytes sent while reading
    size_t fill_len;
};

extern const ql_obj_type_t async_spi_spi_type;

void common_hal_async_spi_spi_construct(async_spi_spi_obj_t *self, const mcu_pin_obj_t *clock,
                                        const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso);
void common_hal_async_spi_spi_construct_from_device(async_spi_spi_obj_t *self, const struct device *spi_device);
bool common_hal_async_spi_spi_deinited(async_spi_spi_obj_t *self);
void common_hal_async_spi_spi_deinit(async_spi_spi_obj_t *self);
void common_hal_async_spi_spi_mark_deinit(async_spi_spi_obj_t *self);
// After a run, for a bus that outlives it: waits for a transfer still in
// flight (its flag and buffers are the ended run's), forgets the lock's
// waiters (awaitables of the ended run) and frees the lock.
void common_hal_async_spi_spi_end_run(async_spi_spi_obj_t *self);
void common_hal_async_spi_spi_configure(async_spi_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                        uint8_t phase, uint8_t bits);
uint32_t common_hal_async_spi_spi_get_frequency(async_spi_spi_obj_t *self);
brasswick_async_lock_obj_t *common_hal_async_spi_spi_get_lock(async_spi_spi_obj_t *self);

// Start a transfer that sets *done when it has ended; the context they
// answer (always null) goes to the end operations.
void *common_hal_async_spi_spi_write_start(async_spi_spi_obj_t *self, const uint8_t *data, size_t len,
                                           brasswick_async_flag_t *done);
void *common_hal_async_spi_spi_readinto_start(async_spi_spi_obj_t *self, uint8_t *data, size_t len,
                                              uint8_t write_value, brasswick_async_flag_t *done);
void *common_hal_async_spi_spi_write_readinto_start(async_spi_spi_obj_t *self, const uint8_t *data_out,
                                                    uint8_t *data_in, size_t len, brasswick_async_flag_t *done);
// Once *done is set: whether the transfer succeeded (true when it is not
// this flag's any more).
bool common_hal_async_spi_spi_transfer_finish(async_spi_spi_obj_t *self, void *context,
                                              brasswick_async_flag_t *done);
// Once *done is set: OSError for a failed transfer; None.
ql_obj_t common_hal_async_spi_spi_transfer_end(async_spi_spi_obj_t *self, void *context,
                                               brasswick_async_flag_t *done);
// Waits until the transfer has ended (it is not aborted) and forgets it.
void common_hal_async_spi_spi_transfer_cancel(async_spi_spi_obj_t *self, void *context,
                                              brasswick_async_flag_t *done);
