// Host block devices for the FAT engine: a disk image held in memory, as a
// plain disk or as the board's drive (a synthesized one-entry partition
// table in front of the flash partition's blocks).  Defines the engine's
// disk hooks, so a program links exactly one such set.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/fatfs/ff.h"

// The board's 2 MiB flash: the "filesystem" partition holds the drive; its
// last erase page is the page cache's scratch page and holds no blocks.
#define BK_FLASH_SIZE 0x200000u
#define BK_FLASH_ERASED 0xFF
#define BK_FLASH_PAGE 4096u
#define BK_FS_PART_OFFSET 0x000000u
#define BK_FS_PART_SIZE 0x1fc000u
#define BK_STORAGE_PART_OFFSET 0x1fc000u
#define BK_STORAGE_PART_SIZE 0x2000u
#define BK_NVM_PART_OFFSET 0x1fe000u
#define BK_NVM_PART_SIZE 0x2000u
#define BK_DRIVE_BLOCKS ((BK_FS_PART_SIZE - BK_FLASH_PAGE) / 512u)   // 4056
// The partition a new volume is made in: the drive's blocks less the
// journal's log pages before the scratch page.
#define BK_LOG_PAGES 4u
#define BK_VOLUME_BLOCKS (BK_DRIVE_BLOCKS - BK_LOG_PAGES * BK_FLASH_PAGE / 512u)   // 4024

typedef struct {
    uint8_t *data;          // image bytes (not owned)
    size_t size;            // image length in bytes
    size_t base;            // byte offset of the device's first block in the image
    DWORD blocks;           // blocks the device presents
    bool board_mbr;         // block 0 is a synthesized partition table; block b is image block b - 1
    bool write_protected;   // status reports write protection
    long fail_reads_after;  // reads that succeed before every later one fails; -1: never fail
    long fail_writes_after; // the same for writes
    unsigned long reads, writes, syncs;
    // Called at the start of every read, from inside the engine's call
    // (null: none): a device whose reads run code of their own.
    void (*on_read)(void *ctx);
    void *on_read_ctx;
    // Called for a call that waits for its turn while another thread's call
    // is inside the volume (null: such a call is refused): answers true to
    // look again.  `on_release` is called when a call leaves the volume
    // while others wait.
    bool (*on_wait)(void *ctx);
    void (*on_release)(void *ctx);
    void *on_wait_ctx;
} HostDisk;

// A plain device over `size` bytes of `data`.
void host_disk_init(HostDisk *disk, uint8_t *data, size_t size);
// The board's drive device over a 2 MiB flash image.
void host_disk_init_board(HostDisk *disk, uint8_t *flash);

// Time stamp the hooks hand out: 0 takes the host's clock.
void host_disk_set_fattime(DWORD fattime);
// Packs a time as the FAT date/time word.
DWORD host_disk_pack_time(int year, int month, int day, int hour, int minute, int second);
