// FAT volumes: device access through the sector window, mounting (boot
// sector and partition table checks), FAT entries and cluster chains.
//
// Every value read from the disk is checked before it is used as a sector
// or cluster number, and every chain walk is bounded by the number of
// clusters, so a corrupted volume gives FR_INT_ERR or FR_NO_FILESYSTEM
// instead of a crash or an endless loop.
#include "lib/fatfs/ff_internal.h"
#include "shared/runtime/drive_path.h"

static FFMOUNTID mount_id;

// Volumes on other threads mount too: each mount takes its own number.
FFMOUNTID fat_next_mount_id(void) {
    return __atomic_add_fetch(&mount_id, 1, __ATOMIC_RELAXED);
}

DRIVE_PATH FRESULT fat_from_dresult(DRESULT r) {
    switch (r) {
        case RES_OK:
            return FR_OK;
        case RES_WRPRT:
            return FR_WRITE_PROTECTED;
        case RES_NOTRDY:
            return FR_NOT_READY;
        case RES_INTERRUPTED:
            return FR_INTERRUPTED;
        default:
            return FR_DISK_ERR;
    }
}

namespace {

// The disk hooks under way on this thread, of any volume: a volume's call
// made while one runs (a device's code writing its image file on this
// volume) is in the middle of the other volume's change.
thread_local UINT hooks_on_thread;

// Marks one call of a disk hook as under way, on the volume and on the
// thread, for as long as it runs.
struct hook_under_way {
    FATFS *fs;
    explicit hook_under_way(FATFS *volume) : fs(volume) {
        fs->in_hook++;
        hooks_on_thread++;
    }
    ~hook_under_way() {
        hooks_on_thread--;
        fs->in_hook--;
    }
    hook_under_way(const hook_under_way &) = delete;
    hook_under_way &operator=(const hook_under_way &) = delete;
};

} // namespace

bool fat_inside_device_call(void) {
    return hooks_on_thread != 0;
}

DRIVE_PATH DRESULT fat_hook_read(FATFS *fs, BYTE *buff, LBA_t sect, UINT count) {
    hook_under_way hook(fs);
    return disk_read(fs->drv, buff, sect, count);
}

DRIVE_PATH DRESULT fat_hook_write(FATFS *fs, const BYTE *buff, LBA_t sect, UINT count) {
    hook_under_way hook(fs);
    return disk_write(fs->drv, buff, sect, count);
}

DRIVE_PATH DRESULT fat_hook_ioctl(FATFS *fs, BYTE cmd, void *buff) {
    hook_under_way hook(fs);
    return disk_ioctl(fs->drv, cmd, buff);
}

bool VolumeEntry::wait_turn(FATFS *fs) {
    // Whether this call took the next turn: a call of the same thread that
    // its wait runs (background work) neither gives up nor uses the turn of
    // the call waiting around it.
    const void *self = thread_tag();
    bool took_turn = false;
    while (turn_waits(fs)) {
        if (fs->owner != nullptr && wait_would_cycle(fs)) {
            give_up_turn(fs, took_turn);
            return false;
        }
        if (fs->next_turn == nullptr) {
            fs->next_turn = self;
            took_turn = true;
        }
        this_thread().waiting_for = fs;
        fs->waiters++;
        DRESULT res = disk_wait_turn(fs);
        fs->waiters--;
        this_thread().waiting_for = nullptr;
        if (res != RES_OK) {
            give_up_turn(fs, took_turn);
            return false;
        }
    }
    if (took_turn) {
        fs->next_turn = nullptr;
    }
    return true;
}

bool f_volume_busy(const FATFS *fs) {
    return fs->owner != nullptr && (fs->owner != VolumeEntry::thread_tag() || fs->in_hook != 0);
}

bool f_inside_a_volume(void) {
    return VolumeEntry::thread_inside();
}

bool f_volume_turn_waits(const FATFS *fs) {
    return VolumeEntry::turn_waits(fs);
}

bool f_unfinished(const FATFS *fs) {
    return fs->fs_type != 0 && (fs->wflag || fs->orphan != 0 || fs->drop || fs->unmirrored != 0 || fs->label_unsynced ||
                                fs->n_adopted != 0);
}

DRIVE_PATH FRESULT fat_disk_read(FATFS *fs, BYTE *buff, LBA_t sect, UINT count) {
    return fat_from_dresult(fat_hook_read(fs, buff, sect, count));
}

DWORD fat_sect2clust(const FATFS *fs, LBA_t sect) {
    if (fs->fs_type == 0 || sect < fs->database) {
        return 0;
    }
    DWORD clst = (sect - fs->database) / fs->csize + 2;
    return clst < fs->n_fatent ? clst : 0;
}

// Whether cluster `clst` was freed since the last sync: exactly from the
// map, or, on a volume too large for it, whether it lies in the freed range.
static bool was_freed(const FATFS *fs, DWORD clst) {
    if (clst < fs->freed_lo || clst > fs->freed_hi) {
        return false;
    }
    return !fs->freed_mapped || (fs->freed_map[(clst - 2) / 8] >> ((clst - 2) % 8) & 1) != 0;
}

