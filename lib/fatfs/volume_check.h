// What a device holds, judged from its boot sectors alone: no volume, a FAT
// volume the engine mounts, or a volume it cannot mount, with the reason.
// The engine's mount takes its verdict on a boot sector from here, and so do
// the board's start and bk-flash before they would make a drive where none
// is: a volume someone made (another sector size, exFAT, a volume larger
// than its device) is never taken for no volume and formatted.  Free of the
// engine's disk hooks, so the card's host side can judge an image file.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum fat_verdict {
    FAT_VERDICT_NONE,      // no boot sector (blank, erased), or a volume whose making was cut short
    FAT_VERDICT_USABLE,    // a FAT12/16/32 volume of a geometry the engine mounts
    FAT_VERDICT_UNUSABLE,  // a volume the engine cannot mount; `why` tells what it is
};

// The label field of a volume the engine made unfinished (f_mkfs with
// FM_UNFINISHED): only the record that made it mounts it.
#define FAT_UNFINISHED_LABEL "\x7fUNFINISHED"

// The verdict on the boot sector `b` (its first 512 bytes) of a volume with
// `room` sectors of the device from its first on (0: unknown).  `why`
// (null: not wanted) takes the reason of an unusable volume.  A volume
// marked unfinished counts as none when `unfinished_is_none`.
fat_verdict fat_boot_sector_verdict(const uint8_t *b, uint64_t room, bool unfinished_is_none, char *why,
                                    size_t why_len);

// The verdict on a whole device of `sectors` 512-byte sectors, read by
// `read` (false: a read failed, which counts as no volume there), as the
// engine's mount looks for its volume: partition `part` (1-4) of the table
// in sector 0, or with 0 a volume in sector 0 or the first partition whose
// boot sector passes.
fat_verdict fat_device_verdict(bool (*read)(void *ctx, uint64_t sector, uint8_t *buf), void *ctx, unsigned part,
                               uint64_t sectors, char *why, size_t why_len);

// Where fat_device_verdict finds no volume: whether its place (partition
// `part`, or with 0 the whole device) holds nothing anyone put there, so a
// new volume may be made over it.  Every byte erased (0xFF) or zero, or a
// volume whose making was cut short, is none; a sector holding anything
// else (a partition table where a volume belongs, a volume whose boot
// sector was damaged, a file's bytes) makes the place a volume the engine
// cannot mount, the reason in `why`.  Reads every sector of a blank place,
// but those `skip` (when given) passes over: it answers the first sector
// from `sector` on that may hold anything (a hole in a sparse file holds
// zeros), or `sectors` for none.
fat_verdict fat_blank_verdict(bool (*read)(void *ctx, uint64_t sector, uint8_t *buf), void *ctx, unsigned part,
                              uint64_t sectors, char *why, size_t why_len,
                              uint64_t (*skip)(void *ctx, uint64_t sector) = nullptr);
