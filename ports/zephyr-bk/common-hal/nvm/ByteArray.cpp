// The board's non-volatile memory: the flash partition "nvm", opened on
// first use.  A write reads each touched erase page into a buffer on the
// collected heap, changes it, erases the page and writes it back whole.
#include "shared-bindings/nvm/ByteArray.h"

#include <cstring>

#include "platform/drivers/flash.h"
#include "common-hal/zephyr_kernel/zephyr_kernel.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "supervisor/internal_flash.h"

const nvm_bytearray_obj_t common_hal_mcu_nvm_obj = {{&nvm_bytearray_type}, 0, 0};

namespace {

const struct flash_area *nvm_area;
size_t nvm_erase_size;

bool ensure_nvm_open(void) {
    if (nvm_area != nullptr) {
        return true;
    }
    const struct flash_area *area;
    if (flash_area_open(FLASH_AREA_ID_NVM, &area) != 0) {
        return false;
    }
    struct flash_pages_info info;
    if (flash_get_page_info_by_offs(flash_area_get_device(area), area->fa_off, &info) != 0) {
        return false;
    }
    nvm_erase_size = info.size;
    nvm_area = area;
    return true;
}

// The flash's access: one that failed because another program changed the
// flash's image ends the board there, as the drive's calls do, so the
// program never sees it fail.
int checked(int result) {
    if (result != 0) {
        supervisor_flash_stop_if_gone();
    }
    return result;
}

} // namespace

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self) {
    return ensure_nvm_open() ? (uint32_t)nvm_area->fa_size : 0;
}

// A failed read raises instead of handing back whatever the buffer held.
void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, uint32_t len,
                                        uint8_t *values) {
    if (len == 0 || !ensure_nvm_open()) {
        return;
    }
    raise_zephyr_error(checked(flash_area_read(nvm_area, start_index, values, len)));
}

bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index,
                                        const uint8_t *values, uint32_t len) {
    if (!ensure_nvm_open()) {
        return false;
    }
    while (len > 0) {
        uint8_t *page = static_cast<uint8_t *>(m_malloc(nvm_erase_size));
        uint32_t page_offset = start_index % nvm_erase_size;
        off_t page_start = start_index - page_offset;
        if (checked(flash_area_read(nvm_area, page_start, page, nvm_erase_size)) != 0) {
            m_free(page);
            return false;
        }
        uint32_t n = len < nvm_erase_size - page_offset ? len : (uint32_t)(nvm_erase_size - page_offset);
        memcpy(page + page_offset, values, n);
        if (checked(flash_area_erase(nvm_area, page_start, nvm_erase_size)) != 0) {
            m_free(page);
            return false;
        }
        int written = checked(flash_area_write(nvm_area, page_start, page, nvm_erase_size));
        m_free(page);
        if (written != 0) {
            return false;
        }
        start_index += n;
        values += n;
        len -= n;
    }
    return true;
}
