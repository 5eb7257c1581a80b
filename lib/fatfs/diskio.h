// Disk hooks of the FAT engine.  The program that uses the engine defines
// these functions; `drv` is the FATFS record's `drv` field of the volume
// being accessed, so the hooks find their device through it.
#pragma once

#include "lib/fatfs/ff.h"

typedef BYTE DSTATUS;

typedef enum {
    RES_OK = 0,
    RES_ERROR,
    RES_WRPRT,
    RES_NOTRDY,
    RES_PARERR,
    // The call was stopped before it finished (the program was interrupted
    // or asked to end), not refused by the device: what it was to read or
    // write is unknown, but the device is sound.
    RES_INTERRUPTED,
} DRESULT;

// Status bits answered by IOCTL_INIT and IOCTL_STATUS.
#define STA_NOINIT 0x01
#define STA_NODISK 0x02
#define STA_PROTECT 0x04   // the engine refuses to change the volume

// disk_ioctl commands.
#define CTRL_SYNC 0          // write back everything cached
#define GET_SECTOR_COUNT 1   // DWORD: sectors on the device
#define GET_SECTOR_SIZE 2    // WORD: bytes per sector
#define GET_BLOCK_SIZE 3     // DWORD: erase block in sectors
#define CTRL_TRIM 4
#define IOCTL_INIT 5         // DSTATUS: initialise the device
#define IOCTL_STATUS 6       // DSTATUS: current status
// A device whose syncs make what was written since the last one reach it
// whole (a journal) answers GET_COMMIT_ROOM; the engine then writes new
// bytes over a file's data into fresh clusters (linked in at the end of the
// write), and says CTRL_FRESH before a write to a fresh cluster.
#define CTRL_FRESH 7         // LBA_t: the next write, from this sector, is to clusters nothing on the device refers to
#define GET_COMMIT_ROOM 8    // DWORD: sectors one sync takes whole
// DWORD in: sectors the next operation may add to what the device holds
// for its next sync; when they would not fit its room, the device first
// makes what it holds reach it whole (as a sync does), so one operation
// never lands in two of its commits.  Out: 1 when it did, else 0.
#define CTRL_MAKE_ROOM 9

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);

// Called by a call that finds the volume `fs` held by another thread's
// call: waits until something changed (that call left the volume, or the
// caller is to give up) and answers RES_OK to look again, or answers an
// error to refuse the call (FR_NOT_READY).  The hook looks at fs->owner
// itself right before it sleeps, so that a leave it was not woken for is
// not missed.
DRESULT disk_wait_turn(FATFS *fs);
// Called when a call leaves the volume `fs` while others wait for it.
void disk_turn_released(FATFS *fs);
// Called when a thread that is inside no volume starts a call, and when
// that call has ended (also when it was refused): the calls its device's
// code makes meanwhile are inside it.
void disk_outer_call_begins(void);
void disk_outer_call_ended(void);

// Packed FAT date and time for new and changed entries:
// (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2.
DWORD get_fattime(void);
// Volume serial number for f_mkfs.
DWORD make_volid(void);
