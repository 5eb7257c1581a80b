// Operations on directories and entries: listing, stat, mkdir, unlink,
// rename, time stamps, the current directory, free space and the label.
#include "lib/fatfs/ff_internal.h"

// Works on directory entries through a cursor (DirCur) and the volume's single sector window. A
// call given a path checks the volume, follows the path to a cursor, then gets a pointer to the
// entry's bytes in the window. That pointer holds only until something moves the window, so values
// needed later are copied out first. A change sets wflag and ends in fat_sync_fs, which writes the
// window, FSInfo and the device cache. Clusters are prepared before an entry names them and freed
// after their entry is gone. Cluster 0 stands for the root in the current directory and in ".."
// entries.
static void cur_from_dir(const FF_DIR *dp, DirCur *cur) {
    cur->sclust = dp->obj.sclust;
    cur->index = dp->index;
    cur->clust = dp->clust;
    cur->sect = dp->sect;
    // dir_from_cur saves no blk_ofs, so a cursor rebuilt from an open directory starts with the
    // current index in its place.
    cur->blk_ofs = dp->index;
}

// Leaves obj.sclust alone: f_opendir sets it once, and moving through the listing never changes
// it.
static void dir_from_cur(FF_DIR *dp, const DirCur *cur) {
    dp->index = cur->index;
    dp->clust = cur->clust;
    dp->sect = cur->sect;
}

// Checks the volume (for a change when `write`) and resolves `path`.
static FRESULT resolve(FATFS *fs, const TCHAR *path, bool write, DirCur *cur) {
    // The check comes before the path is followed because, for a change, it also finishes stopped
    // work and makes room on the device, which can move the window. If it fails, `cur` is left
    // unset.
    FRESULT res = fat_validate(fs, write);
    return res == FR_OK ? fat_follow_path(fs, cur, path ? path : "") : res;
}

static bool is_dot_entry(const BYTE *ent) {
    // The first byte is enough: a FAT short name cannot contain a dot, so only the "." and ".."
    // entries begin with one.
    return ent[DIR_Name] == '.';
}

// The directory a resolved path names: the cursor's own directory for the
// root, "." and "..", else the first cluster of the entry found.
static FRESULT resolved_dir(FATFS *fs, const DirCur *cur, DWORD *sclust) {
    // No entry can be read here, so the cursor's directory is the answer. The FAT32 root has a
    // real cluster number, which is turned into 0 so that the root has one value on every FAT
    // type.
    if (fs->ns_flag & NS_NONAME) {
        *sclust = cur->sclust == fat_root_sclust(fs) ? 0 : cur->sclust;
        return FR_OK;
    }
    BYTE *ent;
    FRESULT res = fat_dir_entry(fs, cur, &ent);
    if (res != FR_OK) {
        return res;
    }
    if (!(ent[DIR_Attr] & AM_DIR)) {
        return FR_NO_PATH;
    }
    DWORD clst = fat_entry_cluster(fs, ent);
    // Data clusters are numbered from 2 to n_fatent - 1, so a volume of 100 clusters has n_fatent
    // 102 and accepts 2 to 101. A directory always owns a cluster, so 0 here is a corrupted entry,
    // not an empty directory.
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    *sclust = clst;
    return FR_OK;
}

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path) {
    ENTER_VOLUME(fs);
    if (!dp) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first, so that an open that fails leaves an object fat_validate_obj refuses.
    dp->obj.fs = nullptr;
    DirCur cur;
    FRESULT res = resolve(fs, path, false, &cur);
    DWORD sclust = 0;
    if (res == FR_OK) {
        res = resolved_dir(fs, &cur, &sclust);
    } else if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res != FR_OK) {
        return res;
    }
    // After the lookup the cursor stands in the parent; it is pointed at the directory itself, and
    // the seek to 0 fills in the rest of the position.
    cur.sclust = sclust;
    res = fat_dir_seek(fs, &cur, 0);
    if (res != FR_OK) {
        return res;
    }
    dp->obj.fs = fs;
    // The mount's number ties the listing to this mount: mounting again gives the volume a new id,
    // and fat_validate_obj then refuses the old object.
    dp->obj.id = fs->id;
    dp->obj.attr = AM_DIR;
    dp->obj.sclust = cur.sclust;
    dp->obj.objsize = 0;
    dir_from_cur(dp, &cur);
    return FR_OK;
}

