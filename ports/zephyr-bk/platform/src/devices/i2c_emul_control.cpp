// The -disable-i2c option: emulated I2C targets named on the command line
// stop answering, so that programs meet missing hardware.  Every transfer
// to a disabled target fails with -EIO, as if it did not acknowledge, so a
// bus scan no longer finds it.  The names are recorded while the command
// line is read and applied just before the application starts; a device
// stays disabled for the whole process.
#include "platform/src/devices/i2c_emul_control.h"

#include "platform/device.h"
#include "platform/drivers/emul.h"
#include "platform/logging.h"
#include "platform/nsi.h"

LOG_MODULE_REGISTER(i2c_emul_control);

namespace {

constexpr int kMaxDisabled = 16;

const char *disabled_device_args[kMaxDisabled];
int num_disabled_device_args;

struct disabled_device {
    const char *name;
    const struct emul *emul;
    struct i2c_emul_api mock_api;
    bool disabled;
};

disabled_device disabled_devices[kMaxDisabled];
int num_disabled_devices;

// The interception hook: -EIO for a disabled target; -ENOSYS lets the
// controller pass the transfer to the target itself.
int disabled_device_transfer(const struct emul *target, struct i2c_msg *msgs, int num_msgs, int addr) {
    for (int i = 0; i < num_disabled_devices; i++) {
        if (disabled_devices[i].emul == target) {
            return disabled_devices[i].disabled ? -EIO : -ENOSYS;
        }
    }
    return -ENOSYS;
}

void cmd_disable_i2c_device(char *argv, int offset) {
    const char *value = argv + offset;
    if (num_disabled_device_args == kMaxDisabled) {
        nsi_print_warning("i2c_emul_control: Too many --disable-i2c arguments, ignoring: %s\n", value);
        return;
    }
    disabled_device_args[num_disabled_device_args++] = value;
}

const struct nsi_option i2c_emul_args[] = {
    {"disable-i2c", "device", NSI_OPT_STRING, nullptr, cmd_disable_i2c_device,
     "Disable an emulated I2C device by name (can be repeated). Example: --disable-i2c=eeprom@50", false},
};

void i2c_emul_register_options(void) {
    nsi_add_options(i2c_emul_args);
}

NSI_TASK(i2c_emul_register_options, NSI_PRE_BOOT_1);

} // namespace

// 0, or -ENODEV (no such emulator), -EINVAL (not on an I2C bus), -ENOMEM
// (the table is full).
int i2c_emul_control_disable_device(const char *name) {
    const struct emul *emul = emul_get_binding(name);
    if (emul == nullptr) {
        LOG_ERR("Emulator '%s' not found", name);
        return -ENODEV;
    }
    if (emul->bus_type != EMUL_BUS_TYPE_I2C) {
        LOG_ERR("Emulator '%s' is not an I2C device", name);
        return -EINVAL;
    }
    for (int i = 0; i < num_disabled_devices; i++) {
        if (disabled_devices[i].emul == emul) {
            disabled_devices[i].disabled = true;
            return 0;
        }
    }
    if (num_disabled_devices == kMaxDisabled) {
        LOG_ERR("Too many disabled devices");
        return -ENOMEM;
    }
    disabled_device *entry = &disabled_devices[num_disabled_devices++];
    entry->name = name;
    entry->emul = emul;
    entry->mock_api.transfer = disabled_device_transfer;
    emul->bus.i2c->mock_api = &entry->mock_api;
    entry->disabled = true;
    return 0;
}

namespace {

int apply_disabled_devices(void) {
    for (int i = 0; i < num_disabled_device_args; i++) {
        int result = i2c_emul_control_disable_device(disabled_device_args[i]);
        if (result != 0) {
            LOG_WRN("Failed to disable I2C device '%s': %d", disabled_device_args[i], result);
        }
    }
    return 0;
}

SYS_INIT(apply_disabled_devices, INIT_APPLICATION, 0);

} // namespace
