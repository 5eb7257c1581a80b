// The drive's flash partition and its page cache.
//
// Writes into erased blocks go straight to flash.  A write into a block
// that holds data makes its erase page current: the page's blocks are
// staged (in RAM buffers from the port heap, or in the scratch page, the
// partition's last page, when the heap has no room) and the flush erases
// the page once and writes every block back.  One page is staged at a time.
//
// A flush that fails (a read, erase or write error) leaves the page staged
// and dirty and reports the failure, so the data is written at the next
// flush and the caller learns that flash does not hold it yet.  Before a
// page is erased its new content stands whole in the scratch page and the
// journal says so (flash_journal.h), so a process killed between the erase
// and the end of the write-back loses nothing.
#include "supervisor/internal_flash.h"

#include "supervisor/flash_journal.h"

#include <cstring>

#include "platform/drivers/flash.h"
#include "platform/kernel.h"

// The port heap (the port's allocator).
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);

namespace {

constexpr uint32_t kBlockSize = 512;

// Flags of a block of the current page.
enum : uint8_t {
    ROW_STAGED = 1,  // the staged copy holds the block's current content
    ROW_DIRTY = 2,   // written since the page became current
    ROW_ERASED = 4,  // erased bytes only: not rewritten after the erase
};

const flash_area *filesystem_area;
uint8_t erase_value;
uint32_t page_size;
uint32_t blocks_per_page;
uint32_t page_mask;
uint32_t scratch_page_address;
uint32_t filesystem_size;
int64_t current_page_address = -1;
uint8_t *row_flags;
uint8_t **flash_cache_table;
K_MUTEX_DEFINE(cache_mutex);

struct mutex_hold {
    mutex_hold() { k_mutex_lock(&cache_mutex, K_FOREVER); }
    ~mutex_hold() { k_mutex_unlock(&cache_mutex); }
};

bool read_flash(uint32_t address, void *dest, uint32_t len) {
    int r = flash_area_read(filesystem_area, address, dest, len);
    if (r != 0) {
        printk("flash read failed: %d\n", r);
        printk("  address %x length %d\n", (unsigned)address, (int)len);
        return false;
    }
    return true;
}

bool write_flash(uint32_t address, const void *src) {
    int r = flash_area_write(filesystem_area, address, src, kBlockSize);
    if (r != 0) {
        printk("flash write failed: %d\n", r);
        printk("  address %x length %d\n", (unsigned)address, (int)kBlockSize);
        return false;
    }
    return true;
}

bool erase_page(uint32_t address) {
    int r = flash_area_erase(filesystem_area, address, page_size);
    if (r != 0) {
        printk("Erase of %d failed: %d\n", (int)address, r);
        return false;
    }
    return true;
}

bool copy_block(uint32_t from, uint32_t to) {
    uint8_t buf[kBlockSize];
    return read_flash(from, buf, kBlockSize) && write_flash(to, buf);
}

bool all_erased(const uint8_t *buf, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) {
        if (buf[i] != erase_value) {
            return false;
        }
    }
    return true;
}

// Whether the block in flash holds only erased bytes; the first word
// settles most blocks without reading the whole block.
bool block_erased(uint32_t address) {
    uint8_t buf[kBlockSize];
    if (!read_flash(address, buf, 4) || !all_erased(buf, 4)) {
        return false;
    }
    return read_flash(address, buf, kBlockSize) && all_erased(buf, kBlockSize);
}

bool page_dirty(void) {
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (row_flags[i] & ROW_DIRTY) {
            return true;
        }
    }
    return false;
}

