// The board's SPI buses with asynchronous transfers (see SPI.h).
#include "common-hal/async_spi/SPI.h"

#include <cstring>

#include "common-hal/digitalio/pin_claims.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/bufferlend.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/translate.h"
#include "supervisor/port.h"

namespace {

constexpr uint32_t kDefaultFrequency = 100000;
constexpr uint16_t kDefaultOperation = SPI_OP_MODE_MASTER | SPI_WORD_SET(8);

// The driver's completion (interrupt context): only the result, the flag
// and a wake-up.
void transfer_done(const struct device *dev, int result, void *data) {
    async_spi_spi_obj_t *self = static_cast<async_spi_spi_obj_t *>(data);
    // The result is stored before the flag is set, because a waiter may read it as soon as it sees
    // the flag.
    self->result = result;
    self->tx_block = nullptr;
    self->rx_block = nullptr;
    if (self->done) {
        *self->done = true;
    }
    port_wake_main_task_from_isr();
}

// Forgets the transfer in flight, and ends the lend of the buffer it reads
// into.
void forget_transfer(async_spi_spi_obj_t *self) {
    self->done = nullptr;
    ql_buffer_lend_release(self);
}

// Waits, in 1 ms sleeps, for the transfer in flight, then forgets it.  The
// flag is read once: another thread may wait for the same transfer (the
// clean-up after a run, for the sound output's card read) and forget it
// during a sleep.  The flag itself lives in the transfer's owner, which
// outlasts the transfer.
void wait_done(async_spi_spi_obj_t *self) {
    brasswick_async_flag_t *done = self->done.get();
    if (done == nullptr) {
        return;
    }
    while (!*done) {
        port_task_sleep_ms(1);
    }
    // Another thread may have forgotten this transfer and started its own during the sleep; that
    // newer one must not be dropped here.
    if (self->done.get() == done) {
        forget_transfer(self);
    }
}

// The common path of the write, read and write-read calls. One transfer runs at a time, so a new
// one first waits for the last. The return value is null in every case; completion shows only in
// *done, which must stay valid until the transfer ends.
void *start(async_spi_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len,
            brasswick_async_flag_t *done) {
    // The wait must come before the flag is cleared: if the caller reuses the flag of a completed
    // transfer, clearing it first would leave wait_done looping forever.
    wait_done(self);
    *done = false;
    // Set before the driver is called, because the completion may run before spi_transceive_cb
    // returns.
    self->done = done;
    self->result = 0;
    // An empty transfer completes at once without touching the device; done stays recorded, so
    // finish and end treat it as a success.
    if (len == 0) {
        *done = true;
        return nullptr;
    }
    self->tx_block = gc_block_start(data_out);
    self->rx_block = gc_block_start(data_in);
    // The buffer descriptors live in the object, not on the stack, because the driver still uses
    // them after this function returns.
    self->tx_buf = {const_cast<uint8_t *>(data_out), len};
    self->rx_buf = {data_in, len};
    self->tx = {&self->tx_buf, data_out != nullptr ? 1u : 0u};
    self->rx = {&self->rx_buf, data_in != nullptr ? 1u : 0u};
    // Other tasks run until the transfer is forgotten: the buffer read into
    // keeps its size meanwhile, so no byte lands in a block it left.
    if (data_in != nullptr) {
        ql_buffer_lend_hold(self, data_in, len);
    }
    int err = spi_transceive_cb(self->spi_device, &self->config[self->active_config],
                                data_out != nullptr ? &self->tx : nullptr, data_in != nullptr ? &self->rx : nullptr,
                                transfer_done, self);
    if (err < 0) {
        // The driver refused the transfer, so no completion will follow: the flag is set here and
        // the error kept for finish or end to report.
        self->result = err;
        *done = true;
        ql_buffer_lend_release(self);
    }
    return nullptr;
}

} // namespace

void common_hal_async_spi_spi_construct(async_spi_spi_obj_t *self, const mcu_pin_obj_t *clock,
                                        const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso) {
    const struct device *dev = nullptr;
    int err = zephyr_claim_spi(clock, mosi, miso, &dev);
    if (err == -ENODEV) {
        ql_raise_ValueError(QL_MSG(all_spi_peripherals_in_use));
    } else if (err == -EBUSY) {
        ql_raise_ValueError(QL_MSG(internal_resources_in_use));
    } else if (err < 0) {
        ql_raise_NotImplementedError_varg(QL_MSG(use_device_tree), QL_QSTR_SPI);
    }
    // This call clears dynamic and the pins, so they are set after it. dynamic must also be true
    // before the deinit below, which would otherwise keep the claimed device.
    common_hal_async_spi_spi_construct_from_device(self, dev);
    self->dynamic = true;
    self->clock = clock;
    self->mosi = mosi;
    self->miso = miso;
    err = device_init(dev);
    // -EALREADY means the device was initialised earlier, which is as good as success.
    if (err < 0 && err != -EALREADY) {
        common_hal_async_spi_spi_deinit(self);
        raise_zephyr_error(err);
    }
}

void common_hal_async_spi_spi_construct_from_device(async_spi_spi_obj_t *self, const struct device *spi_device) {
    brasswick_async_lock_init(&self->lock);
    self->spi_device = spi_device;
    self->dynamic = false;
    self->clock = nullptr;
    self->mosi = nullptr;
    self->miso = nullptr;
    self->done = nullptr;
    self->result = 0;
    self->fill = nullptr;
    self->fill_len = 0;
    for (struct spi_config &config : self->config) {
        config = {kDefaultFrequency, kDefaultOperation, 0, nullptr, 0};
    }
    self->active_config = 0;
}

