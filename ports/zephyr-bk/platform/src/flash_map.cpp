// The flash map: the board's partitions of its flash, opened by id.
#include <cstring>

#include "platform/drivers/flash.h"
#include "platform/src/kernel_private.h"

// Gives callers a view of the flash in which offsets count from the start of a partition. A caller
// opens an area by id and passes it back to each call, which checks the range, adds the area's
// base and hands over to the flash driver.
extern const struct device z_dev_flash;

namespace {

// The areas must not overlap: storage ends at 0x1fc000 + 0x2000 = 0x1fe000, where nvm begins.
const flash_area partitions[] = {
    {FLASH_AREA_ID_FILESYSTEM, 0x000000, 0x1fc000, &z_dev_flash, "filesystem"},
    {FLASH_AREA_ID_STORAGE, 0x1fc000, 0x2000, &z_dev_flash, "storage"},
    {FLASH_AREA_ID_NVM, 0x1fe000, 0x2000, &z_dev_flash, "nvm"},
};

// Without this check a storage write at 0x2000 would land on nvm's first byte.
bool in_area(const flash_area *fa, off_t off, size_t len) {
    return z_range_ok(off, len, fa->fa_size);
}

} // namespace

// On failure *fa is left untouched.
int flash_area_open(uint8_t id, const flash_area **fa) {
    for (const flash_area &area : partitions) {
        if (area.fa_id == id) {
            if (!device_is_ready(area.fa_dev)) {
                return -ENODEV;
            }
            *fa = &area;
            return 0;
        }
    }
    return -ENOENT;
}

void flash_area_close(const flash_area *fa) {
}

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    return in_area(fa, off, len) ? flash_read(fa->fa_dev, fa->fa_off + off, dst, len) : -EINVAL;
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    return in_area(fa, off, len) ? flash_write(fa->fa_dev, fa->fa_off + off, src, len) : -EINVAL;
}

// The simulator erases whole 4096-byte pages; since each area starts on a page boundary, off needs
// the same alignment.
int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    return in_area(fa, off, len) ? flash_erase(fa->fa_dev, fa->fa_off + off, len) : -EINVAL;
}

uint32_t flash_area_align(const flash_area *fa) {
    return (uint32_t)flash_get_write_block_size(fa->fa_dev);
}

uint8_t flash_area_erased_val(const flash_area *fa) {
    return flash_get_parameters(fa->fa_dev)->erase_value;
}

const struct device *flash_area_get_device(const flash_area *fa) {
    return fa->fa_dev;
}
