// The drive's flash partition and its page cache.
//
// Writes into erased blocks go straight to flash.  A write into a block
// that holds data is staged, and the flush hands every staged block to the
// journal as one set, which reaches flash whole or not at all
// (flash_journal.h).  The FAT engine syncs at the end of each operation
// that changes the volume, so an operation's directory entries, FAT
// sectors and rewritten data reach flash together: a kill leaves the
// volume as it was before the operation or after it.
//
// The staged blocks wait in RAM (a buffer from the port heap).  They may be
// a whole page's blocks when they lie in one page, FLASH_JOURNAL_SET_BLOCKS
// when they lie in several; a write that does not fit commits the set first,
// so one operation that rewrites more reaches flash in parts, in the order
// the FAT engine wrote them (which keeps each part whole: a file's new
// clusters join its chain only at its sync, with its new size).  Without
// RAM for the buffer the blocks of one
// page are staged in the scratch page, and a write into another page
// commits that page first.
//
// A flush that fails (a read, erase or write error) keeps the blocks staged
// and reports the failure, so the data is written at the next flush and the
// caller learns that flash does not hold it yet.
#include "supervisor/internal_flash.h"

#include "supervisor/flash_journal.h"

#include <cstring>

#include "platform/drivers/flash.h"
#include "platform/kernel.h"

// The port heap (the port's allocator).
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);

namespace {

constexpr uint32_t kBlockSize = FLASH_JOURNAL_BLOCK_SIZE;
// A set never holds more blocks than a page has: pages of up to 32 KiB.
constexpr uint32_t kMaxStaged = 64;

const flash_area *filesystem_area;
uint8_t erase_value;
uint32_t page_size;
uint32_t blocks_per_page;
uint32_t scratch_page_address;
uint32_t filesystem_size;
K_MUTEX_DEFINE(cache_mutex);

// The staged blocks, in the order they were first staged.
uint32_t staged[kMaxStaged];
uint32_t staged_count;
// RAM for blocks_per_page staged blocks; null while staging in the scratch page.
uint8_t *ram_cache;
// Scratch staging: which blocks of the page the scratch page already holds.
uint64_t scratch_rows;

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

uint32_t page_of(uint32_t block) {
    return block / blocks_per_page * page_size;
}

int find_staged(uint32_t block) {
    for (uint32_t i = 0; i < staged_count; i++) {
        if (staged[i] == block) {
            return (int)i;
        }
    }
    return -1;
}

// Whether these blocks join the staged ones without a commit.
bool set_takes(const uint32_t *blocks, uint32_t count) {
    uint32_t page = page_of(staged_count > 0 ? staged[0] : blocks[0]);
    bool one_page = true;
    for (uint32_t i = 0; i < staged_count; i++) {
        one_page = one_page && page_of(staged[i]) == page;
    }
    uint32_t total = staged_count;
    for (uint32_t i = 0; i < count; i++) {
        one_page = one_page && page_of(blocks[i]) == page;
        total += find_staged(blocks[i]) < 0;
    }
    if (ram_cache == nullptr) {
        return one_page;
    }
    uint32_t set_room = FLASH_JOURNAL_SET_BLOCKS < blocks_per_page ? FLASH_JOURNAL_SET_BLOCKS : blocks_per_page;
    return total <= (one_page ? blocks_per_page : set_room);
}

// Scratch staging: the page's blocks that were not written join the
// staged ones in the scratch page, and the page is rewritten from it.
bool commit_scratch(void) {
    uint32_t page = page_of(staged[0]);
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        uint8_t buf[kBlockSize];
        if (scratch_rows & (1ull << i)) {
            continue;
        }
        if (!read_flash(page + i * kBlockSize, buf, kBlockSize) ||
            (!all_erased(buf, kBlockSize) && !write_flash(scratch_page_address + i * kBlockSize, buf))) {
            return false;
        }
        scratch_rows |= 1ull << i;
    }
    return flash_journal_rewrite_from_scratch(page);
}

bool commit(void) {
    if (staged_count == 0) {
        return true;
    }
    bool ok;
    if (ram_cache != nullptr) {
        flash_journal_block_t blocks[kMaxStaged];
        for (uint32_t i = 0; i < staged_count; i++) {
            blocks[i] = {staged[i], ram_cache + i * kBlockSize};
        }
        ok = flash_journal_commit(blocks, staged_count);
    } else {
        ok = commit_scratch();
    }
    if (ok) {
        staged_count = 0;
    } else {
        printk("flash commit of %d blocks failed\n", (int)staged_count);
    }
    return ok;
}

