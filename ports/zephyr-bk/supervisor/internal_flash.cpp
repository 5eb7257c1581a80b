// The drive's flash partition and its page cache.
//
// A block goes straight to flash only where nothing on the drive refers to
// it yet: a write its caller calls fresh (the data of a cluster the FAT on
// flash leaves free) into erased flash bytes.  Every other write is staged
// in the set, whatever bytes it holds, and the flush hands the set to the
// journal, which makes it reach flash whole or not at all
// (flash_journal.h).  The FAT engine syncs at the end of each operation
// that changes the volume, so an operation's directory entries and FAT
// sectors reach flash together: a kill leaves the volume as it was before
// the operation or after it.
//
// A fresh write into flash bytes that are not erased waits in the fresh
// page (one page's blocks); the page is rewritten, its other blocks as
// flash holds them, when a fresh write comes for another page and at each
// flush before the set, so the set never refers to data flash lacks.
//
// What staging needs is reserved here, not taken from a heap: how full the
// heap is changes nothing about what reaches flash whole.  A set may hold a
// page's blocks when they lie in one page, or as many as the journal's set
// log takes; a write that does not fit commits the set first.  The FAT
// engine asks for the room an operation needs before it starts
// (supervisor_flash_make_room), so the set is committed between two
// operations, never in one that fits a set.
//
// A flush that fails (a read, erase or write error) keeps the blocks staged
// and reports the failure, so the data is written at the next flush and the
// caller learns that flash does not hold it yet.
#include "supervisor/internal_flash.h"

#include "supervisor/flash_journal.h"

#include <cerrno>
#include <cstring>

#include "platform/drivers/flash.h"
#include "platform/kernel.h"
#include "shared/runtime/drive_path.h"

