// The board's I2C buses (see I2C.h).
#include "shared-bindings/busio/I2C.h"

#include "platform/drivers/i2c.h"
#include "common-hal/digitalio/pin_claims.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/runtime.h"
#include "py/translate.h"

namespace {

// The speed class of a clock rate.
uint32_t speed_class(uint32_t frequency) {
    // Both limits belong to the slower class: 100000 gives standard and 400000 gives fast, while
    // 250000 also gives fast and 400001 already gives fast plus. A frequency of 0 ends up as
    // standard.
    if (frequency <= 100000) {
        return I2C_SPEED_STANDARD;
    }
    return frequency <= 400000 ? I2C_SPEED_FAST : I2C_SPEED_FAST_PLUS;
}

// Transfer results as the binding reports them: -EOPNOTSUPP and -EBUSY
// pass, every other failure is -EIO.
int transfer(busio_i2c_obj_t *self, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t address) {
    // A deinitialised bus has a null device, so it answers -EIO here and the driver is not called.
    if (self->i2c_device == nullptr) {
        return -EIO;
    }
    int result = i2c_transfer(self->i2c_device, msgs, num_msgs, address);
    if (result == 0 || result == -EOPNOTSUPP || result == -EBUSY) {
        return result;
    }
    return -EIO;
}

} // namespace

// Claims the device serving the pin pair, fills the record, then starts the device and sets its
// speed. When the claim fails the record has not been touched, so there is nothing to undo; later
// failures go through deinit before raising.
void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl, const mcu_pin_obj_t *sda,
                                    uint32_t frequency, uint32_t timeout_ms) {
    const struct device *dev = nullptr;
    // The claim takes sda before scl, the reverse of this function's own parameters. Both have the
    // same type, so the compiler would not notice a swap.
    int err = zephyr_claim_i2c(sda, scl, &dev);
    if (err == -EINVAL) {
        raise_ValueError_invalid_pins();
    } else if (err == -ENODEV) {
        ql_raise_ValueError(QL_MSG(all_i2c_peripherals_in_use));
    } else if (err == -EBUSY) {
        ql_raise_ValueError(QL_MSG(internal_resources_in_use));
    } else if (err < 0) {
        ql_raise_NotImplementedError_varg(QL_MSG(use_device_tree), QL_QSTR_I2C);
    }
    common_hal_busio_i2c_construct_from_device(self, dev);
    // These three must follow construct_from_device, which resets them for a board bus. They must
    // also precede device_init, because the failure paths below call deinit, and deinit returns
    // the device to the broker only when dynamic is set.
    self->dynamic = true;
    self->sda = sda;
    self->scl = scl;
    err = device_init(dev);
    // -EALREADY means the device was initialised earlier, which is as good as success here.
    if (err < 0 && err != -EALREADY) {
        common_hal_busio_i2c_deinit(self);
        raise_zephyr_error(err);
    }
    err = i2c_configure(dev, I2C_SPEED_SET(speed_class(frequency)));
    if (err < 0) {
        common_hal_busio_i2c_deinit(self);
        raise_zephyr_error(err);
    }
}

// Wraps a device without claiming it: dynamic stays false, so deinit will not hand it to the
// broker. The pin constructor uses this too and then marks the record as its own.
ql_obj_t common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *i2c_device) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = i2c_device;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
    self->dynamic = false;
    self->sda = nullptr;
    self->scl = nullptr;
    return QL_OBJ_FROM_PTR(self);
}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) {
    return self->i2c_device == nullptr;
}

// Only a bus built from pins gives its device back to the pin broker; a
// board bus is deinitialised too (its members refuse), and board.I2C()
// builds it again from the same device.
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return;
    }
    if (self->dynamic) {
        zephyr_release_bus(self->i2c_device);
    }
    // The null device is what marks the bus as deinitialised, so it is cleared only after the
    // release above has used it. A second deinit then returns early and cannot release twice.
    self->i2c_device = nullptr;
    self->sda = nullptr;
    self->scl = nullptr;
}

// Forgets the device of a bus built from pins without releasing it to the broker. A later deinit
// finds the null device and does nothing; a board bus is left usable.
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self) {
    if (self->dynamic) {
        self->i2c_device = nullptr;
    }
}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return false;
    }
    // K_NO_WAIT makes this a single attempt: a mutex held by another thread gives false at once
    // instead of blocking.
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
    k_mutex_unlock(&self->mutex);
}

void common_hal_busio_i2c_end_run(busio_i2c_obj_t *self) {
    if (common_hal_busio_i2c_deinited(self)) {
        return;
    }
    // The mutex counts the interpreter thread's takes: undo them all.  It
    // answers an error once it is free or another thread holds it.
    while (k_mutex_unlock(&self->mutex) == 0) {
    }
    // The flag is stored beside the mutex, not derived from it, so it has to be cleared separately
    // or has_lock would still answer true.
    self->has_lock = false;
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address) {
    if (self->i2c_device == nullptr) {
        return false;
    }
    // A write of zero bytes puts just the address on the bus, so the result tells whether a device
    // acknowledged it without sending it any data.
    struct i2c_msg msg = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, address) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data, size_t length) {
    struct i2c_msg msg = {const_cast<uint8_t *>(data), (uint32_t)length, I2C_MSG_WRITE | I2C_MSG_STOP};
    return transfer(self, &msg, 1, address);
}

// The device is checked before the length, so an empty read on a deinitialised bus is still -EIO,
// while on a live bus it succeeds with no bus traffic.
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t length) {
    if (self->i2c_device == nullptr) {
        return -EIO;
    }
    if (length == 0) {
        return 0;
    }
    struct i2c_msg msg = {data, (uint32_t)length, I2C_MSG_READ | I2C_MSG_STOP};
    return transfer(self, &msg, 1, address);
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address, const uint8_t *out_data,
                                    size_t out_length, uint8_t *in_data, size_t in_length) {
    // The write carries no stop flag and the read begins with a restart, so the bus is not
    // released between them. Both must go in one transfer call for that to hold.
    struct i2c_msg msgs[] = {
        {const_cast<uint8_t *>(out_data), (uint32_t)out_length, I2C_MSG_WRITE},
        {in_data, (uint32_t)in_length, I2C_MSG_READ | I2C_MSG_STOP | I2C_MSG_RESTART},
    };
    return transfer(self, msgs, 2, address);
}