FRESULT f_closedir(FF_DIR *dp) {
    ENTER_VOLUME(dp ? dp->obj.fs : nullptr);
    if (!dp) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = fat_validate_obj(&dp->obj);
    if (res == FR_INVALID_OBJECT && dp->obj.fs != nullptr) {
        // Its volume was unmounted or mounted again: ending it loses nothing.
        res = FR_OK;
    }
    // Detached whatever the result, so a failed close cannot be repeated: a second one gives
    // FR_INVALID_OBJECT.
    dp->obj.fs = nullptr;
    return res;
}

// Gives the next entry other than "." and ".."; an empty fname at the end.
// A null `fno` rewinds the listing.
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    ENTER_VOLUME(dp ? dp->obj.fs : nullptr);
    if (!dp) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = fat_validate_obj(&dp->obj);
    if (res != FR_OK) {
        return res;
    }
    FATFS *fs = dp->obj.fs;
    DirCur cur;
    cur_from_dir(dp, &cur);
    if (!fno) {
        res = fat_dir_seek(fs, &cur, 0);
        if (res == FR_OK) {
            dir_from_cur(dp, &cur);
        }
        return res;
    }
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    // Sector 0 marks the end of the listing. It is saved in `dp`, so further calls return an empty
    // name without reading the device, until a rewind.
    while (cur.sect != 0) {
        BYTE *ent;
        res = fat_dir_read(fs, &cur, false, &ent);
        if (res == FR_NO_FILE) {
            cur.sect = 0;
            break;
        }
        if (res != FR_OK) {
            return res;
        }
        // Noted before fat_dir_next, which may load another sector over the bytes `ent` points to.
        bool dot = is_dot_entry(ent);
        if (!dot) {
            fat_entry_info(fs, ent, fno);
        }
        // The cursor moves on before the entry is handed out, so the saved position is that of the
        // next one. On an error `dp` is not updated and stays where this call found it.
        res = fat_dir_next(fs, &cur, false);
        if (res == FR_NO_FILE) {
            cur.sect = 0;
        } else if (res != FR_OK) {
            return res;
        }
        if (!dot) {
            break;
        }
    }
    dir_from_cur(dp, &cur);
    return FR_OK;
}

// Common start of the calls that work on one named entry: checks the
// volume, resolves the path and gives the entry (the root has none).
static FRESULT find_entry(FATFS *fs, const TCHAR *path, bool write, DirCur *cur, BYTE **ent) {
    FRESULT res = resolve(fs, path, write, cur);
    if (res != FR_OK) {
        return res;
    }
    // The path lookup leaves this flag in the volume, so it describes the last path followed and
    // has to be read before another lookup.
    if (fs->ns_flag & NS_NONAME) {
        return FR_INVALID_NAME;
    }
    return fat_dir_entry(fs, cur, ent);
}

// The root and dot names have no entry: FR_INVALID_NAME.
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    ENTER_VOLUME(fs);
    DirCur cur;
    BYTE *ent;
    FRESULT res = find_entry(fs, path, false, &cur, &ent);
    // A null `fno` makes the call a plain test for existence.
    if (res == FR_OK && fno) {
        fat_entry_info(fs, ent, fno);
    }
    return res;
}

FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    ENTER_VOLUME(fs);
    DirCur cur;
    FRESULT res = resolve(fs, path, true, &cur);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    // FR_NO_FILE is the one result that allows creation: the parent was found and only the last
    // name is missing, with the cursor in that parent.
    if (res != FR_NO_FILE) {
        return res;
    }
    // Read once, so that ".", ".." and the entry in the parent carry the same time.
    DWORD tm = get_fattime();
    DWORD dcl;
    res = fat_stretch(fs, 0, &dcl);
    if (res != FR_OK) {
        return res;
    }
    // fat_stretch reports a full volume as success with cluster 0.
    if (dcl == 0) {
        return FR_DENIED;
    }
    // Zeroed before any entry names it: a zero first byte ends a directory, while old data would
    // be read as entries. The zeroing leaves the window on the cluster's last sector, hence the
    // move back to the first.
    res = fat_zero_cluster(fs, dcl);
    if (res == FR_OK) {
        res = fat_move_window(fs, fat_clust2sect(fs, dcl));
    }
    if (res == FR_OK) {
        BYTE *dot = fs->win;
        memset(dot, ' ', 11);
        dot[0] = '.';
        dot[DIR_Attr] = AM_DIR;
        fat_stamp_entry(dot, tm);
        fat_set_entry_cluster(fs, dot, dcl);
        BYTE *dotdot = fs->win + SZDIRE;
        memcpy(dotdot, dot, SZDIRE);
        dotdot[1] = '.';
        // By FAT convention ".." holds 0 when the parent is the root, on FAT32 too, where the root
        // has a cluster number of its own.
        fat_set_entry_cluster(fs, dotdot, cur.sclust == fat_root_sclust(fs) ? 0 : cur.sclust);
        // Must be set before fat_dir_register moves the window, or the two dot entries would be
        // lost.
        fs->wflag = 1;
        res = fat_dir_register(fs, &cur);
    }
    BYTE *ent;
    if (res == FR_OK) {
        res = fat_dir_entry(fs, &cur, &ent);
        if (res != FR_OK) {
            // The name is already in the parent but its entry could not be reached to be filled
            // in, so the volume is left to remove it, from the name's first slot to its last.
            fat_dir_drop_later(fs, cur.sclust, cur.blk_ofs, cur.index);
        }
    }
    if (res != FR_OK) {
        // No finished entry names the cluster yet, so it is given back. The result is ignored: the
        // caller gets the error that stopped the creation.
        fat_free_chain(fs, dcl, 0);
        return res;
    }
    ent[DIR_Attr] = AM_DIR;
    fat_stamp_entry(ent, tm);
    fat_set_entry_cluster(fs, ent, dcl);
    fs->wflag = 1;
    return fat_sync_fs(fs);
}

