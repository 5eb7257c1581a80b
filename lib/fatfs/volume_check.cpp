// The verdicts on boot sectors (volume_check.h).
#include "lib/fatfs/volume_check.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr unsigned kSector = 512;

unsigned word(const uint8_t *b, unsigned at) {
    return b[at] | b[at + 1] << 8;
}

uint32_t dword(const uint8_t *b, unsigned at) {
    return word(b, at) | (uint32_t)word(b, at + 2) << 16;
}

fat_verdict unusable(char *why, size_t len, const char *format, uint64_t a = 0, uint64_t b = 0) {
    if (why != nullptr && len != 0) {
        snprintf(why, len, format, (unsigned long long)a, (unsigned long long)b);
    }
    return FAT_VERDICT_UNUSABLE;
}

// A volume's boot sector by its look, whatever its file system: the
// signature, a jump over the parameters and a sector size a FAT volume may
// have (a partition table's boot code may start with a jump too, but keeps
// no sector size), or the name of a file system that has none there.
bool boot_sector(const uint8_t *b) {
    if (word(b, 510) != 0xAA55 || (b[0] != 0xEB && b[0] != 0xE9 && b[0] != 0xE8)) {
        return false;
    }
    unsigned size = word(b, 11);
    return (size >= 512 && size <= 4096 && (size & (size - 1)) == 0) || memcmp(b + 3, "EXFAT   ", 8) == 0 ||
           memcmp(b + 3, "NTFS    ", 8) == 0;
}

// A boot sector of a volume whose making was cut short (f_mkfs with
// FM_UNFINISHED), also one cut while it was written: its label lies in
// the half a cut write leaves, the signature in the other.
bool unfinished(const uint8_t *b) {
    unsigned ext = word(b, 22) == 0 ? 66 : 38;
    return (b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8) && b[ext] == 0x29 &&
           memcmp(b + ext + 5, FAT_UNFINISHED_LABEL, 11) == 0;
}

// A partition table: the signature and an entry of some kind of partition
// that starts beyond the table.
bool partition_table(const uint8_t *b) {
    if (word(b, 510) != 0xAA55) {
        return false;
    }
    for (unsigned i = 0; i < 4; i++) {
        const uint8_t *pte = b + 446 + i * 16;
        if (pte[4] != 0 && dword(pte, 8) != 0 && dword(pte, 12) != 0) {
            return true;
        }
    }
    return false;
}

