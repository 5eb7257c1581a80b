// The emulated I2C controller "i2c@100": each transfer goes to the target
// registered at its address (see emul.h), through the target's interception
// table first when it has one.  An address without a target does not
// acknowledge (-EIO).  The bus time passes as the clock would take it: nine
// clocks for the address and for each byte, at the configured speed class.
#include "platform/drivers/emul.h"
#include "platform/src/kernel_private.h"

namespace {

constexpr const char *kI2cBusName = "i2c@100";

// Clock rates of the speed classes 1..3 (standard, fast, fast plus).
constexpr uint32_t speed_hz[] = {0, 100000, 400000, 1000000};

uint32_t bus_config = I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_STANDARD);

int i2c_emul_configure(const struct device *dev, uint32_t dev_config) {
    uint32_t speed = I2C_SPEED_GET(dev_config);
    if (speed == 0 || speed >= sizeof(speed_hz) / sizeof(speed_hz[0])) {
        return -ENOTSUP;
    }
    bus_config = dev_config;
    return 0;
}

int i2c_emul_get_config(const struct device *dev, uint32_t *dev_config) {
    *dev_config = bus_config;
    return 0;
}

bool has_address(const struct emul *emul, void *ctx) {
    return emul->bus_type == EMUL_BUS_TYPE_I2C && emul->bus.i2c->addr == *static_cast<uint16_t *>(ctx);
}

void pass_bus_time(const struct i2c_msg *msgs, uint8_t num_msgs) {
    uint64_t clocks = 0;
    for (uint8_t i = 0; i < num_msgs; i++) {
        clocks += 9u * (1u + msgs[i].len);
    }
    uint32_t hz = speed_hz[I2C_SPEED_GET(bus_config)];
    k_busy_wait((uint32_t)((clocks * 1000000u + hz - 1) / hz));
}

int i2c_emul_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    pass_bus_time(msgs, num_msgs);
    const struct emul *target = emul_find_on_bus(kI2cBusName, has_address, &addr);
    if (target == nullptr) {
        return -EIO;
    }
    struct i2c_emul *i2c = target->bus.i2c;
    if (i2c->mock_api != nullptr && i2c->mock_api->transfer != nullptr) {
        int result = i2c->mock_api->transfer(target, msgs, num_msgs, addr);
        if (result != -ENOSYS) {
            return result;
        }
    }
    return i2c->api->transfer(target, msgs, num_msgs, addr);
}

const struct i2c_driver_api i2c_controller_api = {i2c_emul_configure, i2c_emul_get_config, i2c_emul_transfer};

struct device_state i2c_state;

} // namespace

extern const struct device z_dev_i2c = {kI2cBusName, nullptr, &i2c_controller_api, &i2c_state, nullptr, nullptr,
                                        INIT_POST_KERNEL, 0};
