// A RAM model of the board's flash behind the flash-map interface, with the
// same rules as the simulator (writes only into erased bytes, whole-page
// erases) and failure injection, plus the few kernel services the drive
// calls.  Unit tests of the page cache and the drive link it in place of the
// platform.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct flash_fake_t {
    std::vector<uint8_t> mem;  // the whole flash
    size_t partition_size;     // the "filesystem" partition at offset 0
    size_t page_size;
    // Operations fail (answer -EIO) while these are set: every write whose
    // range includes fail_write_at (or every write with fail_all_writes),
    // every erase with fail_erases, every read with fail_all_reads.
    int64_t fail_write_at = -1;
    bool fail_all_writes = false;
    bool fail_erases = false;
    bool fail_all_reads = false;
    size_t writes = 0;
    std::vector<size_t> page_erases;  // erases of each page of the flash
};

extern flash_fake_t flash_fake;
// A fresh, erased flash with the board's layout (or another partition size;
// the "storage" partition follows the "filesystem" one).
void flash_fake_reset(size_t partition_size = 0x1fc000, size_t page_size = 4096);
// Tick requests the drive made (enable minus disable).
extern int flash_fake_tick_requests;
