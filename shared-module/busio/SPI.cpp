// The blocking SPI bus over the port's asynchronous SPI record.
#include "shared-bindings/busio/SPI.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-bindings/util/kit.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Waits for the object's own transfer, running the background callbacks.
// A pending exception lets the transfer end first, then is raised.
bool finish(busio_spi_obj_t *self, void *state) {
    for (;;) {
        // Tested before the callbacks run, so a transfer that has already ended returns without
        // delay. The address of done is the one given to the start call, and finish and cancel get
        // the same one.
        if (self->done) {
            return common_hal_async_spi_spi_transfer_finish(&self->async_spi, state, &self->done);
        }
        background_callback_run_all();
        if (ql_hal_is_interrupted()) {
            // Must come before the pending exception is handled: that call may raise and not
            // return, and the caller's buffers must no longer be in use by then. The false below
            // is reached only if nothing was raised.
            common_hal_async_spi_spi_transfer_cancel(&self->async_spi, state, &self->done);
            ql_handle_pending(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            return false;
        }
    }
}

} // namespace

void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *clock, const mcu_pin_obj_t *mosi,
                                    const mcu_pin_obj_t *miso, bool half_duplex) {
    // Refused before any pin is claimed, so there is nothing to undo.
    if (half_duplex) {
        ql_raise_NotImplementedError_varg(QL_MSG(name_of_missing_feature), QL_QSTR_half_duplex);
    }
    common_hal_async_spi_spi_construct(&self->async_spi, clock, mosi, miso);
    self->sent = nullptr;
}

ql_obj_t common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *spi_device) {
    // Sets the type itself, unlike the constructor from pins, which leaves the base to its caller.
    self->base.type = &busio_spi_type;
    common_hal_async_spi_spi_construct_from_device(&self->async_spi, spi_device);
    self->sent = nullptr;
    return QL_OBJ_FROM_PTR(self);
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) {
    return common_hal_async_spi_spi_deinited(&self->async_spi);
}

void common_hal_busio_spi_deinit(busio_spi_obj_t *self) {
    common_hal_async_spi_spi_deinit(&self->async_spi);
}

void common_hal_busio_spi_end_run(busio_spi_obj_t *self) {
    common_hal_async_spi_spi_end_run(&self->async_spi);
}

void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self) {
    common_hal_async_spi_spi_mark_deinit(&self->async_spi);
}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    common_hal_async_spi_spi_configure(&self->async_spi, baudrate, polarity, phase, bits);
    // The result is always true; a caller learns nothing from it about the settings.
    return true;
}

uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return common_hal_async_spi_spi_get_frequency(&self->async_spi);
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    // A deinitialised bus refuses the lock instead of raising.
    if (common_hal_busio_spi_deinited(self)) {
        return false;
    }
    return brasswick_async_lock_try(&self->async_spi.lock);
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->async_spi.lock.held;
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    brasswick_async_lock_release(&self->async_spi.lock);
}

// Tries the lock until it is taken, the time is up or an exception is pending. The exception is
// not raised here, so false can mean either. A deinitialised bus is never locked and uses up the
// whole timeout.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    for (;;) {
        // The deadline is checked before each try, so a timeout of 0 returns false without trying
        // the lock.
        if (supervisor_ticks_ms64() >= deadline || ql_hal_is_interrupted()) {
            return false;
        }
        if (common_hal_busio_spi_try_lock(self)) {
            return true;
        }
        background_callback_run_all();
    }
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    // Blocks in finish, so the data need only stay valid for the length of this call. The object
    // has a single done flag, shared by write, read and transfer, so only one of them may run at a
    // time; the lock is not checked here.
    void *state = common_hal_async_spi_spi_write_start(&self->async_spi, data, len, &self->done);
    return finish(self, state);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    void *state = common_hal_async_spi_spi_readinto_start(&self->async_spi, data, len, write_value, &self->done);
    return finish(self, state);
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len) {
    // One length serves both directions, so both buffers must hold len bytes.
    void *state = common_hal_async_spi_spi_write_readinto_start(&self->async_spi, data_out, data_in, len, &self->done);
    return finish(self, state);
}

busio_spi_obj_t *validate_obj_is_spi_bus(ql_obj_t obj, qstr arg_name) {
    // Passes the deinitialised test along with the type, so that callers need neither check of
    // their own.
    return bk_checked_arg(obj, &busio_spi_type, common_hal_busio_spi_deinited, arg_name);
}