// Before the first block of a set: the RAM buffer, or else the scratch
// page, erased for staging.
bool start_set(void) {
    if (ram_cache == nullptr) {
        ram_cache = static_cast<uint8_t *>(port_malloc(blocks_per_page * kBlockSize, false));
        if (ram_cache == nullptr) {
            printk("Unable to allocate the flash page cache; staging in the scratch page\n");
        }
    }
    scratch_rows = 0;
    return ram_cache != nullptr || flash_area_erase(filesystem_area, scratch_page_address, page_size) == 0;
}

// Stores one block whose flash bytes are not erased; false on failure.
bool stage_block(const uint8_t *src, uint32_t block) {
    int index = find_staged(block);
    // The scratch page takes each block once: a second write commits first.
    if (index >= 0 && ram_cache == nullptr) {
        if (!commit()) {
            return false;
        }
        index = -1;
    }
    if (index < 0) {
        if (!set_takes(&block, 1) && !commit()) {
            return false;
        }
        if (staged_count == 0 && !start_set()) {
            return false;
        }
        index = (int)staged_count++;
        staged[index] = block;
    }
    if (ram_cache != nullptr) {
        memcpy(ram_cache + index * kBlockSize, src, kBlockSize);
        return true;
    }
    uint32_t row = block % blocks_per_page;
    scratch_rows |= 1ull << row;
    return write_flash(scratch_page_address + row * kBlockSize, src);
}

bool write_block(const uint8_t *src, uint32_t block) {
    uint32_t address = block * kBlockSize;
    if (find_staged(block) < 0 && block_erased(address)) {
        return write_flash(address, src);
    }
    return stage_block(src, block);
}

bool read_block(uint8_t *dest, uint32_t block) {
    int index = find_staged(block);
    if (index < 0) {
        return read_flash(block * kBlockSize, dest, kBlockSize);
    }
    if (ram_cache != nullptr) {
        memcpy(dest, ram_cache + index * kBlockSize, kBlockSize);
        return true;
    }
    return read_flash(scratch_page_address + block % blocks_per_page * kBlockSize, dest, kBlockSize);
}

// The blocks of one write that need staging join the set together (the
// set is committed first when they would not fit), so that a write of
// several blocks, such as both sectors of a FAT entry, is never split
// between two commits.
void make_room(uint32_t block, uint32_t num_blocks) {
    uint32_t rewritten[kMaxStaged];
    uint32_t count = 0;
    for (uint32_t i = 0; i < num_blocks && block + i < supervisor_flash_get_block_count(); i++) {
        if (find_staged(block + i) < 0 && !block_erased((block + i) * kBlockSize)) {
            if (count == kMaxStaged) {
                return;  // more than any set holds: it is split anyway
            }
            rewritten[count++] = block + i;
        }
    }
    if (count > 1 && !set_takes(rewritten, count)) {
        commit();
    }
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
    printk("  erase page size %d\n", (int)page_size);
    printk("  blocks per page %d\n", (int)blocks_per_page);
    size_t pages = area->fa_size / page_size;
    if (pages <= 1) {
        printk("Filesystem area too small (%zu pages)\n", pages);
        return;
    }
    if (blocks_per_page > kMaxStaged) {
        printk("Flash pages of %d bytes are more than the page cache holds\n", (int)page_size);
        return;
    }
    staged_count = 0;
    scratch_page_address = filesystem_size = page_size * (uint32_t)(pages - 1);
    filesystem_area = area;
    switch (flash_journal_init(area, scratch_page_address, page_size)) {
        case FLASH_JOURNAL_FINISHED:
            printk("Finished an interrupted rewrite of the drive's flash\n");
            break;
        case FLASH_JOURNAL_FAILED:
            printk("An interrupted rewrite of the drive's flash could not be finished\n");
            break;
        case FLASH_JOURNAL_CLEAN:
            break;
    }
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
    if (filesystem_area != nullptr && num_blocks > 1) {
        mutex_hold hold;
        make_room(block, num_blocks);
    }
    return for_each_block(src, block, num_blocks, write_block, "error writing block %04d\n");
}

bool port_internal_flash_flush(void) {
    if (filesystem_area == nullptr) {
        return true;
    }
    mutex_hold hold;
    return commit();
}

bool supervisor_flash_release_cache(void) {
    if (filesystem_area == nullptr) {
        return true;
    }
    mutex_hold hold;
    if (!commit()) {
        return false;
    }
    port_free(ram_cache);
    ram_cache = nullptr;
    return true;
}