DRIVE_PATH bool fat_fresh(const FATFS *fs, DWORD clst) {
    if (fs->commit_room == 0 || clst < 2 || was_freed(fs, clst)) {
        return false;
    }
    for (UINT i = 0; i < fs->n_fresh; i++) {
        if (clst - fs->fresh_first[i] < fs->fresh_count[i]) {
            return true;
        }
    }
    return false;
}

// Directory sectors one operation changes at most: a rename's old and new
// entries (three sectors each for a name of 255 characters) and the moved
// directory's ".." entry.
#define DIR_SECTS_PER_OP 8

DRIVE_PATH bool fat_journaled(const FATFS *fs) {
    return fs->commit_room != 0;
}


// A cluster taken that was not freed since the last sync joins the fresh
// runs (one more than they can hold is simply not fresh).
static void note_fresh(FATFS *fs, DWORD clst) {
    if (fs->commit_room == 0 || was_freed(fs, clst)) {
        return;
    }
    UINT last = fs->n_fresh - 1u;
    if (fs->n_fresh > 0 && fs->fresh_first[last] + fs->fresh_count[last] == clst) {
        fs->fresh_count[last]++;
    } else if (fs->n_fresh < FF_FRESH_RUNS) {
        fs->fresh_first[fs->n_fresh] = clst;
        fs->fresh_count[fs->n_fresh] = 1;
        fs->n_fresh++;
    }
}

static void note_freed(FATFS *fs, DWORD clst) {
    if (clst < fs->freed_lo) {
        fs->freed_lo = clst;
    }
    if (clst > fs->freed_hi) {
        fs->freed_hi = clst;
    }
    if (fs->freed_mapped) {
        fs->freed_map[(clst - 2) / 8] |= (BYTE)(1u << ((clst - 2) % 8));
    }
}

// What the device holds is the volume as it is now: nothing freed, nothing fresh.
DRIVE_PATH static void forget_changes(FATFS *fs) {
    fs->freed_lo = 0xFFFFFFFF;
    fs->freed_hi = 0;
    fs->n_fresh = 0;
    memset(fs->freed_map, 0, sizeof fs->freed_map);
    fs->fat_staged = 0;
    fs->fat_staged_known = true;
}

// Every write reaches the device here: a lookup sector it covers is stale.
static FRESULT device_write(FATFS *fs, const BYTE *buff, LBA_t sect, UINT count) {
    if (fs->looksect - sect < count) {
        fs->looksect = INVALID_SECT;
    }
    return fat_from_dresult(fat_hook_write(fs, buff, sect, count));
}

DRIVE_PATH FRESULT fat_disk_write_fresh(FATFS *fs, const BYTE *buff, LBA_t sect, UINT count) {
    LBA_t first = sect;
    fat_hook_ioctl(fs, CTRL_FRESH, &first);
    return device_write(fs, buff, sect, count);
}

// Sectors of one fresh cluster go to the device as fresh.
DRIVE_PATH FRESULT fat_disk_write(FATFS *fs, const BYTE *buff, LBA_t sect, UINT count) {
    DWORD clst = fat_sect2clust(fs, sect);
    if (fat_fresh(fs, clst) && fat_sect2clust(fs, sect + count - 1) == clst) {
        return fat_disk_write_fresh(fs, buff, sect, count);
    }
    return device_write(fs, buff, sect, count);
}

