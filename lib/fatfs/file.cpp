// Files: open, read, write, seek, truncate, sync and close.
//
// File data passes through the volume's sector window, except whole
// sectors, which go straight between the caller's buffer and the device.
// `clust` is the cluster of the byte before `fptr`; at a cluster boundary
// the next access moves to the following cluster, or allocates it when
// writing at the end of the chain.
#include "lib/fatfs/ff_internal.h"
#include "shared/runtime/drive_path.h"

static const BYTE zero_sector[SS] = {0};

static FRESULT validate_file(FIL *fp) {
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = fat_validate_obj(&fp->obj);
    if (res != FR_OK) {
        return res;
    }
    return (FRESULT)fp->err;
}

// A broken chain leaves the file refusing further work.  A device call
// that failed (the device raised, once or for good) or was stopped (the
// program interrupted or ended) breaks nothing: each step undoes what it
// had moved, so the file stays usable, its next call asks the device again
// (an image file under another volume so serves that volume again once its
// device answers), and its next sync writes what its accepted writes hold
// and gives back what the failed one took past them (trim_cut_chain).
static FRESULT file_fail(FIL *fp, FRESULT res) {
    if (res == FR_INT_ERR) {
        fp->err = (BYTE)res;
    }
    if ((res == FR_INTERRUPTED || res == FR_DISK_ERR) && (fp->flag & FA_WRITE)) {
        fp->flag |= FA_CUT | FA_MODIFIED;
    }
    return res;
}

// Cluster of the fast-seek map that holds byte `ofs`; 0 when the map does
// not reach it.
static DWORD linkmap_cluster(const FIL *fp, FSIZE_t ofs) {
    const DWORD *tbl = fp->cltbl + 1;
    DWORD cl = ofs / fat_cluster_bytes(fp->obj.fs);
    for (;;) {
        DWORD ncl = *tbl++;
        if (ncl == 0) {
            return 0;
        }
        if (cl < ncl) {
            return *tbl + cl;
        }
        cl -= ncl;
        tbl++;
    }
}

// A cluster after the end of the chain: the first one starts a chain of
// its own, linked at the next sync (FIL.link_to), so a device that commits
// the writes of a long write in parts never holds a chain longer than the
// entry's size; the next ones follow it.
static FRESULT grow_chain(FIL *fp, DWORD *c) {
    FATFS *fs = fp->obj.fs;
    if (fp->link_to != 0) {
        return fat_stretch(fs, fp->clust, c);
    }
    FRESULT res = fat_stretch(fs, 0, c);
    if (res == FR_OK && *c != 0) {
        fp->link_from = fp->clust;
        fp->link_to = *c;
    }
    return res;
}

// The cluster that byte fptr starts, at a cluster boundary.  Writing grows
// the chain; *clst is then 0 when the volume is full.
DRIVE_PATH static FRESULT enter_cluster(FIL *fp, bool write, DWORD *clst) {
    FATFS *fs = fp->obj.fs;
    FRESULT res = FR_OK;
    DWORD c;
    if (fp->fptr == 0) {
        c = fp->obj.sclust;
        if (c == 0 && write) {
            res = fat_stretch(fs, 0, &c);
            if (res == FR_OK && c != 0) {
                fp->obj.sclust = c;
                fp->flag |= FA_MODIFIED;
            }
        }
    } else if (!write && (fp->flag & FA_LINKMAP) && fp->cltbl) {
        c = linkmap_cluster(fp, fp->fptr);
    } else {
        res = fat_next(fs, fp->clust, &c);
        if (res == FR_OK && c == 0 && write) {
            res = grow_chain(fp, &c);
        }
    }
    *clst = c;
    return res;
}

// --- writes over held clusters -------------------------------------------------
//
// On a journaled device a write into a cluster the device's volume holds
// (FIL.held_clusters) goes to a fresh cluster instead, with the bytes of
// the old one the write leaves; the fresh clusters of one stretch of the
// write form a run that replaces the old ones in the chain (staged FAT
// changes, and the entry's first cluster) as the write ends, so the next
// sync makes the whole write reach the device at once.  Without a fresh
// cluster the write goes into the old one, through the device's journal.

struct AsideRun {
    DWORD prev;       // cluster before the run, 0: the run starts the file
    DWORD first_old;  // first cluster it replaces
    DWORD head;       // its fresh clusters, chained
    DWORD tail;
    DWORD next;       // cluster after the replaced ones, 0: they end the chain
    DWORD count;
};

static FRESULT set_entry_cluster(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    FRESULT res = fat_move_window(fs, fp->dir_sect);
    if (res == FR_OK) {
        fat_set_entry_cluster(fs, fs->win + fp->dir_ofs, fp->obj.sclust);
        fs->wflag = 1;
        fs->changes++;
    }
    return res;
}

// Puts the run in the place of the clusters it replaces, which are freed.
DRIVE_PATH static FRESULT settle_run(FIL *fp, AsideRun *run) {
    if (run->count == 0) {
        return FR_OK;
    }
    FATFS *fs = fp->obj.fs;
    FRESULT res = run->next != 0 ? fat_put(fs, run->tail, run->next) : FR_OK;
    if (res == FR_OK && run->prev != 0) {
        res = fat_put(fs, run->prev, run->head);
    } else if (res == FR_OK) {
        fp->obj.sclust = run->head;
        res = set_entry_cluster(fp);
    }
    if (res == FR_OK) {
        res = fat_free_run(fs, run->first_old, run->count);
    }
    run->count = 0;
    return res;
}

