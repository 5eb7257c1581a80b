// The journal of the drive's flash: it makes a set of block writes reach
// flash whole or not at all, also when the blocks lie in several erase pages
// and the process is killed in the middle.  The page cache hands it the
// blocks one FAT operation changed (at the operation's sync); the board's
// start and bk-flash, before they read or write an image, call
// flash_journal_init, which finishes a commit that a kill interrupted or
// drops one that never became whole.
//
// Flash it uses beside the drive: the scratch page (the drive partition's
// last page), the record log (the first page of the "storage" partition,
// 16-byte records written into erased bytes) and the set log (the second
// page of "storage": a header block, then the set's blocks).
//
// A page is rewritten so: its new content is put together in the scratch
// page, a page record (magic "BKJ1", the page, the scratch page's checksum)
// says so, the page is erased and copied back, and the record is marked
// done.  A set of blocks in one page is just that.  A set that spans pages
// is first written whole into the set log and announced by a set record
// (magic "BKJS"); then its pages are rewritten one by one and the set
// record is marked done.  Images of builds that knew only page records
// hold no set record and open as before.
#pragma once
#include <cstdint>

#include "platform/drivers/flash.h"

constexpr uint32_t FLASH_JOURNAL_BLOCK_SIZE = 512;
// Most blocks a set that spans several pages may hold (the set log's room).
constexpr uint32_t FLASH_JOURNAL_SET_BLOCKS = 7;

struct flash_journal_block_t {
    uint32_t block;       // block number in the drive's partition
    const uint8_t *data;  // its new content, FLASH_JOURNAL_BLOCK_SIZE bytes
};

enum flash_journal_recovery_t {
    FLASH_JOURNAL_CLEAN,     // nothing was pending
    FLASH_JOURNAL_FINISHED,  // an interrupted rewrite was finished (or a set that never became whole dropped)
    FLASH_JOURNAL_FAILED,    // a pending rewrite could not be finished: flash refused it
};

// Opens the journal over the drive's partition (its page at scratch_address
// is the scratch page) and the "storage" partition, and finishes what a kill
// interrupted.  Without a "storage" partition there is no journal: pages
// are still rewritten through the scratch page, but unprotected.
flash_journal_recovery_t flash_journal_init(const flash_area *drive, uint32_t scratch_address, uint32_t page_size);
// Writes the blocks (distinct block numbers) whole or not at all; a set
// that spans pages and holds more than FLASH_JOURNAL_SET_BLOCKS blocks (or
// any, without the set log) reaches flash page by page.  False
// when flash refused an access; what was announced is finished at the next
// start, and the caller keeps the blocks to commit again.
bool flash_journal_commit(const flash_journal_block_t *blocks, uint32_t count);
// Rewrites the page at page_address from the scratch page, which the caller
// filled with the page's whole new content (the page cache without RAM).
bool flash_journal_rewrite_from_scratch(uint32_t page_address);