// A sector of erased or zeroed bytes only: what flash holds where nothing
// was written, or where a zeroing write was cut.
bool blank(const uint8_t *b) {
    for (unsigned i = 0; i < kSector; i++) {
        if (b[i] != 0x00 && b[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

// What the engine's mount asks of a boot sector before it takes it for
// the volume rather than a partition table.
bool plausible(const uint8_t *b) {
    unsigned spc = b[13];
    return boot_sector(b) && word(b, 11) == kSector && spc != 0 && (spc & (spc - 1)) == 0 && word(b, 14) != 0 &&
           b[16] != 0;
}

} // namespace

fat_verdict fat_boot_sector_verdict(const uint8_t *b, uint64_t room, bool unfinished_is_none, char *why,
                                    size_t why_len) {
    if (!boot_sector(b)) {
        return FAT_VERDICT_NONE;
    }
    if (memcmp(b + 3, "EXFAT   ", 8) == 0 || memcmp(b + 3, "NTFS    ", 8) == 0) {
        return unusable(why, why_len, b[3] == 'E' ? "exFAT, not FAT12, FAT16 or FAT32" : "NTFS, not FAT12, FAT16 or FAT32");
    }
    unsigned size = word(b, 11);
    if (size != kSector) {
        return unusable(why, why_len, "sectors of %llu bytes; the board reads sectors of 512", size);
    }
    uint32_t fsize = word(b, 22);
    bool fat32_layout = fsize == 0;
    if (fat32_layout) {
        fsize = dword(b, 36);
    }
    unsigned ext = fat32_layout ? 66 : 38;
    if (unfinished_is_none && b[ext] == 0x29 && memcmp(b + ext + 5, FAT_UNFINISHED_LABEL, 11) == 0) {
        return FAT_VERDICT_NONE;
    }
    const char *damaged = "a damaged boot sector";
    unsigned spc = b[13];
    uint32_t rsvd = word(b, 14);
    uint32_t n_fats = b[16];
    uint32_t n_rootdir = word(b, 17);
    uint32_t tot = word(b, 19);
    if (tot == 0) {
        tot = dword(b, 32);
    }
    if (spc == 0 || (spc & (spc - 1)) != 0 || rsvd == 0 || n_fats == 0 || fsize == 0 || tot == 0) {
        return unusable(why, why_len, damaged);
    }
    if (n_fats > 2) {
        return unusable(why, why_len, "%llu FATs; the board reads volumes of one or two", n_fats);
    }
    uint64_t sysect = rsvd + (uint64_t)n_fats * fsize + ((uint64_t)n_rootdir * 32 + kSector - 1) / kSector;
    if (sysect >= tot) {
        return unusable(why, why_len, damaged);
    }
    uint32_t n_clst = (uint32_t)((tot - sysect) / spc);
    bool fat32 = n_clst >= 65525;
    if (n_clst == 0 || n_clst > 0x0FFFFFF5) {
        return unusable(why, why_len, damaged);
    }
    if (fat32_layout && !fat32) {
        return unusable(why, why_len, "FAT32 with %llu clusters; the board reads FAT32 from 65525 clusters on",
                        n_clst);
    }
    if (!fat32_layout && fat32) {
        return unusable(why, why_len, "FAT12/16 with %llu clusters; FAT12/16 holds fewer than 65525", n_clst);
    }
    uint64_t n_fatent = (uint64_t)n_clst + 2;
    uint64_t fat_bytes = n_clst < 4085 ? (n_fatent * 3 + 1) / 2 : !fat32 ? n_fatent * 2 : n_fatent * 4;
    if ((uint64_t)fsize * kSector < fat_bytes) {
        return unusable(why, why_len, damaged);
    }
    if (fat32) {
        uint32_t root = dword(b, 44);
        if (n_rootdir != 0 || word(b, 42) != 0 || root < 2 || root >= n_fatent) {
            return unusable(why, why_len, damaged);
        }
    } else if (n_rootdir == 0) {
        return unusable(why, why_len, damaged);
    }
    // Its last sectors would lie beyond the device (on the board's flash,
    // under the journal's scratch page and the other partitions).
    if (room != 0 && tot > room) {
        return unusable(why, why_len, "%llu sectors, more than the %llu of its device", tot, room);
    }
    return FAT_VERDICT_USABLE;
}

fat_verdict fat_device_verdict(bool (*read)(void *ctx, uint64_t sector, uint8_t *buf), void *ctx, unsigned part,
                               uint64_t sectors, char *why, size_t why_len) {
    uint8_t s0[kSector];
    if (part > 4 || !read(ctx, 0, s0)) {
        return FAT_VERDICT_NONE;
    }
    // A volume from the first sector on: the engine's mount takes it when
    // it passes; one of another kind is the device's volume all the same.
    if (part == 0 && boot_sector(s0)) {
        return fat_boot_sector_verdict(s0, sectors, true, why, why_len);
    }
    if (word(s0, 510) != 0xAA55) {
        return FAT_VERDICT_NONE;
    }
    fat_verdict found = FAT_VERDICT_NONE;
    for (unsigned i = part ? part - 1 : 0; i <= (part ? part - 1 : 3u); i++) {
        const uint8_t *pte = s0 + 446 + i * 16;
        uint32_t start = dword(pte, 8);
        uint8_t bs[kSector];
        if (pte[4] == 0 || start == 0 || (sectors != 0 && start >= sectors) || !read(ctx, start, bs)) {
            continue;
        }
        // The mount takes the first partition whose boot sector passes;
        // the first volume of another kind is told when none does.
        if (plausible(bs)) {
            return fat_boot_sector_verdict(bs, sectors != 0 ? sectors - start : 0, true, why, why_len);
        }
        if (found == FAT_VERDICT_NONE) {
            found = fat_boot_sector_verdict(bs, sectors != 0 ? sectors - start : 0, true, why, why_len);
        }
    }
    return found;
}

fat_verdict fat_blank_verdict(bool (*read)(void *ctx, uint64_t sector, uint8_t *buf), void *ctx, unsigned part,
                              uint64_t sectors, char *why, size_t why_len,
                              uint64_t (*skip)(void *ctx, uint64_t sector)) {
    uint8_t b[kSector];
    if (part > 4 || !read(ctx, 0, b)) {
        return FAT_VERDICT_NONE;
    }
    uint64_t first = 0;
    uint64_t end = sectors;
    if (part != 0) {
        const uint8_t *pte = b + 446 + (part - 1) * 16;
        if (word(b, 510) != 0xAA55 || pte[4] == 0) {
            return FAT_VERDICT_NONE;
        }
        first = dword(pte, 8);
        end = first + dword(pte, 12);
        if (sectors != 0 && end > sectors) {
            end = sectors;
        }
        if (!read(ctx, first, b)) {
            return FAT_VERDICT_NONE;
        }
    }
    if (unfinished(b)) {
        return FAT_VERDICT_NONE;
    }
    for (uint64_t s = first; s < end; s++) {
        if (s != first && skip != nullptr && (s = skip(ctx, s)) >= end) {
            break;
        }
        if (s != first && !read(ctx, s, b)) {
            return FAT_VERDICT_NONE;
        }
        if (blank(b)) {
            continue;
        }
        if (s == first && partition_table(b)) {
            return unusable(why, why_len, "a partition table in its first sector, where a volume's boot sector belongs");
        }
        return unusable(why, why_len, "no boot sector in its first sector, yet data in sector %llu", s - first);
    }
    return FAT_VERDICT_NONE;
}