// The cluster before the file's cluster number `index` (0 for the first).
static FRESULT cluster_before(FIL *fp, DWORD index, DWORD *prev) {
    DWORD c = 0;
    for (DWORD i = 0; i < index; i++) {
        FRESULT res = i == 0 ? FR_OK : fat_next(fp->obj.fs, c, &c);
        if (i == 0) {
            c = fp->obj.sclust;
        }
        if (res == FR_OK && c == 0) {
            res = FR_INT_ERR;
        }
        if (res != FR_OK) {
            return res;
        }
    }
    *prev = c;
    return FR_OK;
}

// The cluster before fp->clust in the chain is not known (a write that
// starts within a cluster): it is looked up from the file's start.
#define PREV_UNKNOWN 0xFFFFFFFFu

// Before writing `btw` bytes from fptr into fp->clust (the chain's cluster
// after `prev`): a held cluster that is not fresh is replaced by a fresh
// copy (joining the run), else the run so far is settled and the cluster
// written in place.
DRIVE_PATH static FRESULT write_aside(FIL *fp, AsideRun *run, UINT btw, DWORD prev) {
    FATFS *fs = fp->obj.fs;
    DWORD csz = fat_cluster_bytes(fs);
    DWORD old = fp->clust;
    DWORD fresh = 0;
    FRESULT res = FR_OK;
    bool held = fs->commit_room != 0 && fp->fptr / csz < fp->held_clusters && !fat_fresh(fs, old);
    if (held) {
        res = fat_take_fresh(fs, &fresh);
    }
    if (res == FR_OK && fresh == 0) {
        res = settle_run(fp, run);
    }
    if (res != FR_OK || fresh == 0) {
        return res;
    }
    DWORD next;
    res = fat_next(fs, old, &next);
    if (res == FR_OK && run->count == 0) {
        run->first_old = old;
        run->head = fresh;
        run->prev = prev;
        if (prev == PREV_UNKNOWN) {
            res = cluster_before(fp, fp->fptr / csz, &run->prev);
        }
    } else if (res == FR_OK) {
        res = fat_put(fs, run->tail, fresh);
    }
    if (res != FR_OK) {
        return res;
    }
    run->tail = fresh;
    run->next = next;
    run->count++;
    if (fp->link_to != 0 && fp->link_from == old) {
        fp->link_from = fresh;
    }
    fp->clust = fresh;
    // The old cluster's sectors the write does not cover whole are copied
    // through the window; the last one stays there for the write.
    UINT ofs = fp->fptr % csz;
    LBA_t from = fat_clust2sect(fs, old);
    LBA_t to = fat_clust2sect(fs, fresh);
    for (UINT s = 0; s < fs->csize && res == FR_OK; s++) {
        if (s * SS >= ofs && (s + 1) * SS - ofs <= btw) {
            continue;
        }
        res = fat_move_window(fs, from + s);
        if (res == FR_OK) {
            fs->winsect = to + s;
            fs->wflag = 1;
        }
    }
    return res;
}

// Links the clusters writes added (see FIL.link_to) to the file's chain.
static FRESULT link_grown_chain(FIL *fp) {
    if (fp->link_to == 0) {
        return FR_OK;
    }
    FRESULT res = fat_put(fp->obj.fs, fp->link_from, fp->link_to);
    if (res == FR_OK) {
        fp->link_to = 0;
    }
    return res;
}

// On a journaled device, the chain and the entry as the operation leaves
// them, staged after its FAT changes, so whatever commit comes next (a
// sync, the room made for the sync or another operation) makes the whole
// operation reach the device: a write over a file's bytes that also grows
// it never reaches it with its copies linked in and the old size.
DRIVE_PATH static FRESULT stage_entry(FIL *fp) {
    FRESULT res = link_grown_chain(fp);
    if (res == FR_OK) {
        res = set_entry_cluster(fp);
    }
    if (res == FR_OK) {
        st_dword(fp->obj.fs->win + fp->dir_ofs + DIR_FileSize, fp->obj.objsize);
        fp->obj.fs->changes++;
    }
    return res;
}

// --- write locks ------------------------------------------------------------------

static FFWLOCK *find_wlock(FATFS *fs, LBA_t sect, UINT ofs) {
    for (FFWLOCK &lock : fs->wlock) {
        if (lock.id == fs->id && lock.sect == sect && lock.ofs == ofs) {
            return &lock;
        }
    }
    return nullptr;
}

bool fat_write_locked(const FATFS *fs, LBA_t sect, UINT ofs) {
    return find_wlock(const_cast<FATFS *>(fs), sect, ofs) != nullptr;
}

int f_writers_open(const FATFS *fs) {
    int count = 0;
    if (fs->fs_type == 0) {
        return count;
    }
    for (const FFWLOCK &lock : fs->wlock) {
        if (lock.id == fs->id && !lock.adopted) {
            count++;
        }
    }
    return count;
}