namespace {

constexpr uint32_t kBlockSize = FLASH_JOURNAL_BLOCK_SIZE;
// Pages of up to 8 KiB.
constexpr uint32_t kMaxPageBlocks = 16;
// The set's room in RAM: the largest set the journal takes on this board
// (a page's blocks less its header, plus the log pages).
constexpr uint32_t kSetRoom = 48;

const flash_area *filesystem_area;
uint8_t erase_value;
uint32_t page_size;
uint32_t blocks_per_page;
uint32_t scratch_page_address;
uint32_t filesystem_size;
uint32_t volume_blocks;
K_MUTEX_DEFINE(cache_mutex);

// The staged set, in the order its blocks were first staged.
uint32_t staged[kSetRoom];
uint32_t staged_count;
uint8_t staged_data[kSetRoom][kBlockSize];
// The fresh page: fresh blocks of one page whose flash bytes are not erased.
uint32_t fresh_page;
uint32_t fresh_rows;  // bit i: block i of the page is held
uint8_t fresh_data[kMaxPageBlocks][kBlockSize];

struct mutex_hold {
    mutex_hold() { k_mutex_lock(&cache_mutex, K_FOREVER); }
    ~mutex_hold() { k_mutex_unlock(&cache_mutex); }
};

// Whether a failure is worth a message: a flash whose host image went away
// (the driver answers -ENODEV) was named once by the simulator, and every
// operation after it fails the same way.
bool failure_worth_telling(void) {
    uint8_t probe;
    return flash_area_read(filesystem_area, 0, &probe, 1) != -ENODEV;
}

bool read_flash(uint32_t address, void *dest, uint32_t len) {
    int r = flash_area_read(filesystem_area, address, dest, len);
    if (r != 0) {
        if (r == -ENODEV) {
            return false;
        }
        printk("flash read failed: %d\n", r);
        printk("  address %x length %d\n", (unsigned)address, (int)len);
        return false;
    }
    return true;
}

bool write_flash(uint32_t address, const void *src) {
    int r = flash_area_write(filesystem_area, address, src, kBlockSize);
    if (r != 0) {
        if (r == -ENODEV) {
            return false;
        }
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
DRIVE_PATH bool block_erased(uint32_t address) {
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

uint32_t fresh_bit(uint32_t block) {
    return page_of(block) == fresh_page ? fresh_rows & (1u << block % blocks_per_page) : 0;
}

// Whether a boot sector's volume ends before the log pages.
bool volume_leaves_log(const uint8_t *boot) {
    uint32_t total = boot[19] | boot[20] << 8;
    if (total == 0) {
        total = boot[32] | boot[33] << 8 | boot[34] << 16 | (uint32_t)boot[35] << 24;
    }
    return boot[510] == 0x55 && boot[511] == 0xaa && total != 0 && total <= volume_blocks;
}

// The journal may use its log pages while the volume on flash, and the
// one staged, leave them out (an image of an earlier build does not).
DRIVE_PATH bool log_pages_free(void) {
    uint8_t boot[kBlockSize];
    int index = find_staged(0);
    if (index >= 0 && !volume_leaves_log(staged_data[index])) {
        return false;
    }
    return read_flash(0, boot, kBlockSize) && volume_leaves_log(boot);
}

// The blocks a set that spans pages may hold.
uint32_t commit_room(void) {
    uint32_t room = flash_journal_set_room(log_pages_free());
    return room < kSetRoom ? room : kSetRoom;
}

// Whether these blocks join the staged ones without a commit.
DRIVE_PATH bool set_takes(const uint32_t *blocks, uint32_t count) {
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
    return total <= (one_page ? blocks_per_page : commit_room());
}

// The fresh page is rewritten with its held blocks, the others as flash
// holds them.
bool write_fresh_page(void) {
    if (fresh_rows == 0) {
        return true;
    }
    flash_journal_block_t blocks[kMaxPageBlocks];
    uint32_t count = 0;
    for (uint32_t i = 0; i < blocks_per_page; i++) {
        if (fresh_rows & (1u << i)) {
            blocks[count++] = {fresh_page / kBlockSize + i, fresh_data[i]};
        }
    }
    if (!flash_journal_commit(blocks, count, false)) {
        if (failure_worth_telling()) {
            printk("flash rewrite of %d new blocks failed\n", (int)count);
        }
        return false;
    }
    fresh_rows = 0;
    return true;
}

bool commit(void) {
    if (!write_fresh_page()) {
        return false;
    }
    if (staged_count == 0) {
        return true;
    }
    flash_journal_block_t blocks[kSetRoom];
    for (uint32_t i = 0; i < staged_count; i++) {
        blocks[i] = {staged[i], staged_data[i]};
    }
    if (!flash_journal_commit(blocks, staged_count, log_pages_free())) {
        if (failure_worth_telling()) {
            printk("flash commit of %d blocks failed\n", (int)staged_count);
        }
        return false;
    }
    staged_count = 0;
    return true;
}

// A block that nothing on flash refers to yet.
bool write_fresh(const uint8_t *src, uint32_t block) {
    uint32_t row = block % blocks_per_page;
    if (fresh_bit(block) == 0) {
        if (block_erased(block * kBlockSize)) {
            return write_flash(block * kBlockSize, src);
        }
        if (page_of(block) != fresh_page && !write_fresh_page()) {
            return false;
        }
        fresh_page = page_of(block);
        fresh_rows |= 1u << row;
    }
    memcpy(fresh_data[row], src, kBlockSize);
    return true;
}

bool write_block(const uint8_t *src, uint32_t block, bool fresh) {
    int index = find_staged(block);
    if (index < 0 && fresh) {
        return write_fresh(src, block);
    }
    if (index < 0) {
        if (!set_takes(&block, 1) && !commit()) {
            return false;
        }
        // A fresh copy the write replaces is dropped: the set holds the block now.
        if (fresh_bit(block) != 0) {
            fresh_rows &= ~(1u << block % blocks_per_page);
        }
        index = (int)staged_count++;
        staged[index] = block;
    }
    memcpy(staged_data[index], src, kBlockSize);
    return true;
}

bool read_block(uint8_t *dest, uint32_t block) {
    int index = find_staged(block);
    if (index >= 0) {
        memcpy(dest, staged_data[index], kBlockSize);
        return true;
    }
    if (fresh_bit(block) != 0) {
        memcpy(dest, fresh_data[block % blocks_per_page], kBlockSize);
        return true;
    }
    return read_flash(block * kBlockSize, dest, kBlockSize);
}

// The blocks of one write that the set takes join it together (the set is
// committed first when they would not fit), so that a write of several
// blocks, such as both sectors of a FAT entry, is never split between two
// commits.
void make_room(uint32_t block, uint32_t num_blocks) {
    uint32_t blocks[kSetRoom];
    uint32_t count = 0;
    for (uint32_t i = 0; i < num_blocks && block + i < supervisor_flash_get_block_count(); i++) {
        if (count == kSetRoom) {
            return;  // more than any set holds: it is split anyway
        }
        blocks[count++] = block + i;
    }
    if (count > 1 && !set_takes(blocks, count)) {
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
    if (blocks_per_page > kMaxPageBlocks) {
        printk("Flash pages of %d bytes are more than the page cache holds\n", (int)page_size);
        return;
    }
    staged_count = 0;
    fresh_rows = 0;
    scratch_page_address = filesystem_size = page_size * (uint32_t)(pages - 1);
    // Log pages only where the volume keeps most of the partition.
    uint32_t log_pages = pages > 8 * FLASH_JOURNAL_LOG_PAGES ? FLASH_JOURNAL_LOG_PAGES : 0;
    volume_blocks = (filesystem_size - log_pages * page_size) / kBlockSize;
    filesystem_area = area;
    switch (flash_journal_init(area, scratch_page_address, page_size, log_pages)) {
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

uint32_t supervisor_flash_get_volume_block_count(void) {
    return filesystem_area != nullptr ? volume_blocks : 0;
}

uint32_t supervisor_flash_get_commit_room(void) {
    if (filesystem_area == nullptr) {
        return 0;
    }
    mutex_hold hold;
    return commit_room();
}

DRIVE_PATH int supervisor_flash_make_room(uint32_t blocks) {
    if (filesystem_area == nullptr) {
        return 0;
    }
    mutex_hold hold;
    if (staged_count == 0 || staged_count + blocks <= commit_room()) {
        return 0;
    }
    return commit() ? 1 : -EIO;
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
            if (failure_worth_telling()) {
                printk(failure, (int)block);
            }
            return 1;
        }
    }
    return 0;
}

DRIVE_PATH uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    return for_each_block(dest, block, num_blocks, read_block, "error reading block %04d\n");
}

DRIVE_PATH uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks, bool fresh) {
    if (filesystem_area != nullptr && num_blocks > 1 && !fresh) {
        mutex_hold hold;
        make_room(block, num_blocks);
    }
    auto step = [fresh](const uint8_t *data, uint32_t b) { return write_block(data, b, fresh); };
    return for_each_block(src, block, num_blocks, step, "error writing block %04d\n");
}

bool port_internal_flash_flush(void) {
    if (filesystem_area == nullptr) {
        return true;
    }
    mutex_hold hold;
    return commit();
}

void supervisor_flash_refuse_volume(const char *why) {
    flash_image_refused(why);
}

bool supervisor_flash_release_cache(void) {
    return port_internal_flash_flush();
}

bool supervisor_flash_gone(void) {
    return filesystem_area != nullptr && flash_gone();
}