// Writes the window back when it changed; a FAT sector goes to every FAT copy.
DRIVE_PATH FRESULT fat_sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    LBA_t sect = fs->winsect;
    FRESULT res = fat_disk_write(fs, fs->win, sect, 1);
    if (res != FR_OK) {
        return res;
    }
    // The window stays unwritten until every FAT copy has it, so a copy
    // whose write was stopped is written at the next sync, not left behind.
    if (fs->fs_type != 0 && sect - fs->fatbase < fs->fsize) {
        if (sect - fs->fatbase < 64) {
            fs->fat_staged |= (QWORD)1 << (sect - fs->fatbase);
        }
        for (UINT i = 1; i < fs->n_fats; i++) {
            res = fat_disk_write(fs, fs->win, sect + i * fs->fsize, 1);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    fs->wflag = 0;
    return FR_OK;
}

DRIVE_PATH FRESULT fat_move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = fat_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (sect == fs->looksect) {
        // The window takes the sector over: the lookup copy would go stale.
        memcpy(fs->win, fs->look, SS);
        fs->looksect = INVALID_SECT;
        fs->winsect = sect;
        return FR_OK;
    }
    res = fat_disk_read(fs, fs->win, sect, 1);
    if (res != FR_OK) {
        fs->winsect = INVALID_SECT;
        return res;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Frees what a stopped free left owned by nothing (FATFS.orphan).
static FRESULT free_orphan(FATFS *fs) {
    DWORD clst = fs->orphan;
    if (clst == 0) {
        return FR_OK;
    }
    fs->orphan = 0;
    return fs->orphan_count != 0 ? fat_free_run(fs, clst, fs->orphan_count) : fat_free_chain(fs, clst, 0);
}

static FRESULT put_fat12_straddling(FATFS *fs, DWORD clst, DWORD val);

// Gives every FAT copy the straddling entry a stopped write left
// (FATFS.unmirrored) as it was before that write.
static FRESULT mirror_fat(FATFS *fs) {
    DWORD clst = fs->unmirrored;
    if (clst == 0) {
        return FR_OK;
    }
    // The record stays until the write reaches every copy whole: a mend
    // stopped midway keeps the value from before the first stop.
    return put_fat12_straddling(fs, clst, fs->unmirrored_val);
}

// Finishes what calls stopped midway left half done (see FATFS.orphan and
// what follows it) before the volume changes or syncs again: the FAT
// copies made the same, a half written or half removed item removed, then
// the clusters no entry names freed, and the boot sector's label made the
// root's, and the files whose close failed settled.  A broken chain or
// directory there is left to a check of the volume: it does not fail the
// call that found it.
[[gnu::cold, gnu::noinline]] static FRESULT finish_stopped_work(FATFS *fs) {
    FRESULT res = mirror_fat(fs);
    if (res == FR_OK) {
        res = fat_dir_finish_drop(fs);
    }
    if (res == FR_OK) {
        res = free_orphan(fs);
    }
    if (res == FR_OK && fs->label_unsynced) {
        res = fat_label_to_boot(fs);
    }
    if (res == FR_OK) {
        res = fat_settle_adopted(fs);
    }
    return res == FR_INT_ERR ? FR_OK : res;
}

// Every change and sync asks; almost always nothing was left.
static inline FRESULT finish_stopped(FATFS *fs) {
    if (fs->unmirrored == 0 && !fs->drop && fs->orphan == 0 && !fs->label_unsynced && fs->n_adopted == 0) [[likely]] {
        return FR_OK;
    }
    return finish_stopped_work(fs);
}

// Writes everything the volume holds back: window, FSInfo, device cache.
FRESULT fat_sync_fs(FATFS *fs) {
    FRESULT res = finish_stopped(fs);
    if (res == FR_OK) {
        res = fat_sync_window(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag && fs->fsi_sect != 0) {
        memset(fs->win, 0, SS);
        st_dword(fs->win + FSI_LeadSig, 0x41615252);
        st_dword(fs->win + FSI_StrucSig, 0x61417272);
        st_dword(fs->win + FSI_Free_Count, fs->free_clst);
        DWORD next = fs->last_clst + 1;
        if (next < 2 || next >= fs->n_fatent) {
            next = 2;
        }
        st_dword(fs->win + FSI_Nxt_Free, next);
        st_dword(fs->win + FSI_TrailSig, 0xAA550000);
        fs->winsect = fs->volbase + fs->fsi_sect;
        fs->wflag = 1;
        res = fat_sync_window(fs);
        if (res != FR_OK) {
            return res;
        }
        fs->fsi_flag = 0;
    }
    if (fs->device_sync_held != 0) {
        return FR_OK;
    }
    res = fat_from_dresult(fat_hook_ioctl(fs, CTRL_SYNC, 0));
    if (res != FR_OK) {
        return res == FR_INTERRUPTED ? res : FR_DISK_ERR;
    }
    forget_changes(fs);
    return FR_OK;
}

// The FAT sectors (every copy) a change may add to what the device holds.
DRIVE_PATH static DWORD fat_sectors_unstaged(const FATFS *fs) {
    if (!fs->fat_staged_known || fs->fsize > 64) {
        return fs->fsize * fs->n_fats;
    }
    return (fs->fsize - (DWORD)__builtin_popcountll(fs->fat_staged)) * fs->n_fats;
}

DRIVE_PATH FRESULT fat_make_room(FATFS *fs, DWORD sectors) {
    FRESULT res = finish_stopped(fs);
    if (res != FR_OK || fs->commit_room == 0) {
        return res;
    }
    res = fat_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    // The FSInfo sector besides.
    DWORD need = sectors + fat_sectors_unstaged(fs) + 1;
    bool whole = need <= fs->commit_room;
    res = fat_from_dresult(fat_hook_ioctl(fs, CTRL_MAKE_ROOM, &need));
    if (res != FR_OK) {
        return res == FR_INTERRUPTED ? res : FR_DISK_ERR;
    }
    if (need != 0) {
        forget_changes(fs);
    }
    if (!whole) {
        fs->fat_staged_known = false;
    }
    return FR_OK;
}

DRIVE_PATH DWORD fat_cluster_bytes(const FATFS *fs) {
    return (DWORD)fs->csize * SS;
}

DRIVE_PATH LBA_t fat_clust2sect(const FATFS *fs, DWORD clst) {
    return fs->database + (clst - 2) * fs->csize;
}

DWORD fat_root_sclust(const FATFS *fs) {
    return fs->fs_type == FS_FAT32 ? fs->dirbase : 0;
}

static DWORD eoc_min(const FATFS *fs) {
    switch (fs->fs_type) {
        case FS_FAT12:
            return 0xFF8;
        case FS_FAT16:
            return 0xFFF8;
        default:
            return 0x0FFFFFF8;
    }
}

static DWORD eoc_mark(const FATFS *fs) {
    switch (fs->fs_type) {
        case FS_FAT12:
            return 0xFFF;
        case FS_FAT16:
            return 0xFFFF;
        default:
            return 0x0FFFFFFF;
    }
}

DWORD fat_eoc(const FATFS *fs) {
    return eoc_mark(fs);
}

// The bytes of FAT sector `sect` as they are now: the window's when it
// holds the sector, else the lookup sector's, read from the device, which
// holds every sector but the window's as it is.
DRIVE_PATH static FRESULT fat_sector(FATFS *fs, LBA_t sect, const BYTE **bytes) {
    if (sect == fs->winsect) {
        *bytes = fs->win;
        return FR_OK;
    }
    if (sect != fs->looksect) {
        fs->looksect = INVALID_SECT;
        FRESULT res = fat_disk_read(fs, fs->look, sect, 1);
        if (res != FR_OK) {
            return res;
        }
        fs->looksect = sect;
    }
    *bytes = fs->look;
    return FR_OK;
}

DRIVE_PATH FRESULT fat_get(FATFS *fs, DWORD clst, DWORD *val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    const BYTE *p;
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            DWORD bc = clst + clst / 2;
            res = fat_sector(fs, fs->fatbase + bc / SS, &p);
            if (res != FR_OK) {
                return res;
            }
            DWORD w = p[bc % SS];
            bc++;
            res = fat_sector(fs, fs->fatbase + bc / SS, &p);
            if (res != FR_OK) {
                return res;
            }
            w |= (DWORD)p[bc % SS] << 8;
            *val = clst == fs->unmirrored ? fs->unmirrored_val : (clst & 1) ? w >> 4 : w & 0xFFF;
            return FR_OK;
        }
        case FS_FAT16:
            res = fat_sector(fs, fs->fatbase + clst / (SS / 2), &p);
            if (res == FR_OK) {
                *val = ld_word(p + clst * 2 % SS);
            }
            return res;
        default:
            res = fat_sector(fs, fs->fatbase + clst / (SS / 4), &p);
            if (res == FR_OK) {
                *val = ld_dword(p + clst * 4 % SS) & 0x0FFFFFFF;
            }
            return res;
    }
}

// A FAT12 entry that straddles two sectors: both go to the device in one
// write, so a device that commits writes in groups never holds half of it.
// A write stopped midway may still have reached a copy in part (a device
// that writes block by block): the entry reads as it was, and every copy
// is given that value again before the volume changes (FATFS.unmirrored).
static FRESULT put_fat12_straddling(FATFS *fs, DWORD clst, DWORD val) {
    LBA_t sect = fs->fatbase + (clst + clst / 2) / SS;
    BYTE two[2 * SS];
    FRESULT res = fat_sync_window(fs);
    if (res == FR_OK) {
        res = fat_disk_read(fs, two, sect, 2);
    }
    if (res != FR_OK) {
        return res;
    }
    BYTE *p = two + SS - 1;
    DWORD was = (clst & 1) ? ld_word(p) >> 4 : ld_word(p) & 0xFFF;
    p[0] = (clst & 1) ? (BYTE)((p[0] & 0x0F) | (val << 4)) : (BYTE)val;
    p[1] = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((p[1] & 0xF0) | ((val >> 8) & 0x0F));
    for (UINT i = fs->n_fats; i-- > 0 && res == FR_OK;) {
        res = fat_disk_write(fs, two, sect + i * fs->fsize, 2);
    }
    if (res != FR_OK) {
        if (fs->unmirrored == 0) {
            fs->unmirrored = clst;
            fs->unmirrored_val = was;
        }
        return res;
    }
    if (fs->unmirrored == clst) {
        fs->unmirrored = 0;  // every copy holds the entry whole
    }
    if (fs->winsect - sect < 2) {
        memcpy(fs->win, two + (fs->winsect - sect) * SS, SS);
    }
    return FR_OK;
}

DRIVE_PATH FRESULT fat_put(FATFS *fs, DWORD clst, DWORD val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            DWORD bc = clst + clst / 2;
            if (bc % SS == SS - 1) {
                return put_fat12_straddling(fs, clst, val);
            }
            res = fat_move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) {
                return res;
            }
            BYTE *p = fs->win + bc % SS;
            *p = (clst & 1) ? (BYTE)((*p & 0x0F) | (val << 4)) : (BYTE)val;
            fs->wflag = 1;
            bc++;
            res = fat_move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) {
                return res;
            }
            p = fs->win + bc % SS;
            *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
            fs->wflag = 1;
            return FR_OK;
        }
        case FS_FAT16:
            res = fat_move_window(fs, fs->fatbase + clst / (SS / 2));
            if (res == FR_OK) {
                st_word(fs->win + clst * 2 % SS, (WORD)val);
                fs->wflag = 1;
            }
            return res;
        default:
            res = fat_move_window(fs, fs->fatbase + clst / (SS / 4));
            if (res == FR_OK) {
                BYTE *p = fs->win + clst * 4 % SS;
                st_dword(p, (ld_dword(p) & 0xF0000000) | (val & 0x0FFFFFFF));
                fs->wflag = 1;
            }
            return res;
    }
}