// A slot of another mount's id is free.
static FFWLOCK *free_wlock(FATFS *fs) {
    for (FFWLOCK &lock : fs->wlock) {
        if (lock.id != fs->id) {
            return &lock;
        }
    }
    return nullptr;
}

// FIL.rslot of a file open for writing or for a brief read: no slot.
constexpr BYTE NO_RSLOT = FF_READ_LOCKS;

static FFRLOCK *find_rlock(FATFS *fs, LBA_t sect, UINT ofs) {
    for (FFRLOCK &lock : fs->rlock) {
        if (lock.id == fs->id && lock.count != 0 && !lock.gone && lock.sect == sect && lock.ofs == ofs) {
            return &lock;
        }
    }
    return nullptr;
}

// Readers of the entry at `sect`/`ofs` follow it to `nsect`/`nofs` under
// the short name `name` (a rename), or, with `nsect` 0, lose it (a
// removal).
void fat_move_readers(FATFS *fs, LBA_t sect, UINT ofs, LBA_t nsect, UINT nofs, const BYTE *name) {
    FFRLOCK *lock = find_rlock(fs, sect, ofs);
    if (lock == nullptr) {
        return;
    }
    if (nsect == 0) {
        lock->gone = true;
    } else {
        lock->sect = (DWORD)nsect;
        lock->ofs = (WORD)nofs;
        memcpy(lock->name, name, sizeof lock->name);
    }
    fs->changes++;
}

// The reader's slot for the entry `ent` at `sect`/`ofs`: the entry's own
// when it has one, else a free one.
static FFRLOCK *take_rlock(FATFS *fs, LBA_t sect, UINT ofs, const BYTE *ent) {
    FFRLOCK *lock = find_rlock(fs, sect, ofs);
    if (lock == nullptr) {
        for (FFRLOCK &free : fs->rlock) {
            if (free.id != fs->id || free.count == 0) {
                lock = &free;
                *lock = FFRLOCK{(DWORD)sect, (WORD)ofs, fs->id, 0, false, {}};
                memcpy(lock->name, ent + DIR_Name, sizeof lock->name);
                break;
            }
        }
    }
    if (lock != nullptr) {
        lock->count++;
    }
    return lock;
}

static void release_rlock(FATFS *fs, const FIL *fp) {
    if (fp->rslot == NO_RSLOT) {
        return;
    }
    FFRLOCK &lock = fs->rlock[fp->rslot];
    if (lock.id == fs->id && lock.count != 0) {
        lock.count--;
    }
}

static void release_wlock(FATFS *fs, const FIL *fp) {
    FFWLOCK *lock = find_wlock(fs, fp->dir_sect, fp->dir_ofs);
    if (lock != nullptr) {
        lock->id = 0;
    }
}