// The RAM cache: the current page's blocks are read in, the page erased and
// every block that is not all erased bytes written back.  The page stays
// current with valid buffers.
bool flush_ram_cache(void) {
    if (current_page_address < 0 || !page_dirty()) {
        return true;
    }
    uint32_t page = (uint32_t)current_page_address;
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (!(row_flags[i] & ROW_STAGED)) {
            if (!read_flash(page + i * kBlockSize, flash_cache_table[i], kBlockSize)) {
                return false;
            }
            row_flags[i] |= ROW_STAGED;
            if (all_erased(flash_cache_table[i], kBlockSize)) {
                row_flags[i] |= ROW_ERASED;
            }
        }
    }
    // The new content goes to the scratch page first, for the journal.
    if (!erase_page(scratch_page_address)) {
        return false;
    }
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (!(row_flags[i] & ROW_ERASED) && !write_flash(scratch_page_address + i * kBlockSize, flash_cache_table[i])) {
            return false;
        }
    }
    if (!flash_journal_begin(page) || !erase_page(page)) {
        return false;
    }
    bool ok = true;
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (!(row_flags[i] & ROW_ERASED) && !write_flash(page + i * kBlockSize, flash_cache_table[i])) {
            ok = false;
        }
    }
    if (ok) {
        flash_journal_end();
        for (uint32_t i = 0; i < blocks_per_page; i++) {
            row_flags[i] &= ~ROW_DIRTY;
        }
    }
    return ok;
}

// Scratch staging: the page's unstaged blocks join the written ones in the
// scratch page, then the page is erased and copied back from there.
bool flush_scratch(void) {
    if (current_page_address < 0) {
        return true;
    }
    uint32_t page = (uint32_t)current_page_address;
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (!(row_flags[i] & ROW_STAGED)) {
            if (!copy_block(page + i * kBlockSize, scratch_page_address + i * kBlockSize)) {
                return false;
            }
            row_flags[i] |= ROW_STAGED;
        }
    }
    if (!flash_journal_begin(page) || !erase_page(page)) {
        return false;
    }
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (!copy_block(scratch_page_address + i * kBlockSize, page + i * kBlockSize)) {
            return false;
        }
    }
    flash_journal_end();
    current_page_address = -1;
    memset(row_flags, 0, blocks_per_page);
    return true;
}

bool flush_keep_cache(void) {
    return flash_cache_table != nullptr ? flush_ram_cache() : flush_scratch();
}

void free_ram_cache(void) {
    for (uint32_t i = 0; i < blocks_per_page && flash_cache_table[i] != nullptr; i++) {
        port_free(flash_cache_table[i]);
    }
    port_free(flash_cache_table);
    flash_cache_table = nullptr;
}

void release_ram_cache(void) {
    if (flash_cache_table != nullptr) {
        free_ram_cache();
    }
    current_page_address = -1;
    memset(row_flags, 0, blocks_per_page);
}

// A RAM cache from the port heap; without one, staging uses the scratch
// page, which is erased here for it.
void allocate_ram_cache(void) {
    flash_cache_table = static_cast<uint8_t **>(port_malloc(blocks_per_page * sizeof(uint8_t *), false));
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
    } else {
        memset(flash_cache_table, 0, blocks_per_page * sizeof(uint8_t *));
        for (uint32_t i = 0; i < blocks_per_page; i++) {
            flash_cache_table[i] = static_cast<uint8_t *>(port_malloc(kBlockSize, false));
            if (flash_cache_table[i] == nullptr) {
                printk("Unable to allocate ram cache pages\n");
                free_ram_cache();
                break;
            }
        }
    }
    if (flash_cache_table == nullptr) {
        erase_page(scratch_page_address);
    }
    current_page_address = -1;
    memset(row_flags, 0, blocks_per_page);
}

// Stores one block whose page cannot take it in place; false on failure.
bool write_block(const uint8_t *src, uint32_t block) {
    uint32_t address = block * kBlockSize;
    uint32_t page = address & page_mask;
    uint32_t index = block % blocks_per_page;
    bool current = current_page_address == (int64_t)page;
    bool fast = current && (flash_cache_table != nullptr || !(row_flags[index] & ROW_DIRTY));
    if (!fast) {
        if (block_erased(address)) {
            if (!current || !(row_flags[index] & ROW_STAGED)) {
                return write_flash(address, src);
            }
            if (!flush_keep_cache()) {
                return false;
            }
        } else if (current_page_address >= 0 && !flush_keep_cache()) {
            return false;
        }
        if (flash_cache_table == nullptr) {
            allocate_ram_cache();
        }
        current_page_address = page;
        memset(row_flags, 0, blocks_per_page);
    }
    row_flags[index] = ROW_STAGED | ROW_DIRTY;
    if (flash_cache_table != nullptr) {
        memcpy(flash_cache_table[index], src, kBlockSize);
        return true;
    }
    return write_flash(scratch_page_address + index * kBlockSize, src);
}

