// Formatting: lays out a new FAT volume on a whole device, on a new
// partition covering the device, or inside an existing partition.
//
// Format choices (free-space and disk-info figures follow from them):
//  - one FAT (the engine keeps every FAT of a mounted volume in step, but
//    a second copy only costs space and flash wear on small devices);
//  - FAT12/16: 1 reserved sector and 512 root entries (32 sectors); 64 root
//    entries (4 sectors) on volumes under 1 MiB;
//  - FAT32: 32 reserved sectors, FSInfo in sector 1, backup boot sector in
//    sector 6 and backup FSInfo in sector 7, root directory in cluster 2;
//  - no alignment padding: the data area follows the root directory;
//  - default cluster size by volume size, FAT12/16: under 16 MiB 512 bytes,
//    under 128 MiB 2 KiB, under 256 MiB 4 KiB, under 512 MiB 8 KiB, under
//    1 GiB 16 KiB, else 32 KiB (volumes too large for that need FAT32);
//    FAT32: under 260 MiB 512 bytes, under 8 GiB 4 KiB, under 16 GiB 8 KiB,
//    under 32 GiB 16 KiB, else 32 KiB;
//  - the kind follows from the cluster count (FAT12 below 4085 clusters,
//    FAT16 below 65525, FAT32 above); when both are allowed, FAT32 is
//    chosen for volumes of 512 MiB and more;
//  - media byte 0xF8, 63 sectors per track, 255 heads, label "NO NAME",
//    serial number from make_volid();
//  - a partition table made for a whole device (partition 0 without
//    FM_SFD) starts its one partition at sector 63, or at sector 2048 on
//    devices of 64 MiB and more.
// The board's drive (4024 sectors in partition 1 behind a one-sector
// partition table) therefore becomes FAT12 with 512-byte clusters, one FAT
// of 12 sectors, 512 root entries and 3979 clusters (2037248 bytes).
// Every write of a format is fresh (diskio.h CTRL_FRESH): nothing of the
// volume it replaces is kept, however the format ends.
#include "lib/fatfs/ff_internal.h"

typedef struct {
    BYTE type;
    DWORD csize;      // sectors per cluster
    DWORD rsvd;       // reserved sectors
    DWORD n_fats;
    DWORD n_root;     // root entries (FAT12/16)
    DWORD root_sects;
    DWORD fsize;      // sectors per FAT
    DWORD n_clst;
} Layout;

typedef struct {
    DWORD below;      // volume sectors
    DWORD csize;
} ClusterStep;

static const ClusterStep fat16_clusters[] = {
    {32768, 1}, {262144, 4}, {524288, 8}, {1048576, 16}, {2097152, 32}, {0xFFFFFFFF, 64},
};
static const ClusterStep fat32_clusters[] = {
    {532480, 1}, {16777216, 8}, {33554432, 16}, {67108864, 32}, {0xFFFFFFFF, 64},
};

static DWORD default_csize(const ClusterStep *steps, DWORD sz) {
    while (sz >= steps->below) {
        steps++;
    }
    return steps->csize;
}

static QWORD fat_bytes(BYTE type, DWORD n_fatent) {
    switch (type) {
        case FS_FAT12:
            return ((QWORD)n_fatent * 3 + 1) / 2;
        case FS_FAT16:
            return (QWORD)n_fatent * 2;
        default:
            return (QWORD)n_fatent * 4;
    }
}

// Sizes the FAT for the clusters that remain beside it; 0 clusters when
// nothing fits.
static void size_fat(Layout *l, BYTE type, DWORD sz) {
    DWORD fixed = l->rsvd + l->root_sects;
    DWORD fsize = 1;
    DWORD n = 0;
    for (;;) {
        QWORD sys = fixed + (QWORD)l->n_fats * fsize;
        if (sys >= sz) {
            n = 0;
            break;
        }
        n = (DWORD)((sz - sys) / l->csize);
        DWORD need = (DWORD)((fat_bytes(type, n + 2) + SS - 1) / SS);
        if (need <= fsize) {
            break;
        }
        fsize = need;
    }
    l->type = type;
    l->fsize = fsize;
    l->n_clst = n;
}