// `brief`: a read that ends before anything else can change the volume
// (see f_open_brief) takes no reader slot.
static FRESULT open_file(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode, bool brief) {
    ENTER_VOLUME(fs);
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    fp->obj.fs = nullptr;
    if (!path) {
        return FR_INVALID_NAME;
    }
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    FRESULT res = fat_validate(fs, (mode & ~FA_READ) != 0);
    if (res != FR_OK) {
        return res;
    }
    DirCur cur;
    res = fat_follow_path(fs, &cur, path);
    // Only a missing file goes on (to be made); a failed device call is
    // the open's result, before any answer about the volume's tables.
    if (res != FR_OK && res != FR_NO_FILE) {
        return res;
    }
    if (res == FR_OK && (fs->ns_flag & NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    FFWLOCK *wlock = nullptr;
    if (mode & FA_WRITE) {
        // Checked before anything changes: a second writer must not
        // truncate the chain the first one is writing.
        if (res == FR_OK && fat_write_locked(fs, cur.sect, cur.index % DIR_PER_SECT * SZDIRE)) {
            return FR_LOCKED;
        }
        wlock = free_wlock(fs);
        if (wlock == nullptr) {
            return FR_TOO_MANY_OPEN_FILES;
        }
    }
    BYTE *ent;
    bool modified = false;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            res = fat_dir_register(fs, &cur);
            if (res == FR_OK) {
                res = fat_dir_entry(fs, &cur, &ent);
                if (res != FR_OK) {
                    fat_dir_drop_later(fs, cur.sclust, cur.blk_ofs, cur.index);
                }
            }
            if (res == FR_OK) {
                fat_stamp_entry(ent, get_fattime());
                ent[DIR_Attr] = AM_ARC;
                fs->wflag = 1;
                modified = true;
            }
        } else if (res == FR_OK) {
            res = fat_dir_entry(fs, &cur, &ent);
            if (res == FR_OK) {
                if (ent[DIR_Attr] & (AM_RDO | AM_DIR)) {
                    res = FR_DENIED;
                } else if (mode & FA_CREATE_NEW) {
                    res = FR_EXIST;
                }
            }
            if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) {
                DWORD cl = fat_entry_cluster(fs, ent);
                fat_stamp_entry(ent, get_fattime());
                ent[DIR_Attr] = AM_ARC;
                fat_set_entry_cluster(fs, ent, 0);
                st_dword(ent + DIR_FileSize, 0);
                fs->wflag = 1;
                fs->changes++;
                modified = true;
                if (cl != 0) {
                    res = fat_free_chain(fs, cl, 0);
                }
            }
        }
    } else if (res == FR_OK) {
        res = fat_dir_entry(fs, &cur, &ent);
        if (res == FR_OK) {
            if (ent[DIR_Attr] & AM_DIR) {
                res = FR_NO_FILE;
            } else if ((mode & FA_WRITE) && (ent[DIR_Attr] & AM_RDO)) {
                res = FR_DENIED;
            }
        }
    }
    if (res == FR_OK) {
        res = fat_dir_entry(fs, &cur, &ent);
    }
    if (res != FR_OK) {
        return res;
    }
    DWORD sclust = fat_entry_cluster(fs, ent);
    FSIZE_t size = ld_dword(ent + DIR_FileSize);
    if (sclust == 1 || sclust >= fs->n_fatent || (sclust == 0 && size != 0)) {
        return FR_INT_ERR;
    }
    fp->dir_sect = cur.sect;
    fp->dir_ofs = cur.index % DIR_PER_SECT * SZDIRE;
    fp->obj.id = fs->id;
    fp->obj.attr = ent[DIR_Attr];
    fp->obj.sclust = sclust;
    fp->obj.objsize = size;
    fp->flag = (BYTE)((mode & (FA_READ | FA_WRITE)) | (modified ? FA_MODIFIED : 0));
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->link_to = 0;
    fp->held_clusters = (DWORD)(((QWORD)size + fat_cluster_bytes(fs) - 1) / fat_cluster_bytes(fs));
    fp->cltbl = nullptr;
    fp->seen = fs->changes;
    fp->rslot = NO_RSLOT;
    if (!(mode & FA_WRITE) && !brief) {
        FFRLOCK *rlock = take_rlock(fs, fp->dir_sect, fp->dir_ofs, ent);
        if (rlock == nullptr) {
            return FR_TOO_MANY_OPEN_FILES;
        }
        fp->rslot = (BYTE)(rlock - fs->rlock);
    }
    fp->obj.fs = fs;
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND) {
        res = f_lseek(fp, size);
        if (res != FR_OK) {
            if (!(mode & FA_WRITE)) {
                release_rlock(fs, fp);
            }
            fp->obj.fs = nullptr;
        }
    }
    if (res == FR_OK && wlock != nullptr) {
        *wlock = FFWLOCK{fp->dir_sect, (WORD)fp->dir_ofs, fs->id};
    }
    return res;
}

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    return open_file(fs, fp, path, mode, false);
}

FRESULT f_open_brief(FATFS *fs, FIL *fp, const TCHAR *path) {
    return open_file(fs, fp, path, FA_READ, true);
}

static FRESULT seek_within(FIL *fp, FSIZE_t ofs);
static FRESULT sync_file(FIL *fp);
static FRESULT settle_file(FIL *fp, DWORD tm);

// A write stopped midway left the chain as it was cut: before the file
// grows on, a sync settles it (links what the cut write took, gives back
// what lies past the size, writes the entry) and the position's cluster is
// found again in the settled chain.
static FRESULT settle_cut(FIL *fp) {
    FRESULT res = fat_settle_holding_device_sync(fp->obj.fs, [fp] { return sync_file(fp); });
    if (res != FR_OK || fp->fptr > fp->obj.objsize) {
        return res;
    }
    FSIZE_t at = fp->fptr;
    fp->fptr = 0;
    fp->clust = 0;
    res = seek_within(fp, at);
    fp->fptr = at;
    return res;
}

