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
// 16-byte records written into erased bytes) and the set log: the second
// page of "storage" (a header block, then the set's first blocks), followed
// by the log pages, the pages of the drive partition just before the
// scratch page, for the blocks of a larger set.  A volume made by this
// build leaves the log pages out; one of an earlier build covers them, and
// then a set uses the storage page alone.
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
// Most blocks a set may hold however many log pages there are: the block
// numbers the set log's header block has room for.
constexpr uint32_t FLASH_JOURNAL_MAX_SET_BLOCKS = 126;
// The log pages of the board's drive partition.
constexpr uint32_t FLASH_JOURNAL_LOG_PAGES = 4;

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
// is the scratch page, the log_pages pages before it are the log pages) and
// the "storage" partition, and finishes what a kill interrupted.  Without a
// "storage" partition there is no journal: pages are still rewritten
// through the scratch page, but unprotected.
flash_journal_recovery_t flash_journal_init(const flash_area *drive, uint32_t scratch_address, uint32_t page_size,
                                            uint32_t log_pages);
// The blocks a set that spans pages may hold: the storage page's, plus
// those of the log pages when with_log_pages (the volume leaves them out).
uint32_t flash_journal_set_room(bool with_log_pages);
// Writes the blocks (distinct block numbers) whole or not at all.  A set
// that spans pages and holds more than flash_journal_set_room blocks (or
// any, without the set log) reaches flash page by page.  False when flash
// refused an access; what was announced is finished at the next start, and
// the caller keeps the blocks to commit again.
bool flash_journal_commit(const flash_journal_block_t *blocks, uint32_t count, bool with_log_pages);