bool common_hal_async_spi_spi_deinited(async_spi_spi_obj_t *self) {
    return self->spi_device == nullptr;
}

void common_hal_async_spi_spi_deinit(async_spi_spi_obj_t *self) {
    if (common_hal_async_spi_spi_deinited(self)) {
        return;
    }
    brasswick_async_lock_deinit(&self->lock);
    // The transfer in flight may be sending from the fill buffer, so it must end before that
    // buffer is freed.
    wait_done(self);
    port_free(self->fill);
    self->fill = nullptr;
    self->fill_len = 0;
    if (!self->dynamic) {
        return;  // a board bus keeps its device and stays usable
    }
    zephyr_release_bus(self->spi_device);
    self->spi_device = nullptr;
    self->clock = nullptr;
    self->mosi = nullptr;
    self->miso = nullptr;
}

void common_hal_async_spi_spi_end_run(async_spi_spi_obj_t *self) {
    if (common_hal_async_spi_spi_deinited(self)) {
        return;
    }
    // The ended run's transfer finishes first; then the lock is made anew, which drops a hold that
    // run left behind.
    wait_done(self);
    brasswick_async_lock_init(&self->lock);
}

// Clears only the device pointer of a claimed bus, so a later deinit returns at once. A board bus
// is left as it is.
void common_hal_async_spi_spi_mark_deinit(async_spi_spi_obj_t *self) {
    if (self->dynamic) {
        self->spi_device = nullptr;
    }
}

void common_hal_async_spi_spi_configure(async_spi_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                        uint8_t phase, uint8_t bits) {
    uint16_t operation = (uint16_t)(SPI_OP_MODE_MASTER | SPI_WORD_SET(bits) | (polarity ? SPI_MODE_CPOL : 0) |
                                    (phase ? SPI_MODE_CPHA : 0));
    struct spi_config *current = &self->config[self->active_config];
    if (current->frequency == baudrate && current->operation == operation) {
        return;
    }
    // A changed setting goes into the other slot, so the driver also sees a new config pointer;
    // Zephyr SPI drivers commonly take an unchanged pointer to mean unchanged settings.
    self->active_config ^= 1;
    self->config[self->active_config].frequency = baudrate;
    self->config[self->active_config].operation = operation;
}

uint32_t common_hal_async_spi_spi_get_frequency(async_spi_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}

brasswick_async_lock_obj_t *common_hal_async_spi_spi_get_lock(async_spi_spi_obj_t *self) {
    return &self->lock;
}

void *common_hal_async_spi_spi_write_start(async_spi_spi_obj_t *self, const uint8_t *data, size_t len,
                                           brasswick_async_flag_t *done) {
    return start(self, data, nullptr, len, done);
}

void *common_hal_async_spi_spi_readinto_start(async_spi_spi_obj_t *self, uint8_t *data, size_t len,
                                              uint8_t write_value, brasswick_async_flag_t *done) {
    // SPI sends while it reads, so write_value is sent from a fill buffer that is kept between
    // calls and only grows. After a read of 64 bytes, a read of 16 reuses it and sets just the
    // first 16.
    if (self->fill_len < len) {
        wait_done(self);  // the transfer in flight may still send from the old buffer
        port_free(self->fill);
        self->fill = static_cast<uint8_t *>(port_malloc(len, false));
        self->fill_len = self->fill != nullptr ? len : 0;
    }
    // Lack of memory is reported as a completed transfer: finish then returns false and end raises
    // the error.
    if (self->fill == nullptr && len > 0) {
        *done = true;
        self->done = done;
        self->result = -ENOMEM;
        return nullptr;
    }
    if (len > 0) {
        // The transfer in flight may still be sending from the fill buffer, which is about to be
        // overwritten.
        wait_done(self);
        memset(self->fill, write_value, len);
    }
    return start(self, self->fill, data, len, done);
}

void *common_hal_async_spi_spi_write_readinto_start(async_spi_spi_obj_t *self, const uint8_t *data_out,
                                                    uint8_t *data_in, size_t len, brasswick_async_flag_t *done) {
    return start(self, data_out, data_in, len, done);
}

bool common_hal_async_spi_spi_transfer_finish(async_spi_spi_obj_t *self, void *context,
                                              brasswick_async_flag_t *done) {
    // Another flag, or none, means this transfer has already been forgotten; its result is no
    // longer kept and the answer is true.
    if (self->done.get() != done) {
        return true;
    }
    forget_transfer(self);
    return self->result == 0;
}

ql_obj_t common_hal_async_spi_spi_transfer_end(async_spi_spi_obj_t *self, void *context,
                                               brasswick_async_flag_t *done) {
    if (self->done.get() == done) {
        // Forgotten before the raise, so an error does not leave the buffer lent or the old flag
        // recorded.
        forget_transfer(self);
        raise_zephyr_error(self->result);
    }
    return ql_const_none;
}

void common_hal_async_spi_spi_transfer_cancel(async_spi_spi_obj_t *self, void *context,
                                              brasswick_async_flag_t *done) {
    if (self->done.get() == done) {
        // The transfer is not aborted: the call sleeps until the driver completes it, then drops
        // the result without raising.
        wait_done(self);
    }
}