// A file open for reading only: its size and chain as its entry holds them
// now, when files' chains or sizes changed since it last looked (FIL.seen).
// Its position stays; the cluster it was in is looked up again from the
// start of the chain, the old one may be freed.
FRESULT f_refresh(FIL *fp) {
    ENTER_VOLUME(fp ? fp->obj.fs : nullptr);
    FRESULT res = validate_file(fp);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    if (fp->flag & FA_WRITE) {
        return FR_OK;
    }
    if (fp->rslot == NO_RSLOT) {
        // A brief read follows no change: a file changed under it may be
        // another file's clusters now.
        return fp->seen == fs->changes ? FR_OK : FR_NO_FILE;
    }
    const FFRLOCK &lock = fs->rlock[fp->rslot];
    if (lock.gone) {
        return FR_NO_FILE;
    }
    if (fp->seen == fs->changes) {
        return FR_OK;
    }
    fp->dir_sect = lock.sect;
    fp->dir_ofs = lock.ofs;
    res = fat_move_window(fs, fp->dir_sect);
    if (res != FR_OK) {
        return file_fail(fp, res);
    }
    fp->seen = fs->changes;
    const BYTE *ent = fs->win + fp->dir_ofs;
    if (memcmp(ent + DIR_Name, lock.name, sizeof lock.name) != 0 || (ent[DIR_Attr] & AM_DIR)) {
        return file_fail(fp, FR_INT_ERR);
    }
    DWORD sclust = fat_entry_cluster(fs, ent);
    FSIZE_t size = ld_dword(ent + DIR_FileSize);
    if (sclust == 1 || sclust >= fs->n_fatent || (sclust == 0 && size != 0)) {
        return file_fail(fp, FR_INT_ERR);
    }
    fp->obj.sclust = sclust;
    fp->obj.objsize = size;
    fp->flag &= (BYTE)~FA_LINKMAP;
    FSIZE_t at = fp->fptr;
    fp->fptr = 0;
    fp->clust = 0;
    // The cluster map is dropped: the chain may have changed anywhere.
    // Beyond the end the position waits for the file to grow back to it
    // (the next change looks again).
    res = at <= size ? seek_within(fp, at) : FR_OK;
    fp->fptr = at;
    return res;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    ENTER_VOLUME(fp ? fp->obj.fs : nullptr);
    UINT done = 0;
    if (br) {
        *br = 0;
    }
    FRESULT res = validate_file(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    res = link_grown_chain(fp);
    if (res == FR_OK) {
        res = f_refresh(fp);
    }
    if (res != FR_OK) {
        return file_fail(fp, res);
    }
    FATFS *fs = fp->obj.fs;
    DWORD csz = fat_cluster_bytes(fs);
    FSIZE_t remain = fp->obj.objsize > fp->fptr ? fp->obj.objsize - fp->fptr : 0;
    if (btr > remain) {
        btr = remain;
    }
    BYTE *dst = (BYTE *)buff;
    while (btr > 0) {
        // A step that fails moves nothing: the position keeps its cluster.
        const DWORD clust_before = fp->clust;
        if (fp->fptr % csz == 0) {
            DWORD c;
            res = enter_cluster(fp, false, &c);
            if (res == FR_OK && (c < 2 || c >= fs->n_fatent)) {
                res = FR_INT_ERR;
            }
            if (res != FR_OK) {
                return file_fail(fp, res);
            }
            fp->clust = c;
        }
        LBA_t sect = fat_clust2sect(fs, fp->clust) + fp->fptr % csz / SS;
        UINT ofs = fp->fptr % SS;
        UINT n;
        if (ofs == 0 && btr >= SS) {
            UINT cnt = btr / SS;
            UINT left = fs->csize - fp->fptr % csz / SS;
            if (cnt > left) {
                cnt = left;
            }
            if (fs->wflag && fs->winsect - sect < cnt) {
                res = fat_sync_window(fs);
            }
            if (res == FR_OK) {
                res = fat_disk_read(fs, dst, sect, cnt);
            }
            n = cnt * SS;
        } else {
            res = fat_move_window(fs, sect);
            n = SS - ofs < btr ? SS - ofs : btr;
            if (res == FR_OK) {
                memcpy(dst, fs->win + ofs, n);
            }
        }
        if (res != FR_OK) {
            fp->clust = clust_before;
            return file_fail(fp, res);
        }
        fp->fptr += n;
        dst += n;
        btr -= n;
        done += n;
        if (br) {
            *br = done;
        }
    }
    return FR_OK;
}

DRIVE_PATH FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    ENTER_VOLUME(fp ? fp->obj.fs : nullptr);
    UINT done = 0;
    if (bw) {
        *bw = 0;
    }
    FRESULT res = validate_file(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->obj.fs;
    DWORD csz = fat_cluster_bytes(fs);
    if ((QWORD)fp->fptr + btw > 0xFFFFFFFFu) {
        btw = 0xFFFFFFFFu - fp->fptr;
    }
    if (fp->flag & FA_CUT) {
        res = settle_cut(fp);
        if (res != FR_OK) {
            return res;
        }
    }
    fp->flag &= (BYTE)~FA_LINKMAP;
    // The sectors the write covers and the entry's sector.
    res = fat_make_room(fs, (DWORD)(((QWORD)fp->fptr % SS + btw + SS - 1) / SS) + 1);
    if (res != FR_OK) {
        return file_fail(fp, res);
    }
    const BYTE *src = (const BYTE *)buff;
    const FSIZE_t size_before = fp->obj.objsize;
    const DWORD sclust_before = fp->obj.sclust;
    AsideRun run = {};
    bool entered = true;  // the write is at the start of its first or a next cluster
    DWORD prev = PREV_UNKNOWN;  // the cluster before fp->clust, where known
    while (btw > 0) {
        // A step that fails at a cluster's start moves nothing: the
        // position keeps the cluster before it (within a cluster, one the
        // write put aside stays replaced by its copy).
        const DWORD clust_before = fp->fptr % csz == 0 ? fp->clust : 0;
        if (fp->fptr % csz == 0) {
            entered = true;
            prev = fp->fptr == 0 ? 0 : fp->clust;
            DWORD c;
            if (run.count != 0 && fp->clust == run.tail && run.next != 0) {
                c = run.next;  // the replaced cluster's follower
            } else {
                // Past the held clusters the run ends: the clusters it
                // replaced are free before the chain grows, so a write
                // over the file's end finds every cluster the volume has.
                if (fp->fptr / csz >= fp->held_clusters) {
                    res = settle_run(fp, &run);
                }
                if (res == FR_OK) {
                    res = enter_cluster(fp, true, &c);
                }
            }
            if (res != FR_OK) {
                settle_run(fp, &run);
                return file_fail(fp, res);
            }
            if (c == 0) {
                break;   // volume full: the caller sees a short count
            }
            fp->clust = c;
        }
        res = entered ? write_aside(fp, &run, btw, prev) : FR_OK;
        entered = false;
        if (res != FR_OK) {
            settle_run(fp, &run);
            fp->clust = fp->fptr % csz == 0 ? clust_before : fp->clust;
            return file_fail(fp, res);
        }
        LBA_t sect = fat_clust2sect(fs, fp->clust) + fp->fptr % csz / SS;
        UINT ofs = fp->fptr % SS;
        UINT n;
        if (ofs == 0 && btw >= SS) {
            UINT cnt = btw / SS;
            UINT left = fs->csize - fp->fptr % csz / SS;
            if (cnt > left) {
                cnt = left;
            }
            // A journaled device commits what it was written in order: a
            // changed window (such as the write's first, partial sector)
            // goes to it before the sectors after it, so a commit its room
            // forces within the write never holds those without it.
            if (fs->wflag && fs->winsect - sect >= cnt && fat_journaled(fs)) {
                res = fat_sync_window(fs);
            }
            if (res == FR_OK) {
                res = fat_disk_write(fs, src, sect, cnt);
            }
            if (res == FR_OK && fs->winsect - sect < cnt) {
                // The window holds one of the sectors just written: refresh it.
                memcpy(fs->win, src + (fs->winsect - sect) * SS, SS);
                fs->wflag = 0;
            }
            n = cnt * SS;
        } else {
            if (ofs == 0 && fp->fptr >= fp->obj.objsize) {
                // A sector past the end holds nothing worth reading.
                if (fs->winsect != sect) {
                    res = fat_sync_window(fs);
                    if (res == FR_OK) {
                        fs->winsect = sect;
                    }
                }
                if (res == FR_OK) {
                    memset(fs->win, 0, SS);
                }
            } else {
                res = fat_move_window(fs, sect);
            }
            n = SS - ofs < btw ? SS - ofs : btw;
            if (res == FR_OK) {
                memcpy(fs->win + ofs, src, n);
                fs->wflag = 1;
            }
        }
        if (res != FR_OK) {
            settle_run(fp, &run);
            fp->clust = fp->fptr % csz == 0 ? clust_before : fp->clust;
            return file_fail(fp, res);
        }
        fp->fptr += n;
        src += n;
        btw -= n;
        done += n;
        if (bw) {
            *bw = done;
        }
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    res = settle_run(fp, &run);
    // The entry holds the size and first cluster the last operation left
    // (stage_entry): a write over the file's bytes changes neither.
    bool entry_changed = fp->obj.objsize != size_before || fp->obj.sclust != sclust_before || fp->link_to != 0;
    if (res == FR_OK && done > 0 && entry_changed && fat_journaled(fs)) {
        res = stage_entry(fp);
    }
    return res == FR_OK ? FR_OK : file_fail(fp, res);
}

// Builds the fast-seek map in fp->cltbl (see FIL.cltbl).
static FRESULT build_linkmap(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    DWORD *tbl = fp->cltbl + 1;
    DWORD tlen = fp->cltbl[0];
    DWORD ulen = 2;
    DWORD cl = fp->obj.sclust;
    DWORD steps = 0;
    fp->flag &= (BYTE)~FA_LINKMAP;
    while (cl != 0) {
        DWORD start = cl;
        DWORD ncl = 0;
        DWORD pcl;
        do {
            pcl = cl;
            ncl++;
            FRESULT res = fat_next(fs, cl, &cl);
            if (res == FR_OK && ++steps > fs->n_fatent) {
                res = FR_INT_ERR;
            }
            if (res != FR_OK) {
                return file_fail(fp, res);
            }
        } while (cl == pcl + 1);
        ulen += 2;
        if (ulen <= tlen) {
            *tbl++ = ncl;
            *tbl++ = start;
        }
    }
    fp->cltbl[0] = ulen;
    if (ulen > tlen) {
        return FR_NOT_ENOUGH_CORE;
    }
    *tbl = 0;
    fp->flag |= FA_LINKMAP;
    return FR_OK;
}

// Moves to `ofs` within the file's current size.
static FRESULT seek_within(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    if (ofs == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        return FR_OK;
    }
    DWORD csz = fat_cluster_bytes(fs);
    DWORD target = (ofs - 1) / csz;
    DWORD c;
    if (!(fp->flag & FA_WRITE) && (fp->flag & FA_LINKMAP) && fp->cltbl) {
        c = linkmap_cluster(fp, ofs - 1);
        if (c == 0) {
            return file_fail(fp, FR_INT_ERR);
        }
    } else {
        DWORD index;
        if (fp->fptr > 0 && fp->clust != 0 && (fp->fptr - 1) / csz <= target) {
            index = (fp->fptr - 1) / csz;
            c = fp->clust;
        } else {
            index = 0;
            c = fp->obj.sclust;
        }
        if (c == 0) {
            return file_fail(fp, FR_INT_ERR);
        }
        for (; index < target; index++) {
            FRESULT res = fat_next(fs, c, &c);
            if (res == FR_OK && c == 0) {
                res = FR_INT_ERR;
            }
            if (res != FR_OK) {
                return file_fail(fp, res);
            }
        }
    }
    fp->fptr = ofs;
    fp->clust = c;
    return FR_OK;
}

// Seeking past the end of a file open for writing extends it with zeros;
// opened for reading only, the position stops at the end.
DRIVE_PATH FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    ENTER_VOLUME(fp ? fp->obj.fs : nullptr);
    FRESULT res = validate_file(fp);
    if (res != FR_OK) {
        return res;
    }
    res = link_grown_chain(fp);
    if (res != FR_OK) {
        return file_fail(fp, res);
    }
    if (ofs == CREATE_LINKMAP && fp->cltbl) {
        return build_linkmap(fp);
    }
    res = f_refresh(fp);
    if (res != FR_OK) {
        return res;
    }
    if (ofs <= fp->obj.objsize || !(fp->flag & FA_WRITE)) {
        return seek_within(fp, ofs <= fp->obj.objsize ? ofs : fp->obj.objsize);
    }
    res = seek_within(fp, fp->obj.objsize);
    while (res == FR_OK && fp->fptr < ofs) {
        UINT n = ofs - fp->fptr < SS ? ofs - fp->fptr : SS;
        UINT bw;
        res = f_write(fp, zero_sector, n, &bw);
        if (bw < n) {
            break;
        }
    }
    return res;
}

FRESULT f_truncate(FIL *fp) {
    ENTER_VOLUME(fp ? fp->obj.fs : nullptr);
    FRESULT res = validate_file(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fp->fptr >= fp->obj.objsize) {
        return FR_OK;
    }
    FATFS *fs = fp->obj.fs;
    res = fat_make_room(fs, 1);
    if (res == FR_OK) {
        res = link_grown_chain(fp);
    }
    if (res != FR_OK) {
        return file_fail(fp, res);
    }
    if (fp->fptr == 0) {
        if (fp->obj.sclust != 0) {
            res = fat_free_chain(fs, fp->obj.sclust, 0);
        }
        fp->obj.sclust = 0;
    } else {
        DWORD next;
        res = fat_next(fs, fp->clust, &next);
        if (res == FR_OK && next != 0) {
            res = fat_free_chain(fs, next, fp->clust);
        }
    }
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    fp->flag &= (BYTE)~FA_LINKMAP;
    // The entry takes the new size with the freed clusters (staged after
    // them on a journaled device), so no record reading the file meanwhile
    // takes its entry's size past the shortened chain.
    if (res == FR_OK) {
        res = stage_entry(fp);
    }
    return res == FR_OK ? FR_OK : file_fail(fp, res);
}

// After a stopped write, the chain holds no cluster past the file's size:
// one the write took but never filled is freed, and clusters it started
// a chain of its own with are linked first, so none is left owned by
// nothing.
static FRESULT trim_cut_chain(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    FRESULT res = link_grown_chain(fp);
    if (res != FR_OK || fp->obj.sclust == 0) {
        return res;
    }
    DWORD csz = fat_cluster_bytes(fs);
    DWORD keep = (DWORD)(((QWORD)fp->obj.objsize + csz - 1) / csz);
    if (keep == 0) {
        // The file lets go of the chain first: a free stopped midway leaves
        // the rest to the volume (FATFS.orphan), not to a file that names
        // clusters already freed.
        DWORD first = fp->obj.sclust;
        fp->obj.sclust = 0;
        fp->clust = 0;
        return fat_free_chain(fs, first, 0);
    }
    DWORD last = fp->obj.sclust;
    for (DWORD i = 1; i < keep && res == FR_OK; i++) {
        res = fat_next(fs, last, &last);
        if (res == FR_OK && last == 0) {
            res = FR_INT_ERR;
        }
    }
    DWORD next = 0;
    if (res == FR_OK) {
        res = fat_next(fs, last, &next);
    }
    if (res == FR_OK && next != 0) {
        res = fat_free_chain(fs, next, last);
    }
    return res;
}

// Settles a changed file's chain and entry: links what its writes added,
// gives back what a stopped write took past its size, and writes its first
// cluster, size and modification time `tm` into its entry (in the window).
static FRESULT settle_file(FIL *fp, DWORD tm) {
    FATFS *fs = fp->obj.fs;
    FRESULT res;
    // On a device without a journal the new clusters and what they hold
    // reach it first; the link and the entry's new size then reach it
    // together (a journaled device has them staged in order already).
    if (fp->link_to != 0 && !fat_journaled(fs)) {
        res = fat_sync_fs(fs);
        if (res == FR_OK) {
            res = link_grown_chain(fp);
        }
        if (res != FR_OK) {
            return res;
        }
    }
    if (fp->flag & FA_CUT) {
        res = trim_cut_chain(fp);
        if (res != FR_OK) {
            return res;
        }
        fp->flag &= (BYTE)~FA_CUT;
    }
    res = fat_move_window(fs, fp->dir_sect);
    if (res != FR_OK) {
        return res;
    }
    BYTE *ent = fs->win + fp->dir_ofs;
    ent[DIR_Attr] |= AM_ARC;
    fat_set_entry_cluster(fs, ent, fp->obj.sclust);
    st_dword(ent + DIR_FileSize, fp->obj.objsize);
    st_dword(ent + DIR_ModTime, tm);
    st_word(ent + DIR_LstAccDate, (WORD)(tm >> 16));
    fs->wflag = 1;
    fs->changes++;
    fp->flag &= (BYTE)~FA_MODIFIED;
    return FR_OK;
}

// The volume takes over what the failed or stopped close of `fp` left
// unsettled: its slot keeps the entry locked and holds what the file did.
// It is settled as if by a stopped write (FA_CUT): the chain ends where the
// size does, and its entry takes the time of the close (`mtime`), not that
// of whichever later call settles it (another writer's given time).
static void adopt_file(FATFS *fs, const FIL *fp, FFWLOCK *lock, DWORD mtime) {
    lock->adopted = true;
    lock->mtime = mtime;
    lock->sclust = fp->obj.sclust;
    lock->size = fp->obj.objsize;
    lock->link_from = fp->link_from;
    lock->link_to = fp->link_to;
    fs->n_adopted++;
}

DRIVE_PATH FRESULT fat_settle_adopted(FATFS *fs) {
    if (fs->n_adopted == 0) {
        return FR_OK;
    }
    for (FFWLOCK &lock : fs->wlock) {
        if (lock.id != fs->id || !lock.adopted) {
            continue;
        }
        // Off the list while it is settled, as the orphan is: a sync the
        // settling runs finishes the other files, not this one again.
        lock.adopted = false;
        fs->n_adopted--;
        FIL file = {};
        file.obj.fs = fs;
        file.obj.id = fs->id;
        file.obj.sclust = lock.sclust;
        file.obj.objsize = lock.size;
        file.flag = FA_WRITE | FA_MODIFIED | FA_CUT;
        file.dir_sect = lock.sect;
        file.dir_ofs = lock.ofs;
        file.link_from = lock.link_from;
        file.link_to = lock.link_to;
        FRESULT res = settle_file(&file, lock.mtime);
        if (res != FR_OK && res != FR_INT_ERR) {
            // Taken again with what the steps that ran changed.
            adopt_file(fs, &file, &lock, lock.mtime);
            return res;
        }
        // Settled, or a broken chain left to a check of the volume.
        lock.id = 0;
    }
    return FR_OK;
}

FRESULT f_sync(FIL *fp) {
    ENTER_VOLUME(fp ? fp->obj.fs : nullptr);
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    return sync_file(fp);
}

static FRESULT sync_file(FIL *fp) {
    // A file open only for reading has nothing to write: a read that
    // failed has reported its error, and the sync, or the close, of that
    // file loses nothing and does not report it again.
    if (!(fp->flag & FA_WRITE)) {
        return fat_validate_obj(&fp->obj);
    }
    // A file whose chain broke writes nothing more; one whose device failed
    // is settled here from what its accepted writes left (FA_CUT).
    FRESULT res = fat_validate_obj(&fp->obj);
    if (res == FR_OK) {
        res = (FRESULT)fp->err;
    }
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = fp->obj.fs;
    if (fp->flag & FA_MODIFIED) {
        res = fat_make_room(fs, 1);
        if (res == FR_OK) {
            res = settle_file(fp, get_fattime());
        }
        if (res != FR_OK) {
            return file_fail(fp, res);
        }
    }
    res = fat_sync_fs(fs);
    if (res != FR_OK) {
        return file_fail(fp, res);
    }
    fp->held_clusters = (DWORD)(((QWORD)fp->obj.objsize + fat_cluster_bytes(fs) - 1) / fat_cluster_bytes(fs));
    return FR_OK;
}

// Closing always ends the record, even when the final sync fails or is
// stopped (Ctrl-C, the board's end), so a file does not stay open for ever
// and its entry locked against the next open: what the sync left unsettled
// is the volume's to settle before its next use (adopt_file).
FRESULT f_close(FIL *fp) {
    ENTER_VOLUME(fp ? fp->obj.fs : nullptr);
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = fat_validate_obj(&fp->obj);
    if (res == FR_INVALID_OBJECT) {
        if (fp->obj.fs == nullptr) {
            return res;
        }
        // Its volume was unmounted or mounted again: the slots it held are
        // the new mount's, and a reader loses nothing by ending.
        fp->obj.fs = nullptr;
        return (fp->flag & FA_WRITE) ? res : FR_OK;
    }
    if (res == FR_OK) {
        res = f_sync(fp);
    }
    if (fp->obj.fs != nullptr) {
        FFWLOCK *lock = find_wlock(fp->obj.fs, fp->dir_sect, fp->dir_ofs);
        if ((fp->flag & (FA_WRITE | FA_MODIFIED)) == (FA_WRITE | FA_MODIFIED) && res != FR_INT_ERR &&
            lock != nullptr) {
            adopt_file(fp->obj.fs, fp, lock, get_fattime());
        } else if (fp->flag & FA_WRITE) {
            release_wlock(fp->obj.fs, fp);
        } else {
            release_rlock(fp->obj.fs, fp);
        }
    }
    fp->obj.fs = nullptr;
    return res;
}