// Follows a chain one link: *next is the following cluster, or 0 at the end.
// A free, bad or out-of-range link is a broken chain.
DRIVE_PATH FRESULT fat_next(FATFS *fs, DWORD clst, DWORD *next) {
    DWORD val;
    FRESULT res = fat_get(fs, clst, &val);
    if (res != FR_OK) {
        return res;
    }
    if (val >= eoc_min(fs)) {
        *next = 0;
        return FR_OK;
    }
    if (val < 2 || val >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    *next = val;
    return FR_OK;
}

// The next free cluster after the allocation hint (0: none); with
// skip_freed, one not freed since the last sync.
DRIVE_PATH static FRESULT find_free(FATFS *fs, bool skip_freed, DWORD *found) {
    *found = 0;
    DWORD n_clusters = fs->n_fatent - 2;
    DWORD scan = fs->last_clst;
    if (scan < 2 || scan >= fs->n_fatent) {
        scan = 1;
    }
    for (DWORD i = 0; i < n_clusters; i++) {
        scan++;
        if (scan >= fs->n_fatent) {
            scan = 2;
        }
        if (skip_freed && was_freed(fs, scan)) {
            if (!fs->freed_mapped) {
                // The whole range counts as freed: step over it.
                i += fs->freed_hi - scan;
                scan = fs->freed_hi;
            }
            continue;
        }
        DWORD val;
        FRESULT res = fat_get(fs, scan, &val);
        if (res != FR_OK) {
            return res;
        }
        if (val == 0) {
            *found = scan;
            return FR_OK;
        }
    }
    return FR_OK;
}

// Takes cluster `found` as the end of a chain.
DRIVE_PATH static FRESULT take_cluster(FATFS *fs, DWORD found) {
    FRESULT res = fat_put(fs, found, eoc_mark(fs));
    if (res != FR_OK) {
        return res;
    }
    fs->last_clst = found;
    if (fs->free_clst != FREE_UNKNOWN && fs->free_clst > 0) {
        fs->free_clst--;
    }
    fs->fsi_flag = 1;
    note_fresh(fs, found);
    return FR_OK;
}

// Allocates a free cluster and links it after `clst` (0: a new chain).
// *newc is 0 when the volume is full.  A cluster freed since the last sync
// is taken only when no other is free: the device may still hold it in use.
DRIVE_PATH FRESULT fat_stretch(FATFS *fs, DWORD clst, DWORD *newc) {
    *newc = 0;
    if (fs->free_clst == 0) {
        return FR_OK;
    }
    DWORD found;
    FRESULT res = find_free(fs, true, &found);
    if (res == FR_OK && found == 0 && fs->freed_lo <= fs->freed_hi) {
        res = find_free(fs, false, &found);
    }
    if (res != FR_OK) {
        return res;
    }
    if (found == 0) {
        fs->free_clst = 0;
        fs->fsi_flag = 1;
        return FR_OK;
    }
    res = take_cluster(fs, found);
    if (res == FR_OK && clst != 0) {
        res = fat_put(fs, clst, found);
        if (res != FR_OK) {
            // The cluster the link failed for is free again (its entry is
            // most often in the window still), or left to the volume to
            // free, not owned by nothing.
            fat_free_run(fs, found, 1);
        }
    }
    if (res != FR_OK) {
        return res;
    }
    *newc = found;
    return FR_OK;
}

DRIVE_PATH FRESULT fat_take_fresh(FATFS *fs, DWORD *newc) {
    *newc = 0;
    if (fs->free_clst == 0 || fs->commit_room == 0) {
        return FR_OK;
    }
    DWORD found;
    FRESULT res = find_free(fs, true, &found);
    if (res != FR_OK || found == 0) {
        return res;
    }
    res = take_cluster(fs, found);
    if (res != FR_OK) {
        return res;
    }
    if (!fat_fresh(fs, found)) {
        // The fresh runs are full: the cluster goes back.
        fs->free_clst += fs->free_clst != FREE_UNKNOWN;
        return fat_put(fs, found, 0);
    }
    *newc = found;
    return FR_OK;
}

// Frees one cluster of a chain; *next is what its entry held.  A cluster
// already free is a broken chain (a link back into the freed part reads so,
// which ends a walk round a loop).
DRIVE_PATH static FRESULT free_cluster(FATFS *fs, DWORD clst, DWORD *next) {
    FRESULT res = fat_get(fs, clst, next);
    if (res == FR_OK && *next == 0) {
        res = FR_INT_ERR;
    }
    if (res == FR_OK) {
        res = fat_put(fs, clst, 0);
    }
    if (res != FR_OK) {
        return res;
    }
    note_freed(fs, clst);
    fs->changes++;
    if (fs->free_clst != FREE_UNKNOWN && fs->free_clst < fs->n_fatent - 2) {
        fs->free_clst++;
    }
    fs->fsi_flag = 1;
    return FR_OK;
}

// Clusters no entry names any more, freed by the volume later (the run of
// `count` from `clst`, 0: the chain from it).
static void free_later(FATFS *fs, DWORD clst, DWORD count) {
    if (fs->orphan == 0) {
        fs->orphan = clst;
        fs->orphan_count = count;
    }
}

void fat_free_later(FATFS *fs, DWORD clst) {
    free_later(fs, clst, 0);
}

// What a free stopped at `clst` leaves goes to the volume (a broken chain is
// left as it is).
static FRESULT keep_orphan(FATFS *fs, FRESULT res, DWORD clst, DWORD count) {
    if (res != FR_INT_ERR) {
        free_later(fs, clst, count);
    }
    return res;
}

FRESULT fat_free_run(FATFS *fs, DWORD clst, DWORD count) {
    for (DWORD i = 0; i < count; i++) {
        DWORD val;
        FRESULT res = free_cluster(fs, clst, &val);
        if (res == FR_OK && i + 1 < count && (val < 2 || val >= fs->n_fatent)) {
            res = FR_INT_ERR;
        }
        if (res != FR_OK) {
            return keep_orphan(fs, res, clst, count - i);
        }
        clst = val;
    }
    return FR_OK;
}

// Frees the chain from `clst`, which no entry names any more; a non-zero
// `prev` becomes the chain's new end first.
FRESULT fat_free_chain(FATFS *fs, DWORD clst, DWORD prev) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    if (prev != 0) {
        res = fat_put(fs, prev, eoc_mark(fs));
        if (res != FR_OK) {
            return res;
        }
    }
    for (;;) {
        DWORD val;
        res = free_cluster(fs, clst, &val);
        if (res != FR_OK) {
            return keep_orphan(fs, res, clst, 0);
        }
        if (val >= eoc_min(fs)) {
            return FR_OK;
        }
        if (val < 2 || val >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        clst = val;
    }
}

// Fills a cluster with zeros through the window (new directories).
FRESULT fat_zero_cluster(FATFS *fs, DWORD clst) {
    FRESULT res = fat_sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    LBA_t sect = fat_clust2sect(fs, clst);
    memset(fs->win, 0, SS);
    for (UINT i = 0; i < fs->csize; i++) {
        fs->winsect = sect + i;
        fs->wflag = 1;
        res = fat_sync_window(fs);
        if (res != FR_OK) {
            // The zeros are not written anywhere else: the caller gives the
            // cluster back.
            fs->winsect = INVALID_SECT;
            fs->wflag = 0;
            return res;
        }
    }
    return FR_OK;
}

FRESULT fat_count_free(FATFS *fs) {
    DWORD n = 0;
    for (DWORD clst = 2; clst < fs->n_fatent; clst++) {
        DWORD val;
        FRESULT res = fat_get(fs, clst, &val);
        if (res != FR_OK) {
            return res;
        }
        if (val == 0) {
            n++;
        }
    }
    // Counting changes nothing on the disk: FSInfo takes the figure at the
    // next change, so a read-only volume is never written.
    fs->free_clst = n;
    return FR_OK;
}

enum BootKind { BOOT_FAT, BOOT_OTHER, BOOT_DISK_ERR };

// Reads `sect` and tells whether it holds a FAT boot sector whose BPB
// looks plausible; the thorough checks come in parse_bpb.
static BootKind check_boot(FATFS *fs, LBA_t sect) {
    fs->wflag = 0;
    fs->winsect = INVALID_SECT;
    if (fat_move_window(fs, sect) != FR_OK) {
        return BOOT_DISK_ERR;
    }
    const BYTE *b = fs->win;
    if (ld_word(b + BS_55AA) != 0xAA55) {
        return BOOT_OTHER;
    }
    if (b[BS_JmpBoot] != 0xEB && b[BS_JmpBoot] != 0xE9 && b[BS_JmpBoot] != 0xE8) {
        return BOOT_OTHER;
    }
    BYTE spc = b[BPB_SecPerClus];
    if (ld_word(b + BPB_BytsPerSec) != SS || spc == 0 || (spc & (spc - 1)) != 0 ||
        ld_word(b + BPB_RsvdSecCnt) == 0 || b[BPB_NumFATs] == 0) {
        return BOOT_OTHER;
    }
    return BOOT_FAT;
}

// Takes the volume geometry from the boot sector in the window, once the
// verdict on it (volume_check.h) finds it one this engine mounts within the
// `room` sectors the device has from it on (0: unknown).
static FRESULT parse_bpb(FATFS *fs, LBA_t volbase, QWORD room) {
    const BYTE *b = fs->win;
    if (fat_boot_sector_verdict(b, room, !fs->making, nullptr, 0) != FAT_VERDICT_USABLE) {
        return FR_NO_FILESYSTEM;
    }
    DWORD csize = b[BPB_SecPerClus];
    DWORD rsvd = ld_word(b + BPB_RsvdSecCnt);
    DWORD n_fats = b[BPB_NumFATs];
    DWORD n_rootdir = ld_word(b + BPB_RootEntCnt);
    DWORD tot = ld_word(b + BPB_TotSec16);
    if (tot == 0) {
        tot = ld_dword(b + BPB_TotSec32);
    }
    DWORD fsize = ld_word(b + BPB_FATSz16);
    if (fsize == 0) {
        fsize = ld_dword(b + BPB_FATSz32);
    }
    QWORD root_sects = ((QWORD)n_rootdir * SZDIRE + SS - 1) / SS;
    QWORD sysect = rsvd + (QWORD)n_fats * fsize + root_sects;
    DWORD n_clst = (DWORD)((tot - sysect) / csize);
    BYTE type = n_clst < 4085 ? FS_FAT12 : n_clst < 65525 ? FS_FAT16 : FS_FAT32;
    fs->n_fats = (BYTE)n_fats;
    fs->csize = (WORD)csize;
    fs->n_fatent = n_clst + 2;
    fs->fsize = fsize;
    fs->volbase = volbase;
    fs->fatbase = volbase + rsvd;
    fs->database = (LBA_t)(volbase + sysect);
    fs->fsi_sect = 0;
    fs->free_clst = FREE_UNKNOWN;
    fs->last_clst = FREE_UNKNOWN;
    if (type == FS_FAT32) {
        fs->n_rootdir = 0;
        fs->dirbase = ld_dword(b + BPB_RootClus32);
        DWORD fsi = ld_word(b + BPB_FSInfo32);
        if (fsi != 0 && fsi < rsvd) {
            fs->fsi_sect = fsi;
        }
    } else {
        fs->n_rootdir = (WORD)n_rootdir;
        fs->dirbase = fs->fatbase + n_fats * fsize;
    }
    fs->fs_type = type;
    return FR_OK;
}

// FSInfo of a FAT32 volume: trusted when its signatures and figures are sane.
static FRESULT read_fsinfo(FATFS *fs) {
    if (fs->fsi_sect == 0) {
        return FR_OK;
    }
    FRESULT res = fat_move_window(fs, fs->volbase + fs->fsi_sect);
    if (res != FR_OK) {
        return res;
    }
    const BYTE *b = fs->win;
    if (ld_dword(b + FSI_LeadSig) != 0x41615252 || ld_dword(b + FSI_StrucSig) != 0x61417272 ||
        ld_dword(b + FSI_TrailSig) != 0xAA550000) {
        return FR_OK;
    }
    DWORD free_count = ld_dword(b + FSI_Free_Count);
    if (free_count <= fs->n_fatent - 2) {
        fs->free_clst = free_count;
    }
    DWORD next = ld_dword(b + FSI_Nxt_Free);
    if (next >= 2 && next < fs->n_fatent) {
        fs->last_clst = next - 1;
    }
    return FR_OK;
}

FRESULT f_mount(FATFS *fs) {
    ENTER_VOLUME(fs);
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    if (fs->fs_type != 0 && fs->wflag) {
        fat_sync_window(fs);
    }
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->fsi_flag = 0;
    fs->winsect = INVALID_SECT;
    fs->looksect = INVALID_SECT;
    DSTATUS stat = STA_NOINIT;
    if (fat_hook_ioctl(fs, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (fs->part > 4) {
        return FR_INVALID_DRIVE;
    }
    LBA_t volbase = 0;
    BootKind kind = check_boot(fs, 0);
    if (kind == BOOT_DISK_ERR) {
        return FR_DISK_ERR;
    }
    if (fs->part != 0 || kind != BOOT_FAT) {
        // Sector 0 is a partition table: take the chosen entry, or the
        // first entry that holds a FAT volume.
        if (ld_word(fs->win + BS_55AA) != 0xAA55) {
            return FR_NO_FILESYSTEM;
        }
        LBA_t starts[4];
        for (UINT i = 0; i < 4; i++) {
            const BYTE *pte = fs->win + MBR_Table + i * SZ_PTE;
            starts[i] = pte[PTE_System] != 0 ? ld_dword(pte + PTE_StLba) : 0;
        }
        UINT first = fs->part ? fs->part - 1u : 0u;
        UINT last = fs->part ? fs->part - 1u : 3u;
        kind = BOOT_OTHER;
        for (UINT i = first; i <= last && kind != BOOT_FAT; i++) {
            if (starts[i] == 0) {
                continue;
            }
            kind = check_boot(fs, starts[i]);
            if (kind == BOOT_DISK_ERR) {
                return FR_DISK_ERR;
            }
            volbase = starts[i];
        }
        if (kind != BOOT_FAT) {
            return FR_NO_FILESYSTEM;
        }
    }
    // A volume is taken only whole within its device: blocks beyond it
    // would fail, or on the board's flash hold another partition's data.
    DWORD n_disk = 0;
    QWORD volume_room = fat_hook_ioctl(fs, GET_SECTOR_COUNT, &n_disk) == RES_OK && n_disk > volbase ? n_disk - volbase : 0;
    FRESULT res = parse_bpb(fs, volbase, volume_room);
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    res = read_fsinfo(fs);
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    fs->cdir = 0;
    fs->id = fat_next_mount_id();
    // The records of an earlier mount are ended: none holds a slot.
    memset(fs->wlock, 0, sizeof fs->wlock);
    fs->n_adopted = 0;
    memset(fs->rlock, 0, sizeof fs->rlock);
    fs->changes = 0;
    fs->orphan = 0;
    fs->drop = false;
    fs->unmirrored = 0;
    fs->label_unsynced = false;
    DWORD room = 0;
    fs->commit_room = fat_hook_ioctl(fs, GET_COMMIT_ROOM, &room) == RES_OK ? room : 0;
    fs->freed_mapped = fs->commit_room != 0 && fs->n_fatent - 2 <= FF_FREED_MAP_CLUSTERS;
    forget_changes(fs);
    return FR_OK;
}

namespace {
bool read_for_verdict(void *ctx, uint64_t sector, uint8_t *buf) {
    return fat_disk_read(static_cast<FATFS *>(ctx), buf, (LBA_t)sector, 1) == FR_OK;
}
} // namespace

FRESULT f_verdict(FATFS *fs, fat_verdict *verdict, char *why, size_t why_len) {
    ENTER_VOLUME(fs);
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    DSTATUS stat = STA_NOINIT;
    if (fat_hook_ioctl(fs, IOCTL_INIT, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    DWORD n_disk = 0;
    if (fat_hook_ioctl(fs, GET_SECTOR_COUNT, &n_disk) != RES_OK) {
        n_disk = 0;
    }
    *verdict = fat_device_verdict(read_for_verdict, fs, fs->part, n_disk, why, why_len);
    if (*verdict == FAT_VERDICT_NONE) {
        *verdict = fat_blank_verdict(read_for_verdict, fs, fs->part, n_disk, why, why_len);
    }
    return FR_OK;
}

FRESULT f_umount(FATFS *fs) {
    ENTER_VOLUME(fs);
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = FR_OK;
    if (fs->fs_type != 0) {
        res = fat_sync_fs(fs);
    }
    fs->fs_type = 0;
    return res;
}

FRESULT f_detach(FATFS *fs) {
    ENTER_VOLUME(fs);
    if (fs) {
        fs->fs_type = 0;
        fs->wflag = 0;
        fs->fsi_flag = 0;
    }
    return FR_OK;
}

FRESULT f_syncfs(FATFS *fs) {
    ENTER_VOLUME(fs);
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    if (fs->fs_type != 0) {
        return fat_sync_fs(fs);
    }
    FRESULT res = fat_from_dresult(fat_hook_ioctl(fs, CTRL_SYNC, 0));
    return res == FR_OK || res == FR_INTERRUPTED ? res : FR_DISK_ERR;
}

// A file whose close was stopped or failed is settled before the volume or
// any of its open files and folders is next used, so a reader, also one
// open from before, finds what the file's writes accepted; a device that
// fails again fails that call with its error.  On a journaled device the
// settling makes room first, as any change does.
DRIVE_PATH static FRESULT settle_closes(FATFS *fs, DSTATUS stat) {
    if ((stat & STA_PROTECT) || fs->n_adopted == 0) {
        return FR_OK;
    }
    if (fat_journaled(fs)) {
        return fat_make_room(fs, 1);
    }
    // The settled files reach the device with the use that settles them, as
    // a close's would: left in the window, a power cut after the use loses
    // them, and the volume stays unfinished for another record.
    return fat_settle_holding_device_sync(fs, [fs] {
        FRESULT res = fat_settle_adopted(fs);
        return res == FR_OK ? fat_sync_fs(fs) : res;
    });
}

// Entry check of every volume call: mounts on demand and refuses changes
// while the device reports write protection.
FRESULT fat_validate(FATFS *fs, bool write) {
    if (!fs) {
        return FR_INVALID_OBJECT;
    }
    DSTATUS stat = 0;
    if (fs->fs_type == 0) {
        FRESULT res = f_mount(fs);
        if (res != FR_OK) {
            return res;
        }
    }
    if (fat_hook_ioctl(fs, IOCTL_STATUS, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    if (write && (stat & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    if (write) {
        return fat_make_room(fs, DIR_SECTS_PER_OP);
    }
    return settle_closes(fs, stat);
}

DRIVE_PATH FRESULT fat_validate_obj(const FFOBJID *obj) {
    if (!obj || !obj->fs || obj->fs->fs_type == 0 || obj->id != obj->fs->id) {
        return FR_INVALID_OBJECT;
    }
    DSTATUS stat = 0;
    if (fat_hook_ioctl(obj->fs, IOCTL_STATUS, &stat) != RES_OK || (stat & STA_NOINIT)) {
        return FR_NOT_READY;
    }
    return settle_closes(obj->fs, stat);
}
