// The flash, kernel and tick services of the drive, modelled in RAM.
#include "tests/drive/flash_fake.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/drivers/flash.h"
#include "platform/kernel.h"
#include "supervisor/port.h"

// Backs the flash API with one RAM array, so code under test runs against memory that a test can
// inspect and break. A call on a flash area is checked against that area's size, shifted by its
// offset and passed on with the area's device, whose function table holds the fake_ functions.
// Contents, failure switches and counters sit together in flash_fake. flash_fake_reset has to run
// first: until then the page size is zero and the array empty. The kernel and port services are
// fixed answers, apart from the tick counter.
flash_fake_t flash_fake;
int flash_fake_tick_requests;

namespace {

constexpr size_t kFlashSize = 2u << 20;

int fake_read(const struct device *, off_t offset, void *data, size_t len) {
    if (flash_fake.fail_all_reads) {
        return -EIO;
    }
    if (offset < 0 || (size_t)offset + len > flash_fake.mem.size()) {
        return -EINVAL;
    }
    memcpy(data, flash_fake.mem.data() + offset, len);
    return 0;
}

int fake_write(const struct device *, off_t offset, const void *data, size_t len) {
    if (offset < 0 || (size_t)offset + len > flash_fake.mem.size()) {
        return -EINVAL;
    }
    // With fail_write_at at 8704, a 512-byte write at 8192 ends at 8703 and passes, while one at
    // 8704 fails. The default of -1 lies below every accepted offset, so it never hits.
    bool hit = flash_fake.fail_write_at >= offset && flash_fake.fail_write_at < (int64_t)(offset + len);
    if (flash_fake.fail_all_writes || hit) {
        return -EIO;
    }
    // The whole range is checked before anything is copied, so a refused write leaves no partial
    // data. Even writing 0xff over a programmed byte is refused.
    for (size_t i = 0; i < len; i++) {
        if (flash_fake.mem[offset + i] != 0xff) {
            return -EIO;
        }
    }
    memcpy(flash_fake.mem.data() + offset, data, len);
    flash_fake.writes++;
    return 0;
}

int fake_erase(const struct device *, off_t offset, size_t size) {
    if (flash_fake.fail_erases) {
        return -EIO;
    }
    if (offset % flash_fake.page_size != 0 || size % flash_fake.page_size != 0) {
        return -EINVAL;
    }
    memset(flash_fake.mem.data() + offset, 0xff, size);
    // With 4096-byte pages, erasing 8192 bytes at 8192 counts pages 2 and 3 once each; a refused
    // erase counts nothing.
    for (size_t page = offset / flash_fake.page_size; page < (offset + size) / flash_fake.page_size; page++) {
        flash_fake.page_erases[page]++;
    }
    return 0;
}

const flash_parameters parameters = {1, 0xff};

const flash_parameters *fake_parameters(const struct device *) {
    return &parameters;
}

int fake_page_info(const struct device *, off_t offset, flash_pages_info *info) {
    info->index = (uint32_t)(offset / flash_fake.page_size);
    info->start_offset = (off_t)(info->index * flash_fake.page_size);
    info->size = flash_fake.page_size;
    return 0;
}

size_t fake_page_count(const struct device *) {
    return flash_fake.mem.size() / flash_fake.page_size;
}

const flash_driver_api fake_api = {fake_read, fake_write, fake_erase, fake_parameters, fake_page_info,
                                   fake_page_count};
const struct device fake_device = {"flash-controller", nullptr, &fake_api, nullptr, nullptr, nullptr, {}, 0};
flash_area fake_area = {FLASH_AREA_ID_FILESYSTEM, 0, 0, &fake_device, "filesystem"};
flash_area fake_storage = {FLASH_AREA_ID_STORAGE, 0, 0x2000, &fake_device, "storage"};

} // namespace

// Both areas are updated in place, so a pointer from an earlier flash_area_open sees the new
// layout. By default storage starts at 0x1fc000 and ends at 0x1fe000, inside the 0x200000 bytes.
// The tick counter keeps its value.
void flash_fake_reset(size_t partition_size, size_t page_size) {
    flash_fake = flash_fake_t{};
    flash_fake.mem.assign(kFlashSize, 0xff);
    flash_fake.partition_size = partition_size;
    flash_fake.page_size = page_size;
    flash_fake.page_erases.assign(kFlashSize / page_size, 0);
    fake_area.fa_size = partition_size;
    fake_storage.fa_off = (off_t)partition_size;
}

bool flash_gone(void) {
    return false;
}

int flash_area_open(uint8_t id, const flash_area **fa) {
    *fa = id == FLASH_AREA_ID_STORAGE ? &fake_storage : &fake_area;
    return 0;
}

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    // The end may equal the area's size, but going past it is refused here, before the access
    // could reach the neighbouring area.
    return (size_t)off + len <= fa->fa_size ? flash_read(fa->fa_dev, fa->fa_off + off, dst, len) : -EINVAL;
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    return (size_t)off + len <= fa->fa_size ? flash_write(fa->fa_dev, fa->fa_off + off, src, len) : -EINVAL;
}

int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    return (size_t)off + len <= fa->fa_size ? flash_erase(fa->fa_dev, fa->fa_off + off, len) : -EINVAL;
}

// The board ends here: a test sees the line and the end (a death test).
void flash_image_refused(const char *why) {
    fprintf(stderr, "flash image refused: %s\n", why);
    fflush(stderr);
    // _exit runs no exit handlers or static destructors.
    _exit(1);
}

const struct device *flash_area_get_device(const flash_area *fa) {
    return fa->fa_dev;
}

int k_mutex_lock(struct k_mutex *, k_timeout_t) {
    return 0;
}

int k_mutex_unlock(struct k_mutex *) {
    return 0;
}

void printk(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
}

int64_t port_uptime_ms(void) {
    return 0;
}

void port_random_bytes(void *dst, size_t len) {
    // A constant fill keeps runs repeatable.
    memset(dst, 0x5a, len);
}

void supervisor_enable_tick(void) {
    flash_fake_tick_requests++;
}

void supervisor_disable_tick(void) {
    flash_fake_tick_requests--;
}
