// The flash map over an image in memory (see image_flash.h): the board's
// partitions at their offsets, with the flash's rules (writes only into
// erased bytes, erases of whole pages), which the journal relies on.
#include "tools/bkflash/image_flash.h"

#include <string.h>

#include "tools/bkflash/host_disk.h"

// Carries out the flash map calls on an image in memory, so that the journal can work on it.
// image_flash_recover has to run first, because it sets the one image pointer that reads, writes
// and erases go through. Each of those checks its range against the area, then adds the area's
// offset to reach the bytes. The pointer stays set after recovery, so the buffer must outlive any
// later flash call.
static uint8_t *image_bytes;

static const flash_area image_areas[] = {
    {FLASH_AREA_ID_FILESYSTEM, BK_FS_PART_OFFSET, BK_FS_PART_SIZE, nullptr, "filesystem"},
    {FLASH_AREA_ID_STORAGE, BK_STORAGE_PART_OFFSET, BK_STORAGE_PART_SIZE, nullptr, "storage"},
    {FLASH_AREA_ID_NVM, BK_NVM_PART_OFFSET, BK_NVM_PART_SIZE, nullptr, "nvm"},
};

static bool in_area(const flash_area *fa, off_t off, size_t len) {
    // The order matters: off is known to be non-negative before the cast and within the area
    // before the subtraction, so nothing wraps.
    return off >= 0 && (size_t)off <= fa->fa_size && len <= fa->fa_size - (size_t)off;
}

int flash_area_open(uint8_t id, const flash_area **fa) {
    for (const flash_area &area : image_areas) {
        if (area.fa_id == id) {
            *fa = &area;
            return 0;
        }
    }
    return -ENOENT;
}

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    if (!in_area(fa, off, len)) {
        return -EINVAL;
    }
    memcpy(dst, image_bytes + fa->fa_off + off, len);
    return 0;
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    if (!in_area(fa, off, len)) {
        return -EINVAL;
    }
    uint8_t *dst = image_bytes + fa->fa_off + off;
    // The whole range is checked before the copy, so a refused write leaves the image unchanged.
    for (size_t i = 0; i < len; i++) {
        if (dst[i] != BK_FLASH_ERASED) {
            return -EIO;
        }
    }
    memcpy(dst, src, len);
    return 0;
}

int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    // Alignment is judged on the offset in the flash, not in the area.
    if (!in_area(fa, off, len) || (fa->fa_off + off) % BK_FLASH_PAGE != 0 || len % BK_FLASH_PAGE != 0) {
        return -EINVAL;
    }
    memset(image_bytes + fa->fa_off + off, BK_FLASH_ERASED, len);
    return 0;
}

flash_journal_recovery_t image_flash_recover(uint8_t *image) {
    image_bytes = image;
    const flash_area *drive = nullptr;
    flash_area_open(FLASH_AREA_ID_FILESYSTEM, &drive);
    static_assert(BK_LOG_PAGES == FLASH_JOURNAL_LOG_PAGES);
    // The size passed stops short of the last page: 0x1fc000 - 0x1000 = 0x1fb000.
    return flash_journal_init(drive, BK_FS_PART_SIZE - BK_FLASH_PAGE, BK_FLASH_PAGE, BK_LOG_PAGES);
}
