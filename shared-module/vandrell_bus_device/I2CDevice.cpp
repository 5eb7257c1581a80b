// I2CDevice's work (see I2CDevice.h).
#include "shared-module/vandrell_bus_device/I2CDevice.h"

#include "py/runtime.h"
#include "py/translate.h"
#include "shared-module/vandrell_bus_device/bus_calls.h"

void common_hal_vandrell_bus_device_i2cdevice_construct(vandrell_bus_device_i2cdevice_obj_t *self, ql_obj_t i2c,
                                                        uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

void common_hal_vandrell_bus_device_i2cdevice_lock(vandrell_bus_device_i2cdevice_obj_t *self) {
    bus_device_lock(self->i2c);
}

void common_hal_vandrell_bus_device_i2cdevice_unlock(vandrell_bus_device_i2cdevice_obj_t *self) {
    bus_device_call(self->i2c, QL_QSTR_unlock, 0, 0, nullptr);
}

namespace {

// Carries the device in and the answer out through the single void pointer that the guarded call
// hands to its callback.
struct probe_call {
    vandrell_bus_device_i2cdevice_obj_t *self;
    bool found;
};

void probe(void *ctx) {
    auto call = static_cast<probe_call *>(ctx);
    ql_obj_t address = QL_OBJ_NEW_SMALL_INT(call->self->device_address);
    // The bus may be any Python object, so its answer is judged by truthiness and need not be a
    // bool.
    call->found = ql_obj_is_true(bus_device_call(call->self->i2c, QL_QSTR_probe, 1, 0, &address));
}

} // namespace

// The result is kept until the bus has been unlocked, and only then is a missing device reported.
// Raising from inside the locked part for a plain "not found" would mix it up with a failure of
// the probe call itself.
void common_hal_vandrell_bus_device_i2cdevice_probe_for_device(vandrell_bus_device_i2cdevice_obj_t *self) {
    common_hal_vandrell_bus_device_i2cdevice_lock(self);
    probe_call call = {self, false};
    bus_device_unlock_on_error(self->i2c, probe, &call);
    common_hal_vandrell_bus_device_i2cdevice_unlock(self);
    if (!call.found) {
        ql_raise_ValueError_varg(QL_MSG(no_i2c_device_at_address), self->device_address);
    }
}