// True when directory `sclust` holds nothing but "." and "..".
static FRESULT dir_is_empty(FATFS *fs, DWORD sclust, bool *empty) {
    DirCur cur;
    cur.sclust = sclust;
    FRESULT res = fat_dir_seek(fs, &cur, 0);
    while (res == FR_OK) {
        BYTE *ent;
        res = fat_dir_read(fs, &cur, false, &ent);
        if (res != FR_OK) {
            break;
        }
        if (!is_dot_entry(ent)) {
            *empty = false;
            return FR_OK;
        }
        res = fat_dir_next(fs, &cur, false);
    }
    // Running out of entries, whether in the read or in the step to the next, is what proves the
    // directory empty. On any other error `empty` is not written.
    if (res == FR_NO_FILE) {
        *empty = true;
        return FR_OK;
    }
    return res;
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    ENTER_VOLUME(fs);
    DirCur cur;
    BYTE *ent;
    FRESULT res = find_entry(fs, path, true, &cur, &ent);
    if (res != FR_OK) {
        return res;
    }
    // An entry is identified by its sector and byte offset there. With 16 entries of 32 bytes in a
    // 512-byte sector, index 18 gives 18 % 16 * 32 = 64.
    if (fat_write_locked(fs, cur.sect, cur.index % DIR_PER_SECT * SZDIRE)) {
        return FR_LOCKED;
    }
    if (ent[DIR_Attr] & AM_RDO) {
        return FR_DENIED;
    }
    // Taken now because dir_is_empty below moves the window away from `ent`.
    DWORD dclst = fat_entry_cluster(fs, ent);
    if (ent[DIR_Attr] & AM_DIR) {
        if (dclst < 2 || dclst >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        // The current directory is kept even when empty, since relative paths and f_getcwd start
        // from its cluster.
        if (dclst == fs->cdir) {
            return FR_DENIED;
        }
        bool empty = false;
        res = dir_is_empty(fs, dclst, &empty);
        if (res != FR_OK) {
            return res;
        }
        if (!empty) {
            return FR_DENIED;
        }
    }
    // Once begun, the removal is finished: one stopped midway is finished
    // by the volume (FATFS.drop), the chain freed after it.
    fat_move_readers(fs, cur.sect, cur.index % DIR_PER_SECT * SZDIRE, 0, 0, nullptr);
    // The name goes before the clusters: a stop in between leaves clusters nobody names, which the
    // volume can free later, rather than an entry naming clusters that others may take. An empty
    // file has cluster 0 and no chain to free.
    res = fat_dir_remove(fs, &cur);
    if (res == FR_OK && dclst != 0) {
        res = fat_free_chain(fs, dclst, 0);
    } else if (res != FR_INT_ERR && dclst != 0) {
        fat_free_later(fs, dclst);
    }
    if (res != FR_OK) {
        return res;
    }
    return fat_sync_fs(fs);
}

// Renames or moves a file or directory within the volume.  The target must
// not exist, except as the same entry (a change of case).  A directory
// cannot move into its own subtree.
// Whether the directory `sclust` is the directory `dcl` or lies below it:
// its parents are followed up to the root.
static FRESULT dir_within(FATFS *fs, DWORD sclust, DWORD dcl, bool *within) {
    *within = false;
    DWORD root = fat_root_sclust(fs);
    DWORD p = sclust;
    // Ends at the root in either form, 0 or the FAT32 root cluster. With `sclust` 9, whose parent
    // is 5, and `dcl` 5, the first pass steps from 9 to 5 and the second finds the match.
    for (DWORD n = 0; p != 0 && p != root; n++) {
        if (p == dcl) {
            *within = true;
            return FR_OK;
        }
        // More steps than the volume has clusters means the ".." links form a loop.
        if (n > fs->n_fatent) {
            return FR_INT_ERR;
        }
        FRESULT res = fat_dir_parent(fs, p, &p);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}

FRESULT f_within(FATFS *fs, const TCHAR *folder, const TCHAR *path, bool *within) {
    ENTER_VOLUME(fs);
    *within = false;
    DirCur cf;
    BYTE *ent;
    FRESULT res = find_entry(fs, folder, false, &cf, &ent);
    // A `folder` that is a file contains nothing: the result is FR_OK with *within false.
    if (res != FR_OK || !(ent[DIR_Attr] & AM_DIR)) {
        return res;
    }
    DWORD dcl = fat_entry_cluster(fs, ent);
    DirCur cp;
    res = resolve(fs, path, false, &cp);
    // The cursor holds the directory in which the last name was found. For folder "/a", the path
    // "/a/b" starts from a's cluster and is within, while "/a" itself starts from the root and is
    // not.
    return res == FR_OK ? dir_within(fs, cp.sclust, dcl, within) : res;
}

FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    ENTER_VOLUME(fs);
    DirCur cold;
    BYTE *ent;
    FRESULT res = find_entry(fs, path_old, true, &cold, &ent);
    if (res != FR_OK) {
        return res;
    }
    if (fat_write_locked(fs, cold.sect, cold.index % DIR_PER_SECT * SZDIRE)) {
        return FR_LOCKED;
    }
    BYTE old_ent[SZDIRE];
    // Copied because following the new path moves the window off the old entry.
    memcpy(old_ent, ent, SZDIRE);
    DirCur cnew;
    // Followed directly, not through resolve: the volume was checked and room made for the whole
    // rename above.
    res = fat_follow_path(fs, &cnew, path_new ? path_new : "");
    if (res == FR_OK) {
        // Renaming "a.txt" to "A.TXT" finds the entry being renamed, in the same directory at the
        // same index, and goes on as if the name were free. The root and dot names have no entry
        // and count as existing.
        bool same = !(fs->ns_flag & NS_NONAME) && cnew.sclust == cold.sclust && cnew.index == cold.index;
        if (!same) {
            return FR_EXIST;
        }
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    bool is_dir = old_ent[DIR_Attr] & AM_DIR;
    DWORD dcl = fat_entry_cluster(fs, old_ent);
    if (is_dir) {
        // Not into itself or a folder below it.
        bool into_itself;
        // Starts from the directory that would receive the entry: moving "/a" to "/a/b/c" starts
        // at b, climbs to a and is refused. Otherwise the subtree would be cut off from the root.
        res = dir_within(fs, cnew.sclust, dcl, &into_itself);
        if (res != FR_OK) {
            return res;
        }
        if (into_itself) {
            return FR_INTO_ITSELF;
        }
    }
    // The new entry is made before the old one is removed, so that at no point is the item without
    // a name.
    res = fat_dir_register(fs, &cnew);
    if (res != FR_OK) {
        return res;
    }
    // Stopped before the old entry's removal begins, the rename is undone:
    // the new item is removed (FATFS.drop); from there on it is finished.
    BYTE new_name[11] = {};
    res = fat_dir_entry(fs, &cnew, &ent);
    if (res == FR_OK) {
        // Copies everything from the creation time to the end of the entry, first cluster and size
        // included. The name and the bytes before that time stay as registered for the new name.
        memcpy(ent + DIR_CrtTime10, old_ent + DIR_CrtTime10, SZDIRE - DIR_CrtTime10);
        ent[DIR_Attr] = is_dir ? old_ent[DIR_Attr] : (BYTE)(old_ent[DIR_Attr] | AM_ARC);
        memcpy(new_name, ent + DIR_Name, sizeof new_name);
        fs->wflag = 1;
    }
    // A moved directory's ".." still names its old parent. A rename within the same directory
    // leaves it correct, so it is not touched.
    if (res == FR_OK && is_dir && cnew.sclust != cold.sclust && dcl >= 2 && dcl < fs->n_fatent) {
        DirCur dd;
        dd.sclust = dcl;
        // Entry 1 is where ".." stands, after "." at 0. Its name is compared before the change, so
        // a directory laid out otherwise keeps its entry as it is.
        res = fat_dir_seek(fs, &dd, 1);
        if (res == FR_OK) {
            res = fat_dir_entry(fs, &dd, &ent);
        }
        if (res == FR_OK && memcmp(ent, "..         ", 11) == 0) {
            fat_set_entry_cluster(fs, ent, cnew.sclust == fat_root_sclust(fs) ? 0 : cnew.sclust);
            fs->wflag = 1;
        }
    }
    if (res != FR_OK) {
        fat_dir_drop_later(fs, cnew.sclust, cnew.blk_ofs, cnew.index);
        return res;
    }
    // Called only once the new entry is complete, because after an error above that entry is
    // dropped and the old place stays valid.
    fat_move_readers(fs, cold.sect, cold.index % DIR_PER_SECT * SZDIRE, cnew.sect, cnew.index % DIR_PER_SECT * SZDIRE,
                     new_name);
    res = fat_dir_remove(fs, &cold);
    if (res != FR_OK) {
        return res;
    }
    return fat_sync_fs(fs);
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    ENTER_VOLUME(fs);
    if (!fno) {
        return FR_INVALID_PARAMETER;
    }
    DirCur cur;
    BYTE *ent;
    FRESULT res = find_entry(fs, path, true, &cur, &ent);
    if (res != FR_OK) {
        return res;
    }
    // Only the modification stamp changes; both values are already in FAT's packed form.
    st_word(ent + DIR_ModTime, fno->ftime);
    st_word(ent + DIR_ModDate, fno->fdate);
    fs->wflag = 1;
    return fat_sync_fs(fs);
}

// Sets the attribute bits of `mask` (read-only, hidden, system, archive)
// to those of `attr`; the directory bit stays.
FRESULT f_chmod(FATFS *fs, const TCHAR *path, BYTE attr, BYTE mask) {
    ENTER_VOLUME(fs);
    DirCur cur;
    BYTE *ent;
    FRESULT res = find_entry(fs, path, true, &cur, &ent);
    if (res != FR_OK) {
        return res;
    }
    // Limiting the mask keeps the directory and label bits out of reach. With `attr` 0x01 and
    // `mask` 0x03, an entry of 0x22 becomes 0x01 | 0x20 = 0x21: read-only set, hidden cleared,
    // archive kept.
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    ent[DIR_Attr] = (BYTE)((attr & mask) | (ent[DIR_Attr] & ~mask));
    fs->wflag = 1;
    return fat_sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    ENTER_VOLUME(fs);
    DirCur cur;
    FRESULT res = resolve(fs, path, false, &cur);
    if (res == FR_NO_FILE) {
        return FR_NO_PATH;
    }
    DWORD sclust = 0;
    if (res == FR_OK) {
        res = resolved_dir(fs, &cur, &sclust);
    }
    if (res == FR_OK) {
        // Held in memory only, so nothing is written; a new mount resets it to the root.
        fs->cdir = sclust;
    }
    return res;
}

// Rebuilds the current directory's path by walking up through the ".."
// entries and finding each directory's name in its parent.
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    ENTER_VOLUME(fs);
    FRESULT res = fat_validate(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (!buff || len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    // The path is found from its last name upwards, so it is built backwards from the end of the
    // buffer, with `i` at its first character.
    UINT i = len - 1;
    buff[i] = 0;
    char name[FF_LFN_BUF + 1];
    DWORD dcl = fs->cdir;
    while (dcl != 0) {
        DWORD pcl;
        res = fat_dir_parent(fs, dcl, &pcl);
        if (res != FR_OK) {
            return res;
        }
        DirCur cur;
        cur.sclust = pcl;
        res = fat_dir_seek(fs, &cur, 0);
        BYTE *ent = nullptr;
        while (res == FR_OK) {
            res = fat_dir_read(fs, &cur, false, &ent);
            if (res != FR_OK) {
                break;
            }
            // A directory does not store its own name, so its entry is recognised in the parent by
            // the first cluster.
            if (!is_dot_entry(ent) && (ent[DIR_Attr] & AM_DIR) && fat_entry_cluster(fs, ent) == dcl) {
                break;
            }
            res = fat_dir_next(fs, &cur, false);
        }
        if (res != FR_OK) {
            // The ".." entry led to this parent, so a missing entry there means a damaged volume,
            // not a missing file.
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        // Holds the long name of the entry just read; when it is empty the entry has only its
        // short name.
        if (fs->namebuf[0] != 0) {
            fat_utf16_to_utf8(fs->namebuf, name, sizeof(name));
        } else {
            fat_sfn_to_text(ent, true, name);
        }
        UINT n = (UINT)strlen(name);
        // The name needs its slash too. Each pass uses at least one byte, so a loop in the ".."
        // links ends here as well.
        if (i < n + 1) {
            return FR_NOT_ENOUGH_CORE;
        }
        i -= n;
        memcpy(buff + i, name, n);
        buff[--i] = '/';
        dcl = pcl;
    }
    // Nothing was added, so the current directory is the root; `len` of at least 2 leaves room for
    // the slash.
    if (i == len - 1) {
        buff[--i] = '/';
    }
    // With `len` 8 and the directory "/ab", the text starts at 4 and 8 - 4 = 4 bytes move,
    // terminator included. The two ranges may overlap, hence memmove.
    memmove(buff, buff + i, len - i);
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    ENTER_VOLUME(fs);
    FRESULT res = fat_validate(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // A count above the number of clusters, n_fatent - 2, means it is not known, as after a mount
    // without usable FSInfo. The FAT is then counted once and the result kept.
    if (fs->free_clst > fs->n_fatent - 2) {
        res = fat_count_free(fs);
        if (res != FR_OK) {
            return res;
        }
    }
    if (nclst) {
        *nclst = fs->free_clst;
    }
    return FR_OK;
}

// Offsets of the boot sector's serial number and label: FAT32 moves them.
static UINT bpb_volid(const FATFS *fs) {
    return fs->fs_type == FS_FAT32 ? BS_VolID32 : BS_VolID;
}

// The label entry of the root directory; FR_NO_FILE when there is none.
static FRESULT find_label(FATFS *fs, DirCur *cur, BYTE **ent) {
    cur->sclust = 0;
    FRESULT res = fat_dir_seek(fs, cur, 0);
    return res == FR_OK ? fat_dir_read(fs, cur, true, ent) : res;
}

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    ENTER_VOLUME(fs);
    FRESULT res = fat_validate(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        DirCur cur;
        BYTE *ent;
        res = find_label(fs, &cur, &ent);
        label[0] = 0;
        // A volume without a label is no error: the caller gets an empty string.
        if (res == FR_NO_FILE) {
            res = FR_OK;
        } else if (res == FR_OK) {
            // The name field is padded with spaces to 11 bytes, so "DATA" is cut back to 4
            // characters.
            UINT n = 11;
            while (n > 0 && ent[n - 1] == ' ') {
                n--;
            }
            // The caller's buffer holds 11 characters: bytes outside ASCII show as '?'.
            for (UINT i = 0; i < n; i++) {
                label[i] = ent[i] < 0x80 && ent[i] >= 0x20 ? (TCHAR)ent[i] : '?';
            }
            label[n] = 0;
        }
        if (res != FR_OK) {
            return res;
        }
    }
    if (vsn) {
        res = fat_move_window(fs, fs->volbase);
        if (res != FR_OK) {
            return res;
        }
        *vsn = ld_dword(fs->win + bpb_volid(fs));
    }
    return FR_OK;
}

// The boot sector carries a copy of the label; keep it (and the FAT32
// backup boot sector) the same as the root entry.  Named, an unfinished
// volume (FM_UNFINISHED) is finished.
static FRESULT set_bpb_label(FATFS *fs, const BYTE *name) {
    FRESULT res = fat_move_window(fs, fs->volbase);
    if (res != FR_OK) {
        return res;
    }
    bool fat32 = fs->fs_type == FS_FAT32;
    // 0x29 says that the serial number and label fields are present; without it those bytes are
    // not a label and must not be overwritten.
    if (fs->win[fat32 ? BS_BootSig32 : BS_BootSig] != 0x29) {
        return FR_OK;
    }
    memcpy(fs->win + (fat32 ? BS_VolLab32 : BS_VolLab), name, 11);
    fs->wflag = 1;
    fs->making = false;
    if (fat32) {
        DWORD bk = ld_word(fs->win + BPB_BkBootSec32);
        // The backup has to lie in the reserved sectors before the first FAT: with 32 of them, 6
        // is accepted and 32 would hit the FAT. It is written straight from the window, which
        // already holds the new label.
        if (bk != 0 && bk < fs->fatbase - fs->volbase) {
            res = fat_disk_write(fs, fs->win, fs->volbase + bk, 1);
        }
    }
    return res;
}

FRESULT fat_label_to_boot(FATFS *fs) {
    DirCur cur;
    BYTE *ent;
    BYTE name[11];
    // What FAT boot sectors conventionally hold when the root has no label entry.
    memcpy(name, "NO NAME    ", sizeof name);
    FRESULT res = find_label(fs, &cur, &ent);
    if (res == FR_OK) {
        memcpy(name, ent, sizeof name);
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
    }
    if (res == FR_OK) {
        res = set_bpb_label(fs, name);
    }
    if (res == FR_OK) {
        // Cleared only on success, so after a failure the next change or sync tries again.
        fs->label_unsynced = false;
    }
    return res;
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    ENTER_VOLUME(fs);
    if (!label) {
        return FR_INVALID_NAME;
    }
    FRESULT res = fat_validate(fs, true);
    if (res != FR_OK) {
        return res;
    }
    BYTE name[11];
    memset(name, ' ', sizeof(name));
    UINT n = 0;
    for (const BYTE *p = (const BYTE *)label; *p != 0; p++) {
        BYTE c = *p;
        // Control characters are refused first, and `n` at 11 means a twelfth character, trailing
        // spaces included.
        if (c < 0x20 || c >= 0x7F || strchr("\"*+,./:;<=>?[\\]|", c) || n == 11) {
            return FR_INVALID_NAME;
        }
        name[n++] = (c >= 'a' && c <= 'z') ? (BYTE)(c - 0x20) : c;
    }
    // A label of nothing but spaces ends with `n` 0, which removes the label just as an empty
    // string does.
    while (n > 0 && name[n - 1] == ' ') {
        n--;
    }
    if (n > 0 && name[0] == ' ') {
        return FR_INVALID_NAME;
    }
    DirCur cur;
    BYTE *ent;
    res = find_label(fs, &cur, &ent);
    DWORD tm = get_fattime();
    if (res == FR_OK) {
        if (n > 0) {
            memcpy(ent, name, 11);
            // Writes time and date together: get_fattime has the time in its low half and the date
            // in its high half, the order in which the entry stores them.
            st_dword(ent + DIR_ModTime, tm);
        } else {
            // Marks the slot as deleted, leaving the rest of the directory in place.
            ent[DIR_Name] = DDEM;
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        if (n > 0) {
            // find_label left the cursor's directory set to the root, so the slot is taken there.
            res = fat_dir_alloc(fs, &cur, 1);
            if (res == FR_OK) {
                res = fat_dir_entry(fs, &cur, &ent);
            }
            if (res == FR_OK) {
                // Clears what a deleted entry may have left: a label has no cluster and no size.
                memset(ent, 0, SZDIRE);
                memcpy(ent, name, 11);
                ent[DIR_Attr] = AM_VOL;
                st_dword(ent + DIR_ModTime, tm);
                fs->wflag = 1;
            }
        }
    }
    // Runs even when the root had no label and none was asked for, so a boot sector that still
    // shows an old one is brought into line.
    if (res == FR_OK) {
        // Stopped from here on, the boot sector takes the root's label
        // later.
        fs->label_unsynced = true;
        res = fat_label_to_boot(fs);
    }
    if (res != FR_OK) {
        return res;
    }
    return fat_sync_fs(fs);
}
