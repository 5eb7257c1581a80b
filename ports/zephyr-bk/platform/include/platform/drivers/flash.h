// The flash interface (read, write into erased bytes, erase whole pages) and
// the flash map, the board's named partitions of its flash.
//
// The board's flash: 2 MiB in 4096-byte erase pages, erased bytes 0xFF,
// behind the flash simulator (a host image file, option -flash=FILE).
// Partitions: 0 "filesystem" at 0 (0x1fc000 bytes), 1 "storage" at 0x1fc000
// (0x2000), 2 "nvm" at 0x1fe000 (0x2000).
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/device.h"

struct flash_parameters {
    size_t write_block_size;
    uint8_t erase_value;
};

struct flash_pages_info {
    off_t start_offset;
    size_t size;
    uint32_t index;
};

struct flash_driver_api {
    int (*read)(const struct device *dev, off_t offset, void *data, size_t len);
    int (*write)(const struct device *dev, off_t offset, const void *data, size_t len);
    int (*erase)(const struct device *dev, off_t offset, size_t size);
    const struct flash_parameters *(*get_parameters)(const struct device *dev);
    int (*page_info_by_offs)(const struct device *dev, off_t offset, struct flash_pages_info *info);
    size_t (*page_count)(const struct device *dev);
};

inline const struct flash_driver_api *z_flash_api(const struct device *dev) {
    return static_cast<const struct flash_driver_api *>(dev->api);
}
// 0 or -EINVAL (outside the flash).
inline int flash_read(const struct device *dev, off_t offset, void *data, size_t len) {
    return z_flash_api(dev)->read(dev, offset, data, len);
}
// 0, -EINVAL (outside the flash), -EIO (a target byte is not erased).
inline int flash_write(const struct device *dev, off_t offset, const void *data, size_t len) {
    return z_flash_api(dev)->write(dev, offset, data, len);
}
// 0 or -EINVAL (outside the flash or not whole pages).
inline int flash_erase(const struct device *dev, off_t offset, size_t size) {
    return z_flash_api(dev)->erase(dev, offset, size);
}
inline const struct flash_parameters *flash_get_parameters(const struct device *dev) {
    return z_flash_api(dev)->get_parameters(dev);
}
inline int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info) {
    return z_flash_api(dev)->page_info_by_offs(dev, offset, info);
}
inline size_t flash_get_page_count(const struct device *dev) {
    return z_flash_api(dev)->page_count(dev);
}
inline size_t flash_get_write_block_size(const struct device *dev) {
    return flash_get_parameters(dev)->write_block_size;
}

// ---------------------------------------------------------------- flash map

enum {
    FLASH_AREA_ID_FILESYSTEM = 0,
    FLASH_AREA_ID_STORAGE = 1,
    FLASH_AREA_ID_NVM = 2,
};

struct flash_area {
    uint8_t fa_id;
    off_t fa_off;
    size_t fa_size;
    const struct device *fa_dev;
    const char *fa_label;
};

// 0, or -ENOENT for an unknown id, -ENODEV when the flash is not ready.
int flash_area_open(uint8_t id, const struct flash_area **fa);
// Whether the flash is gone for good, as its accesses' -ENODEV tells (the
// simulated flash: another program changed its host image); a load while it
// is not, so that it can be asked at every use of the drive.
bool flash_gone(void);
void flash_area_close(const struct flash_area *fa);
// Offsets are relative to the partition; -EINVAL outside it.
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
uint32_t flash_area_align(const struct flash_area *fa);
uint8_t flash_area_erased_val(const struct flash_area *fa);
const struct device *flash_area_get_device(const struct flash_area *fa);

// Ends the process with one line naming the flash's host image and `why`
// it is refused; the image is left as it was.
[[noreturn]] void flash_image_refused(const char *why);
