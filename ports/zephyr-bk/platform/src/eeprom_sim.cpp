// The EEPROM simulator: 1 KiB over a host image file (option -eeprom=FILE,
// default "eeprom.bin"), mapped shared.  A new file reads as erased bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/drivers/eeprom.h"
#include "ports/zephyr-bk/platform/src/kernel_private.h"

namespace {

// Serves EEPROM reads and writes as bounded copies from and to a mapping of the image file. The
// device's init opens, sizes and maps the file, and has to succeed before ee_read or ee_write uses
// eeprom_mem; the exit task flushes and unmaps it.
constexpr size_t kEepromSize = 1024;

char *eeprom_path;
int eeprom_fd = -1;
uint8_t *eeprom_mem;

bool in_range(off_t offset, size_t len) {
    // Testing the offset first keeps the subtraction from wrapping, and no sum can overflow. At
    // offset 1000 a length of 24 passes and 25 fails; offset 1024 passes only with length 0.
    return offset >= 0 && (size_t)offset <= kEepromSize && len <= kEepromSize - (size_t)offset;
}

int ee_read(const struct device *dev, off_t offset, void *data, size_t len) {
    if (!in_range(offset, len)) {
        return -EINVAL;
    }
    memcpy(data, eeprom_mem + offset, len);
    return 0;
}

int ee_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    if (!in_range(offset, len)) {
        return -EINVAL;
    }
    memcpy(eeprom_mem + offset, data, len);
    return 0;
}

size_t ee_size(const struct device *dev) {
    return kEepromSize;
}

const eeprom_driver_api eeprom_sim_api = {ee_read, ee_write, ee_size};

// The image is opened on first use of the device, so that a run that never
// touches the EEPROM leaves no file behind.
int eeprom_device_init(const struct device *dev) {
    const char *path = eeprom_path ? eeprom_path : "eeprom.bin";
    // Opened without truncation, so an existing image keeps its contents between runs.
    eeprom_fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st;
    if (eeprom_fd < 0 || fstat(eeprom_fd, &st) != 0) {
        nsi_print_warning("cannot open the EEPROM image %s: %s\n", path, strerror(errno));
        return -EIO;
    }
    // Taken before the resize, as it tells which bytes are new. A longer file is cut to 1024
    // bytes.
    size_t old_size = (size_t)st.st_size;
    if (old_size != kEepromSize && ftruncate(eeprom_fd, (off_t)kEepromSize) != 0) {
        return -EIO;
    }
    void *mem = mmap(nullptr, kEepromSize, PROT_READ | PROT_WRITE, MAP_SHARED, eeprom_fd, 0);
    if (mem == MAP_FAILED) {
        return -EIO;
    }
    eeprom_mem = static_cast<uint8_t *>(mem);
    // ftruncate extends with zeros, but erased bytes read 0xff: a 100-byte file keeps bytes 0 to
    // 99 and gets 0xff from 100 on.
    if (old_size < kEepromSize) {
        memset(eeprom_mem + old_size, 0xff, kEepromSize - old_size);
    }
    return 0;
}

// The mapping and the descriptor are tested separately, so this also suits a device never
// initialised or an init that failed after opening the file.
void eeprom_close_image(void) {
    if (eeprom_mem != nullptr) {
        msync(eeprom_mem, kEepromSize, MS_SYNC);
        munmap(eeprom_mem, kEepromSize);
        eeprom_mem = nullptr;
    }
    if (eeprom_fd >= 0) {
        close(eeprom_fd);
        eeprom_fd = -1;
    }
}

const nsi_option eeprom_options[] = {
    {"eeprom", "path", NSI_OPT_STRING, &eeprom_path, nullptr,
     "Host file holding the EEPROM image (default eeprom.bin, made on first use)", false},
};

void eeprom_register_options(void) {
    nsi_add_options(eeprom_options);
}

NSI_TASK(eeprom_register_options, NSI_PRE_BOOT_1);
NSI_TASK(eeprom_close_image, NSI_ON_EXIT);

struct device_state eeprom_state;

} // namespace

extern const struct device z_dev_eeprom = {"eeprom", nullptr, &eeprom_sim_api, &eeprom_state, nullptr,
                                           eeprom_device_init, INIT_DEFERRED, 0};