static bool plan_fat32(Layout *l, DWORD sz, DWORD au_sects) {
    l->rsvd = 32;
    l->n_fats = 1;
    l->n_root = 0;
    l->root_sects = 0;
    l->csize = au_sects ? au_sects : default_csize(fat32_clusters, sz);
    for (;;) {
        size_fat(l, FS_FAT32, sz);
        if (l->n_clst < 65525) {
            if (au_sects || l->csize == 1) {
                return false;
            }
            l->csize /= 2;
        } else if (l->n_clst > 0x0FFFFFF5) {
            if (au_sects || l->csize == 128) {
                return false;
            }
            l->csize *= 2;
        } else {
            return true;
        }
    }
}

static bool plan_fat16(Layout *l, DWORD sz, DWORD au_sects) {
    l->rsvd = 1;
    l->n_fats = 1;
    l->n_root = sz >= 2048 ? 512 : 64;
    l->root_sects = l->n_root * SZDIRE / SS;
    l->csize = au_sects ? au_sects : default_csize(fat16_clusters, sz);
    for (;;) {
        size_fat(l, FS_FAT16, sz);
        if (l->n_clst <= 65524) {
            break;
        }
        if (au_sects || l->csize == 64) {
            return false;
        }
        l->csize *= 2;
    }
    if (l->n_clst < 4085) {
        size_fat(l, FS_FAT12, sz);
        // Between the two sizes a FAT12 layout can leave 4085 clusters or
        // more, which would read back as FAT16: grow the FAT to fall below.
        while (l->n_clst >= 4085) {
            l->fsize++;
            l->n_clst = (sz - l->rsvd - l->root_sects - l->n_fats * l->fsize) / l->csize;
        }
    }
    return l->n_clst >= 1;
}

static FRESULT write_zeros(FATFS *fs, BYTE *buf, UINT n_buf, LBA_t sect, DWORD count) {
    memset(buf, 0, (size_t)n_buf * SS);
    while (count > 0) {
        UINT n = count < n_buf ? count : n_buf;
        FRESULT res = fat_disk_write_fresh(fs, buf, sect, n);
        if (res != FR_OK) {
            return res;
        }
        sect += n;
        count -= n;
    }
    return FR_OK;
}

