// The rewrite journal of the drive's flash: a page rewrite (erase, then
// write back) is announced by a record in the "storage" partition once the
// page's new content stands complete in the scratch page, and marked done
// afterwards.  A start that finds the last record pending (the process died
// between the erase and the end of the write-back) copies the scratch page
// over the page again, so no kill leaves a page half written.
#pragma once
#include <cstdint>

#include "platform/drivers/flash.h"

// Opens the journal and finishes an interrupted rewrite of the area's page
// from its scratch page.  Without the storage partition there is no journal
// and rewrites are unprotected.
void flash_journal_init(const flash_area *area, uint32_t scratch_address, uint32_t page_size);
// Before the erase of the page at page_address: records that the scratch
// page holds its new content.  False when the record could not be written.
bool flash_journal_begin(uint32_t page_address);
// After the page was written back whole.
void flash_journal_end(void);
