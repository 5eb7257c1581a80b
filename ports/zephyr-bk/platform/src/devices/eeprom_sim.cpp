// The EEPROM simulator: the RTOS EEPROM device "eeprom", 1 KiB over a host
// image file (option -eeprom=FILE, default "eeprom.bin"), mapped shared.  A
// new file reads as erased bytes.  No board module reads it; the I2C EEPROM
// target at 0x50 (i2c_eeprom_emul.cpp) is a separate memory.
#include <cstring>

#include "platform/drivers/eeprom.h"
#include "platform/host_file.h"
#include "platform/src/kernel_private.h"

namespace {

constexpr size_t kEepromSize = 1024;

char *eeprom_path;
z_host_image eeprom_image = {-1, nullptr, 0};

int ee_read(const struct device *dev, off_t offset, void *data, size_t len) {
    if (!z_range_ok(offset, len, kEepromSize)) {
        return -EINVAL;
    }
    return z_host_image_read(&eeprom_image, (size_t)offset, data, len) ? 0 : -ENODEV;
}

int ee_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    if (!z_range_ok(offset, len, kEepromSize)) {
        return -EINVAL;
    }
    if (!z_host_image_whole(&eeprom_image)) {
        return -ENODEV;
    }
    z_host_image_change_begin();
    z_host_image_put(&eeprom_image, (size_t)offset, data, 0, len, len);
    z_host_image_change_end();
    return z_host_image_whole(&eeprom_image) ? 0 : -ENODEV;
}

size_t ee_size(const struct device *dev) {
    return kEepromSize;
}

const eeprom_driver_api eeprom_sim_api = {ee_read, ee_write, ee_size};

// The image is opened on first use of the device, so that a run that never
// touches the EEPROM leaves no file behind.
int eeprom_device_init(const struct device *dev) {
    const char *path = eeprom_path ? eeprom_path : "eeprom.bin";
    return z_host_image_open(&eeprom_image, "eeprom", "EEPROM image", path, kEepromSize, 0xff, false) ? 0 : -EIO;
}

void eeprom_close_image(void) {
    z_host_image_close(&eeprom_image);
}

const nsi_option eeprom_options[] = {
    {"eeprom", "path", NSI_OPT_STRING, &eeprom_path, nullptr,
     "Host file of the platform's 1 KiB EEPROM device \"eeprom\" (default eeprom.bin, made on first use); "
     "no board module uses it, and the I2C EEPROM at 0x50 is not kept in it (it starts erased in every run)",
     false},
};

const nsi_file_option eeprom_files[] = {
    {"eeprom", NSI_FILE_HELD, &eeprom_path, "eeprom.bin", false},
};

void eeprom_register_options(void) {
    nsi_add_options(eeprom_options);
    nsi_add_file_options(eeprom_files);
}

NSI_TASK(eeprom_register_options, NSI_PRE_BOOT_1);
NSI_TASK_NAMED(eeprom_close_image, NSI_ON_EXIT, "the exit step writing back the EEPROM image");

struct device_state eeprom_state;

} // namespace

extern const struct device z_dev_eeprom = {"eeprom", nullptr, &eeprom_sim_api, &eeprom_state, nullptr,
                                           eeprom_device_init, INIT_DEFERRED, 0};
