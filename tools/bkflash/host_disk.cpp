// Host block devices for the FAT engine (see host_disk.h).
#include "tools/bkflash/host_disk.h"

#include <string.h>
#include <time.h>

#include "lib/fatfs/diskio.h"

// Serves the FAT engine's sector calls from a byte buffer that the caller owns. An init call fills
// a HostDisk, the engine hands it back as the drv pointer, and reads and writes copy 512-byte
// blocks once block_offset has turned a block number into a checked byte offset. Running counters
// in the HostDisk decide when injected failures start, and its callbacks decide whether a waiting
// call may look again. The time override below belongs to the whole process, not to one disk.
static DWORD fixed_fattime;

void host_disk_init(HostDisk *disk, uint8_t *data, size_t size) {
    memset(disk, 0, sizeof(*disk));
    disk->data = data;
    disk->size = size;
    // The division drops a trailing partial block: a 1000-byte image presents one block.
    disk->blocks = (DWORD)(size / 512);
    disk->fail_reads_after = -1;
    disk->fail_writes_after = -1;
}

void host_disk_init_board(HostDisk *disk, uint8_t *flash) {
    host_disk_init(disk, flash, BK_FLASH_SIZE);
    disk->base = BK_FS_PART_OFFSET;
    // One more than the stored blocks, for the table at block 0: numbers run 0 to 4056, and block
    // 4056 is image block 4055.
    disk->blocks = BK_DRIVE_BLOCKS + 1;
    disk->board_mbr = true;
}

void host_disk_set_fattime(DWORD fattime) {
    fixed_fattime = fattime;
}

DWORD host_disk_pack_time(int year, int month, int day, int hour, int minute, int second) {
    // Seconds are kept in units of two, so 59 is stored as 29. No field is range-checked;
    // 1980-01-01 00:00:00 packs to 0x00210000.
    return (DWORD)(year - 1980) << 25 | (DWORD)month << 21 | (DWORD)day << 16 | (DWORD)hour << 11 |
           (DWORD)minute << 5 | (DWORD)second / 2;
}

// The partition table the board's block device shows as block 0: one
// partition of type 0x06 from block 1 to the journal's log pages.
static void board_mbr(uint8_t *b) {
    memset(b, 0, 512);
    uint8_t *pte = b + 446;
    memset(pte + 1, 0xFF, 3);
    pte[4] = 0x06;
    memset(pte + 5, 0xFF, 3);
    pte[8] = 1;
    DWORD n = BK_VOLUME_BLOCKS;
    // Stored low byte first: 4024 is 0x0FB8, giving B8 0F 00 00.
    pte[12] = (uint8_t)n;
    pte[13] = (uint8_t)(n >> 8);
    pte[14] = (uint8_t)(n >> 16);
    pte[15] = (uint8_t)(n >> 24);
    b[510] = 0x55;
    b[511] = 0xAA;
}

// Image byte offset of device block `block`, or false when outside the image.
static bool block_offset(const HostDisk *d, LBA_t block, size_t *ofs) {
    if (block >= d->blocks) {
        return false;
    }
    // On a board disk, block 0 must be dealt with before this call, as disk_read and disk_write
    // do, because block - 1 would wrap around.
    size_t pos = d->base + (size_t)(d->board_mbr ? block - 1 : block) * 512;
    if (pos + 512 > d->size) {
        return false;
    }
    *ofs = pos;
    return true;
}

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    HostDisk *d = (HostDisk *)drv;
    if (!d) {
        return RES_PARERR;
    }
    if (d->on_read != nullptr) {
        d->on_read(d->on_read_ctx);
    }
    for (UINT i = 0; i < count; i++, buff += 512) {
        // The limit is compared with the disk's running total, not with this call's count. With a
        // limit of 2, the third block fails, and since the total then stays at 2, so does each
        // later one.
        if (d->fail_reads_after >= 0 && (long)d->reads >= d->fail_reads_after) {
            return RES_ERROR;
        }
        d->reads++;
        LBA_t block = sector + i;
        size_t ofs;
        if (d->board_mbr && block == 0) {
            board_mbr(buff);
        } else if (block_offset(d, block, &ofs)) {
            memcpy(buff, d->data + ofs, 512);
        } else {
            return RES_ERROR;
        }
    }
    return RES_OK;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    HostDisk *d = (HostDisk *)drv;
    if (!d) {
        return RES_PARERR;
    }
    // Tested before the failure check and the counter, so a dropped table write is neither counted
    // nor made to fail.
    if (d->board_mbr && sector == 0) {
        // The board drops a write of its synthesized table alone.
        return count <= 1 ? RES_OK : RES_ERROR;
    }
    for (UINT i = 0; i < count; i++, buff += 512) {
        if (d->fail_writes_after >= 0 && (long)d->writes >= d->fail_writes_after) {
            return RES_ERROR;
        }
        d->writes++;
        size_t ofs;
        if (!block_offset(d, sector + i, &ofs)) {
            // Blocks copied earlier in the same call stay changed in the image.
            return RES_ERROR;
        }
        memcpy(d->data + ofs, buff, 512);
    }
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    HostDisk *d = (HostDisk *)drv;
    if (!d) {
        return RES_PARERR;
    }
    switch (cmd) {
        case CTRL_SYNC:
            d->syncs++;
            return RES_OK;
        case GET_SECTOR_COUNT:
            *(DWORD *)buff = d->blocks;
            return RES_OK;
        case GET_SECTOR_SIZE:
            *(WORD *)buff = 512;
            return RES_OK;
        case GET_BLOCK_SIZE:
            *(DWORD *)buff = 1;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS:
            *(DSTATUS *)buff = d->write_protected ? STA_PROTECT : 0;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

DWORD get_fattime(void) {
    if (fixed_fattime != 0) {
        return fixed_fattime;
    }
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // tm_year counts from 1900, so 80 is 1980, the earliest year the packed form can hold.
    if (tm.tm_year < 80) {
        return host_disk_pack_time(1980, 1, 1, 0, 0, 0);
    }
    return host_disk_pack_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

DWORD make_volid(void) {
    // Follows the time stamp, so a fixed time gives a repeatable volume id.
    return get_fattime() ^ 0x5A5A0000u;
}

DRESULT disk_wait_turn(FATFS *fs) {
    HostDisk *d = (HostDisk *)fs->drv;
    if (!d || d->on_wait == nullptr) {
        return RES_NOTRDY;
    }
    return d->on_wait(d->on_wait_ctx) ? RES_OK : RES_NOTRDY;
}

void disk_turn_released(FATFS *fs) {
    HostDisk *d = (HostDisk *)fs->drv;
    if (d && d->on_release != nullptr) {
        d->on_release(d->on_wait_ctx);
    }
}

// A host disk's failures are its calls' results: nothing is kept between
// calls.
void disk_outer_call_begins(void) {}

void disk_outer_call_ended(void) {}