static void build_boot_sector(BYTE *b, const Layout *l, LBA_t b_vol, DWORD sz, bool unfinished) {
    bool fat32 = l->type == FS_FAT32;
    memset(b, 0, SS);
    b[0] = 0xEB;
    b[1] = fat32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    memcpy(b + BS_OEMName, "MSWIN4.1", 8);
    st_word(b + BPB_BytsPerSec, SS);
    b[BPB_SecPerClus] = (BYTE)l->csize;
    st_word(b + BPB_RsvdSecCnt, (WORD)l->rsvd);
    b[BPB_NumFATs] = (BYTE)l->n_fats;
    st_word(b + BPB_RootEntCnt, (WORD)l->n_root);
    if (!fat32 && sz < 0x10000) {
        st_word(b + BPB_TotSec16, (WORD)sz);
    } else {
        st_dword(b + BPB_TotSec32, sz);
    }
    b[BPB_Media] = 0xF8;
    st_word(b + BPB_SecPerTrk, 63);
    st_word(b + BPB_NumHeads, 255);
    st_dword(b + BPB_HiddSec, b_vol);
    UINT ext;
    if (fat32) {
        st_dword(b + BPB_FATSz32, l->fsize);
        st_dword(b + BPB_RootClus32, 2);
        st_word(b + BPB_FSInfo32, 1);
        st_word(b + BPB_BkBootSec32, 6);
        ext = BS_DrvNum32;
    } else {
        st_word(b + BPB_FATSz16, (WORD)l->fsize);
        ext = BS_DrvNum;
    }
    b[ext] = 0x80;
    b[ext + 2] = 0x29;
    st_dword(b + ext + 3, make_volid());
    memcpy(b + ext + 7, unfinished ? UNFINISHED_LABEL : "NO NAME    ", 11);
    memcpy(b + ext + 18, l->type == FS_FAT12 ? "FAT12   " : l->type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    // Boot code for a machine that tries to start from the volume: halt.
    UINT code = fat32 ? 0x5A : 0x3E;
    b[code] = 0xF4;
    b[code + 1] = 0xEB;
    b[code + 2] = 0xFD;
    st_word(b + BS_55AA, 0xAA55);
}

static void chs(BYTE *p, LBA_t lba) {
    DWORD cyl = lba / (255 * 63);
    DWORD head = lba / 63 % 255;
    DWORD sec = lba % 63 + 1;
    if (cyl > 1023) {
        cyl = 1023;
        head = 254;
        sec = 63;
    }
    p[0] = (BYTE)head;
    p[1] = (BYTE)(sec | ((cyl >> 2) & 0xC0));
    p[2] = (BYTE)cyl;
}

static void build_mbr(BYTE *b, const Layout *l, LBA_t b_vol, DWORD sz) {
    memset(b, 0, SS);
    BYTE *pte = b + MBR_Table;
    chs(pte + 1, b_vol);
    pte[PTE_System] = l->type == FS_FAT12 ? 0x01 : l->type == FS_FAT16 ? (sz < 0x10000 ? 0x04 : 0x06) : 0x0C;
    chs(pte + 5, b_vol + sz - 1);
    st_dword(pte + PTE_StLba, b_vol);
    st_dword(pte + PTE_SizLba, sz);
    st_word(b + BS_55AA, 0xAA55);
}

FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
    ENTER_VOLUME(fs);
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    if (!work || len < SS) {
        return FR_NOT_ENOUGH_CORE;
    }
    BYTE fmt = opt & (FM_FAT | FM_FAT32);
    if (fmt == 0 || (au != 0 && (au < SS || au > 0x10000 || (au & (au - 1)) != 0))) {
        return FR_INVALID_PARAMETER;
    }
    if (fs->part > 4) {
        return FR_INVALID_DRIVE;
    }
    DSTATUS stat = STA_NOINIT;
    if (fat_hook_ioctl(fs, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (stat & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    BYTE *buf = (BYTE *)work;
    UINT n_buf = len / SS;
    DWORD n_disk = 0;
    bool have_count = fat_hook_ioctl(fs, GET_SECTOR_COUNT, &n_disk) == RES_OK && n_disk > 0;
    LBA_t b_vol;
    DWORD sz;
    bool new_mbr = false;
    FRESULT res;
    if (fs->part != 0) {
        res = fat_disk_read(fs, buf, 0, 1);
        if (res != FR_OK) {
            return res;
        }
        const BYTE *pte = buf + MBR_Table + (fs->part - 1) * SZ_PTE;
        if (ld_word(buf + BS_55AA) != 0xAA55 || pte[PTE_System] == 0) {
            return FR_MKFS_ABORTED;
        }
        b_vol = ld_dword(pte + PTE_StLba);
        sz = ld_dword(pte + PTE_SizLba);
        if (b_vol == 0) {
            return FR_MKFS_ABORTED;   // the volume would overwrite the table
        }
        if (have_count) {
            if (b_vol >= n_disk) {
                return FR_MKFS_ABORTED;
            }
            if (sz > n_disk - b_vol) {
                sz = n_disk - b_vol;
            }
        }
    } else {
        if (!have_count) {
            return FR_DISK_ERR;
        }
        if (opt & FM_SFD) {
            b_vol = 0;
            sz = n_disk;
        } else {
            b_vol = n_disk >= 131072 ? 2048 : 63;
            if (n_disk <= b_vol) {
                return FR_MKFS_ABORTED;
            }
            sz = n_disk - b_vol;
            new_mbr = true;
        }
    }
    DWORD au_sects = au / SS;
    Layout l;
    bool fat32_first = fmt == FM_FAT32 || (fmt == (FM_FAT | FM_FAT32) && sz >= 1048576);
    bool ok = fat32_first ? plan_fat32(&l, sz, au_sects) : plan_fat16(&l, sz, au_sects);
    if (!ok && fmt == (FM_FAT | FM_FAT32)) {
        ok = fat32_first ? plan_fat16(&l, sz, au_sects) : plan_fat32(&l, sz, au_sects);
    }
    if (!ok) {
        return FR_MKFS_ABORTED;
    }
    // Every record of the old volume becomes stale; the next call mounts
    // the new one.
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = INVALID_SECT;
    fs->looksect = INVALID_SECT;
    LBA_t fat_start = b_vol + l.rsvd;
    LBA_t data_start = fat_start + l.n_fats * l.fsize + l.root_sects;
    bool fat32 = l.type == FS_FAT32;

    // An unfinished volume's boot sector comes first: a cut anywhere after
    // it leaves a volume a start makes again, never an old volume's sectors
    // under no boot sector, which a start takes for someone's data and
    // refuses (volume_check.h).  Any other volume's comes after its zeroed
    // system area, so a cut never leaves a boot sector over stale FATs.
    fs->making = (opt & FM_UNFINISHED) != 0;
    if (fs->making) {
        build_boot_sector(buf, &l, b_vol, sz, true);
        res = fat_disk_write_fresh(fs, buf, b_vol, 1);
        if (res != FR_OK) {
            return res;
        }
    }
    // System area and, on FAT32, the root directory's cluster.
    LBA_t zeros_from = fs->making ? b_vol + 1 : b_vol;
    res = write_zeros(fs, buf, n_buf, zeros_from, data_start - zeros_from);
    if (res == FR_OK && fat32) {
        res = write_zeros(fs, buf, n_buf, data_start, l.csize);
    }
    if (res != FR_OK) {
        return res;
    }
    build_boot_sector(buf, &l, b_vol, sz, fs->making);
    res = fs->making ? FR_OK : fat_disk_write_fresh(fs, buf, b_vol, 1);
    if (res == FR_OK && fat32) {
        res = fat_disk_write_fresh(fs, buf, b_vol + 6, 1);
    }
    if (res != FR_OK) {
        return res;
    }
    if (fat32) {
        memset(buf, 0, SS);
        st_dword(buf + FSI_LeadSig, 0x41615252);
        st_dword(buf + FSI_StrucSig, 0x61417272);
        st_dword(buf + FSI_Free_Count, l.n_clst - 1);
        st_dword(buf + FSI_Nxt_Free, 3);
        st_dword(buf + FSI_TrailSig, 0xAA550000);
        res = fat_disk_write_fresh(fs, buf, b_vol + 1, 1);
        if (res == FR_OK) {
            res = fat_disk_write_fresh(fs, buf, b_vol + 7, 1);
        }
        if (res != FR_OK) {
            return res;
        }
    }
    // First FAT sector: media entry, end-of-chain entry, and the FAT32 root.
    memset(buf, 0, SS);
    if (fat32) {
        st_dword(buf + 0, 0x0FFFFFF8);
        st_dword(buf + 4, 0x0FFFFFFF);
        st_dword(buf + 8, 0x0FFFFFFF);
    } else if (l.type == FS_FAT16) {
        st_dword(buf, 0xFFFFFFF8);
    } else {
        buf[0] = 0xF8;
        buf[1] = 0xFF;
        buf[2] = 0xFF;
    }
    for (UINT i = 0; i < l.n_fats && res == FR_OK; i++) {
        res = fat_disk_write_fresh(fs, buf, fat_start + i * l.fsize, 1);
    }
    if (res == FR_OK && new_mbr) {
        build_mbr(buf, &l, b_vol, sz);
        res = fat_disk_write_fresh(fs, buf, 0, 1);
    }
    if (res != FR_OK) {
        return res;
    }
    if (fat_hook_ioctl(fs, CTRL_SYNC, 0) != RES_OK) {
        return FR_DISK_ERR;
    }
    return FR_OK;
}
