// The drive's flash partition as an array of freely rewritable 512-byte
// blocks.  Flash is written only into erased bytes and erased in whole
// pages; a write is staged (in RAM reserved at start) until the flush
// hands the staged set to the journal, which makes it reach flash whole.
// Only a fresh write, to a block nothing on the drive refers to yet, may
// go to flash at once.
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
// The blocks a volume is made on: the partition's less the journal's log
// pages at its end.
uint32_t supervisor_flash_get_volume_block_count(void);
// The blocks one flush makes reach flash whole (the set's room).
uint32_t supervisor_flash_get_commit_room(void);
// Commits the staged set first when `blocks` more would not fit its room:
// 1 when it did, 0 when the set has the room (or is empty), -EIO when the
// commit failed.
int supervisor_flash_make_room(uint32_t blocks);
// 0 on success, 1 on failure (an out-of-range block, a failed flash access).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
// fresh: nothing on the drive refers to these blocks yet (the data of a
// cluster free in the FAT as flash holds it).
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks, bool fresh = false);
// Commits the staged set.  True when flash now holds every block written:
// a failed read, erase or write-back answers false and leaves the set
// staged for the next flush.
bool port_internal_flash_flush(void);
// The flush (the staging RAM stays reserved).
bool supervisor_flash_release_cache(void);
// Ends the board before it changes anything: the flash holds a volume the
// board cannot use (`why`), someone's files that a new drive would replace.
[[noreturn]] void supervisor_flash_refuse_volume(const char *why);
// Whether the flash is gone for good (on the simulated board: its host image
// was changed by another program, which ends the board).
bool supervisor_flash_gone(void);
// After a flash access failed: when the flash is gone, asks for the board's
// end and raises its stop (the caller's error would be no drive's fault).
void supervisor_flash_stop_if_gone(void);
