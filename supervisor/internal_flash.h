// The drive's flash partition as an array of freely rewritable 512-byte
// blocks.  Flash is written only into erased bytes and erased in whole
// pages; a write that needs an erase stages its page (in a RAM page cache
// from the port heap, or in the partition's last page when the heap has no
// room) until the flush erases and rewrites the page once.
//
// Block numbers are those of the partition; every entry point takes the
// cache's mutex.
#pragma once
#include <cstdint>

// Opens and measures the "filesystem" partition; does nothing once open.
void supervisor_flash_init(void);
uint32_t supervisor_flash_get_block_size(void);
// Blocks of the partition (every page but the scratch page), 0 without a
// usable partition.
uint32_t supervisor_flash_get_block_count(void);
// 0 on success, 1 on failure (an out-of-range block, a failed flash access).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks);
// Writes the staged page back, keeping the RAM cache.  True when flash now
// holds every block written: a failed read, erase or write-back answers
// false and leaves the page staged for the next flush.
bool port_internal_flash_flush(void);
// The flush, then the RAM cache goes back to the port heap (only when the
// flush succeeded: staged data is never dropped).
bool supervisor_flash_release_cache(void);