bool read_block(uint8_t *dest, uint32_t block) {
    uint32_t address = block * kBlockSize;
    uint32_t index = block % blocks_per_page;
    if (current_page_address == (int64_t)(address & page_mask) && (row_flags[index] & ROW_STAGED)) {
        if (flash_cache_table != nullptr) {
            memcpy(dest, flash_cache_table[index], kBlockSize);
            return true;
        }
        return read_flash(scratch_page_address + index * kBlockSize, dest, kBlockSize);
    }
    return read_flash(address, dest, kBlockSize);
}

} // namespace

void supervisor_flash_init(void) {
    if (filesystem_area != nullptr) {
        return;
    }
    const flash_area *area = nullptr;
    int r = flash_area_open(FLASH_AREA_ID_FILESYSTEM, &area);
    if (r != 0) {
        printk("Unable to open BRASSWICK flash area: %d\n", r);
    }
    if (area == nullptr) {
        printk("no flash found for filesystem\n");
        return;
    }
    const device *dev = flash_area_get_device(area);
    erase_value = flash_get_parameters(dev)->erase_value;
    flash_pages_info info = {};
    flash_get_page_info_by_offs(dev, area->fa_off, &info);
    page_size = info.size < kBlockSize ? kBlockSize : (uint32_t)info.size;
    blocks_per_page = page_size / kBlockSize;
    page_mask = -page_size;
    printk("  erase page size %d\n", (int)page_size);
    printk("  blocks per page %d\n", (int)blocks_per_page);
    size_t pages = area->fa_size / page_size;
    if (pages <= 1) {
        printk("Filesystem area too small (%zu pages)\n", pages);
        return;
    }
    row_flags = static_cast<uint8_t *>(port_malloc(blocks_per_page, false));
    if (row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", (int)blocks_per_page);
        return;
    }
    memset(row_flags, 0, blocks_per_page);
    current_page_address = -1;
    scratch_page_address = filesystem_size = page_size * (uint32_t)(pages - 1);
    filesystem_area = area;
    flash_journal_init(area, scratch_page_address, page_size);
}

uint32_t supervisor_flash_get_block_size(void) {
    return kBlockSize;
}

uint32_t supervisor_flash_get_block_count(void) {
    return filesystem_area != nullptr ? filesystem_size / kBlockSize : 0;
}

// Runs the block step over each block in turn under the mutex; 0, or 1 at
// the first failure with the block named.
template <class Buf, class Step>
uint32_t for_each_block(Buf *buf, uint32_t block, uint32_t num_blocks, Step step, const char *failure) {
    if (filesystem_area == nullptr) {
        return 1;
    }
    mutex_hold hold;
    for (uint32_t i = 0; i < num_blocks; i++, block++) {
        if (block >= supervisor_flash_get_block_count() || !step(buf + i * kBlockSize, block)) {
            printk(failure, (int)block);
            return 1;
        }
    }
    return 0;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    return for_each_block(dest, block, num_blocks, read_block, "error reading block %04d\n");
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    return for_each_block(src, block, num_blocks, write_block, "error writing block %04d\n");
}

bool port_internal_flash_flush(void) {
    if (filesystem_area == nullptr) {
        return true;
    }
    mutex_hold hold;
    return flush_keep_cache();
}

bool supervisor_flash_release_cache(void) {
    if (filesystem_area == nullptr) {
        return true;
    }
    mutex_hold hold;
    if (!flush_keep_cache()) {
        return false;
    }
    release_ram_cache();
    return true;
}
