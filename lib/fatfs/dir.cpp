// Directories: cursors over entries, items (a short entry with the long
// name entries before it), lookup, creation and removal of items, and
// path resolution.
//
// A directory never holds more than MAX_DIR_ENTRIES entries, so every walk
// over one ends even when its cluster chain loops.
#include "lib/fatfs/ff_internal.h"

// Offsets of the 13 UTF-16 characters in a long-name entry.
static const BYTE lfn_char_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

DWORD fat_entry_cluster(const FATFS *fs, const BYTE *ent) {
    DWORD clst = ld_word(ent + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        clst |= (DWORD)ld_word(ent + DIR_FstClusHI) << 16;
    }
    return clst;
}

void fat_set_entry_cluster(const FATFS *fs, BYTE *ent, DWORD clst) {
    st_word(ent + DIR_FstClusLO, (WORD)clst);
    st_word(ent + DIR_FstClusHI, fs->fs_type == FS_FAT32 ? (WORD)(clst >> 16) : 0);
}

void fat_stamp_entry(BYTE *ent, DWORD tm) {
    st_dword(ent + DIR_CrtTime, tm);
    st_dword(ent + DIR_ModTime, tm);
    st_word(ent + DIR_LstAccDate, (WORD)(tm >> 16));
}

static bool cluster_valid(const FATFS *fs, DWORD clst) {
    return clst >= 2 && clst < fs->n_fatent;
}

// Puts the cursor on entry 0 of the directory starting at `sclust`
// (0: the root).  An impossible cluster number gives FR_INT_ERR.
static FRESULT dir_start(FATFS *fs, DirCur *cur, DWORD sclust) {
    if (sclust == 0) {
        sclust = fat_root_sclust(fs);
    }
    if (sclust != 0 && !cluster_valid(fs, sclust)) {
        return FR_INT_ERR;
    }
    cur->sclust = sclust;
    cur->index = 0;
    cur->blk_ofs = 0;
    cur->clust = sclust;
    cur->sect = sclust == 0 ? fs->dirbase : fat_clust2sect(fs, sclust);
    return FR_OK;
}

// Moves to the next entry.  At the end of the directory: FR_NO_FILE, or
// with `stretch` a new zeroed cluster (FR_DENIED when none can be added).
FRESULT fat_dir_next(FATFS *fs, DirCur *cur, bool stretch) {
    DWORD idx = cur->index + 1;
    FRESULT end = stretch ? FR_DENIED : FR_NO_FILE;
    if (idx >= MAX_DIR_ENTRIES || cur->sect == 0) {
        return end;
    }
    if (cur->sclust == 0) {
        if (idx >= fs->n_rootdir) {
            return end;
        }
        if (idx % DIR_PER_SECT == 0) {
            cur->sect++;
        }
    } else if (idx % DIR_PER_SECT == 0) {
        if ((idx / DIR_PER_SECT) % fs->csize == 0) {
            DWORD next;
            FRESULT res = fat_next(fs, cur->clust, &next);
            if (res != FR_OK) {
                return res;
            }
            if (next == 0) {
                if (!stretch) {
                    return FR_NO_FILE;
                }
                // The new cluster joins the directory once zeroed, so a
                // stop never leaves it a cluster of stale entries.
                res = fat_stretch(fs, 0, &next);
                if (res != FR_OK) {
                    return res;
                }
                if (next == 0) {
                    return FR_DENIED;
                }
                res = fat_zero_cluster(fs, next);
                if (res == FR_OK) {
                    res = fat_put(fs, cur->clust, next);
                }
                if (res != FR_OK) {
                    fat_free_run(fs, next, 1);
                    return res;
                }
            }
            cur->clust = next;
            cur->sect = fat_clust2sect(fs, next);
        } else {
            cur->sect++;
        }
    }
    cur->index = idx;
    return FR_OK;
}

FRESULT fat_dir_seek(FATFS *fs, DirCur *cur, DWORD index) {
    FRESULT res = dir_start(fs, cur, cur->sclust);
    if (res != FR_OK) {
        return res;
    }
    if (cur->sclust == 0) {
        if (index >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        cur->sect = fs->dirbase + index / DIR_PER_SECT;
    } else {
        if (index >= MAX_DIR_ENTRIES) {
            return FR_INT_ERR;
        }
        DWORD per_clust = (DWORD)fs->csize * DIR_PER_SECT;
        for (DWORD hops = index / per_clust; hops > 0; hops--) {
            DWORD next;
            res = fat_next(fs, cur->clust, &next);
            if (res != FR_OK) {
                return res;
            }
            if (next == 0) {
                return FR_INT_ERR;
            }
            cur->clust = next;
        }
        cur->sect = fat_clust2sect(fs, cur->clust) + index % per_clust / DIR_PER_SECT;
    }
    cur->index = index;
    return FR_OK;
}

FRESULT fat_dir_entry(FATFS *fs, const DirCur *cur, BYTE **ent) {
    if (cur->sect == 0) {
        return FR_INT_ERR;
    }
    FRESULT res = fat_move_window(fs, cur->sect);
    if (res == FR_OK) {
        *ent = fs->win + cur->index % DIR_PER_SECT * SZDIRE;
    }
    return res;
}

// Finds the next item from the cursor on: a file or directory entry with
// its long name collected in namebuf (empty when it has none or the long
// entries do not belong to it), or with `label` the volume label entry.
// The cursor stays on the short entry, which *item points at in the window;
// blk_ofs marks the item's first entry.
FRESULT fat_dir_read(FATFS *fs, DirCur *cur, bool label, BYTE **item) {
    UINT ord = 0;      // long-name entry expected next, counting down; 0: none
    UINT total = 0;
    BYTE sum = 0;
    DWORD blk = 0;
    for (;;) {
        BYTE *ent;
        FRESULT res = fat_dir_entry(fs, cur, &ent);
        if (res != FR_OK) {
            return res;
        }
        BYTE c = ent[DIR_Name];
        if (c == 0) {
            return FR_NO_FILE;
        }
        BYTE attr = ent[DIR_Attr] & AM_MASK;
        if (c == DDEM) {
            ord = 0;
        } else if (attr == AM_LFN) {
            UINT n = c & 0x3F & ~LLEF;
            if ((c & LLEF) && n >= 1 && n <= 20) {
                ord = total = n;
                sum = ent[LDIR_Chksum];
                blk = cur->index;
            } else if (ord > 1 && c == ord - 1 && ent[LDIR_Chksum] == sum) {
                ord = c;
            } else {
                ord = 0;
            }
            if (ord != 0) {
                WCHAR *dst = fs->namebuf + (ord - 1) * 13;
                for (UINT i = 0; i < 13; i++) {
                    dst[i] = ld_word(ent + lfn_char_ofs[i]);
                }
            }
        } else if (attr & AM_VOL) {
            if (label && (attr & ~AM_ARC) == AM_VOL) {
                cur->blk_ofs = cur->index;
                fs->namebuf[0] = 0;
                *item = ent;
                return FR_OK;
            }
            ord = 0;
        } else if (!label) {
            UINT len = 0;
            if (ord == 1 && fat_sfn_sum(ent) == sum) {
                while (len < total * 13 && fs->namebuf[len] != 0) {
                    len++;
                }
                if (len > FF_MAX_LFN) {
                    len = 0;
                }
            }
            fs->namebuf[len] = 0;
            cur->blk_ofs = len ? blk : cur->index;
            *item = ent;
            return FR_OK;
        } else {
            ord = 0;
        }
        res = fat_dir_next(fs, cur, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Looks for the name in lfnbuf in the cursor's directory, by the items'
// long names or by their short names (which other systems may have written
// alone, in their code page and with case bits), ignoring case.
FRESULT fat_dir_find(FATFS *fs, DirCur *cur) {
    WCHAR sfn_text[13];
    FRESULT res = fat_dir_seek(fs, cur, 0);
    if (res != FR_OK) {
        return res;
    }
    for (;;) {
        BYTE *ent;
        res = fat_dir_read(fs, cur, false, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (fs->namebuf[0] != 0 && fat_lfn_equal(fs->namebuf, fs->lfnbuf)) {
            return FR_OK;
        }
        fat_sfn_to_wide(ent, false, sfn_text);
        if (fat_lfn_equal(sfn_text, fs->lfnbuf)) {
            return FR_OK;
        }
        res = fat_dir_next(fs, cur, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Finds `n_ent` consecutive free entries, growing the directory when needed,
// and leaves the cursor on the first.  FR_DENIED when the directory is full.
FRESULT fat_dir_alloc(FATFS *fs, DirCur *cur, UINT n_ent) {
    FRESULT res = fat_dir_seek(fs, cur, 0);
    if (res != FR_OK) {
        return res;
    }
    UINT run = 0;
    DWORD start = 0;
    for (;;) {
        BYTE *ent;
        res = fat_dir_entry(fs, cur, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (ent[DIR_Name] == DDEM || ent[DIR_Name] == 0) {
            if (run == 0) {
                start = cur->index;
            }
            if (++run == n_ent) {
                res = fat_dir_seek(fs, cur, start);
                cur->blk_ofs = start;
                return res;
            }
        } else {
            run = 0;
        }
        res = fat_dir_next(fs, cur, true);
        if (res != FR_OK) {
            return res;
        }
    }
}

#define TAIL_LIMIT 4096

// Picks the lowest numeric tail that no short name in the directory uses.
static FRESULT choose_tail(FATFS *fs, DirCur *cur, BYTE *sfn) {
    BYTE used[TAIL_LIMIT / 8];
    memset(used, 0, sizeof(used));
    DirCur scan = *cur;
    FRESULT res = fat_dir_seek(fs, &scan, 0);
    while (res == FR_OK) {
        BYTE *ent;
        res = fat_dir_entry(fs, &scan, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (ent[DIR_Name] == 0) {
            break;
        }
        BYTE attr = ent[DIR_Attr] & AM_MASK;
        if (ent[DIR_Name] != DDEM && attr != AM_LFN && !(attr & AM_VOL) && memcmp(ent + 8, sfn + 8, 3) == 0) {
            int tilde = -1;
            for (int i = 0; i < 8; i++) {
                if (ent[i] == '~') {
                    tilde = i;
                }
            }
            DWORD n = 0;
            int i = tilde + 1;
            for (; tilde >= 0 && i < 8 && ent[i] >= '0' && ent[i] <= '9'; i++) {
                n = n * 10 + (ent[i] - '0');
            }
            if (tilde >= 0 && i > tilde + 1 && n >= 1 && n < TAIL_LIMIT) {
                BYTE cand[11];
                fat_sfn_with_tail(sfn, n, cand);
                if (memcmp(cand, ent, 11) == 0) {
                    used[n / 8] |= (BYTE)(1 << (n % 8));
                }
            }
        }
        res = fat_dir_next(fs, &scan, false);
    }
    if (res != FR_OK && res != FR_NO_FILE) {
        return res;
    }
    for (DWORD n = 1; n < TAIL_LIMIT; n++) {
        if (!(used[n / 8] & (1 << (n % 8)))) {
            BYTE out[11];
            fat_sfn_with_tail(sfn, n, out);
            memcpy(sfn, out, 11);
            return FR_OK;
        }
    }
    return FR_DENIED;
}

static FRESULT write_item(FATFS *fs, DirCur *cur, const BYTE *sfn, UINT len, UINT n_ent);

// Writes a new item for the name in lfnbuf into the cursor's directory: its
// long-name entries and a zeroed short entry holding the short name.  The
// cursor ends on the short entry for the caller to fill in.
FRESULT fat_dir_register(FATFS *fs, DirCur *cur) {
    BYTE sfn[12];
    memcpy(sfn, fs->sfnbuf, 12);
    FRESULT res;
    if (fs->ns_flag & NS_LOSS) {
        res = choose_tail(fs, cur, sfn);
        if (res != FR_OK) {
            return res;
        }
    }
    UINT len = 0;
    while (fs->lfnbuf[len] != 0) {
        len++;
    }
    UINT n_ent = (fs->ns_flag & NS_LFN) ? (len + 12) / 13 + 1 : 1;
    res = fat_dir_alloc(fs, cur, n_ent);
    if (res != FR_OK) {
        return res;
    }
    DWORD start = cur->index;
    res = write_item(fs, cur, sfn, len, n_ent);
    if (res != FR_OK) {
        fat_dir_drop_later(fs, cur->sclust, start, start + n_ent - 1);
        return res;
    }
    cur->blk_ofs = start;
    return FR_OK;
}

// Writes the `n_ent` entries of an item from the cursor on: the long name
// in lfnbuf (`len` units) and the short name `sfn`.
static FRESULT write_item(FATFS *fs, DirCur *cur, const BYTE *sfn, UINT len, UINT n_ent) {
    FRESULT res;
    BYTE sum = fat_sfn_sum(sfn);
    BYTE *ent;
    for (UINT k = n_ent - 1; k >= 1; k--) {
        res = fat_dir_entry(fs, cur, &ent);
        if (res != FR_OK) {
            return res;
        }
        memset(ent, 0, SZDIRE);
        ent[LDIR_Ord] = (BYTE)(k | (k == n_ent - 1 ? LLEF : 0));
        ent[LDIR_Attr] = AM_LFN;
        ent[LDIR_Chksum] = sum;
        for (UINT i = 0; i < 13; i++) {
            UINT pos = (k - 1) * 13 + i;
            WCHAR c = pos < len ? fs->lfnbuf[pos] : pos == len ? 0 : 0xFFFF;
            st_word(ent + lfn_char_ofs[i], c);
        }
        fs->wflag = 1;
        res = fat_dir_next(fs, cur, false);
        if (res != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    res = fat_dir_entry(fs, cur, &ent);
    if (res != FR_OK) {
        return res;
    }
    memset(ent, 0, SZDIRE);
    memcpy(ent + DIR_Name, sfn, 11);
    if (!(fs->ns_flag & NS_LFN)) {
        ent[DIR_NTres] = (BYTE)(((fs->ns_flag & NS_BODY) ? NT_BODY_LOWER : 0) |
                                ((fs->ns_flag & NS_EXT) ? NT_EXT_LOWER : 0));
    }
    fs->wflag = 1;
    return FR_OK;
}

void fat_dir_drop_later(FATFS *fs, DWORD sclust, DWORD first, DWORD last) {
    if (!fs->drop) {
        fs->drop = true;
        fs->drop_dir = sclust;
        fs->drop_first = first;
        fs->drop_last = last;
    }
}

FRESULT fat_dir_finish_drop(FATFS *fs) {
    if (!fs->drop) {
        return FR_OK;
    }
    fs->drop = false;
    DirCur cur;
    cur.sclust = fs->drop_dir;
    cur.blk_ofs = fs->drop_first;
    cur.index = fs->drop_last;
    return fat_dir_remove(fs, &cur);
}

FRESULT fat_dir_remove(FATFS *fs, DirCur *cur) {
    DWORD last = cur->index;
    DirCur pos = *cur;
    FRESULT res = fat_dir_seek(fs, &pos, cur->blk_ofs);
    for (;;) {
        if (res != FR_OK) {
            if (res != FR_INT_ERR) {
                fat_dir_drop_later(fs, cur->sclust, cur->blk_ofs, last);
            }
            return res;
        }
        BYTE *ent;
        res = fat_dir_entry(fs, &pos, &ent);
        if (res != FR_OK) {
            continue;
        }
        ent[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (pos.index >= last) {
            // Readers of the item lose it, also of one a stopped call left
            // half made that a reader opened before the volume removed it.
            fat_move_readers(fs, pos.sect, pos.index % DIR_PER_SECT * SZDIRE, 0, 0, nullptr);
            return FR_OK;
        }
        res = fat_dir_next(fs, &pos, false);
    }
}

// First cluster of the parent of directory `sclust`, from its ".." entry
// (0 for the root).
FRESULT fat_dir_parent(FATFS *fs, DWORD sclust, DWORD *parent) {
    if (sclust == 0 || sclust == fat_root_sclust(fs)) {
        *parent = 0;
        return FR_OK;
    }
    DirCur cur;
    cur.sclust = sclust;
    FRESULT res = fat_dir_seek(fs, &cur, 1);
    if (res != FR_OK) {
        return res;
    }
    BYTE *ent;
    res = fat_dir_entry(fs, &cur, &ent);
    if (res != FR_OK) {
        return res;
    }
    if (memcmp(ent, "..         ", 11) != 0 || !(ent[DIR_Attr] & AM_DIR)) {
        return FR_INT_ERR;
    }
    DWORD clst = fat_entry_cluster(fs, ent);
    if (clst == fat_root_sclust(fs)) {
        clst = 0;
    }
    if (clst != 0 && !cluster_valid(fs, clst)) {
        return FR_INT_ERR;
    }
    *parent = clst;
    return FR_OK;
}

// Resolves `path` from the root (leading separator) or from the current
// directory.  FR_OK: the cursor is on the item of the last segment, or,
// with NS_NONAME in ns_flag, the path names a directory itself (the root,
// "." or "..") and the cursor is at the start of that directory.
// FR_NO_FILE: only the last segment is missing; the cursor is in its
// parent directory and lfnbuf holds its name, ready for creation.
FRESULT fat_follow_path(FATFS *fs, DirCur *cur, const TCHAR *path) {
    DWORD sclust = fs->cdir;
    if (*path == '/' || *path == '\\') {
        sclust = 0;
        while (*path == '/' || *path == '\\') {
            path++;
        }
    }
    FRESULT res = dir_start(fs, cur, sclust);
    if (res != FR_OK) {
        return res;
    }
    if (*path == 0) {
        fs->ns_flag = NS_NONAME;
        return FR_OK;
    }
    for (;;) {
        res = fat_parse_segment(fs, &path);
        if (res != FR_OK) {
            return res;
        }
        BYTE ns = fs->ns_flag;
        if (ns & NS_DOT) {
            if (fs->lfnbuf[1] == '.') {
                DWORD parent;
                res = fat_dir_parent(fs, cur->sclust, &parent);
                if (res == FR_OK) {
                    res = dir_start(fs, cur, parent);
                }
                if (res != FR_OK) {
                    return res;
                }
            }
            if (ns & NS_LAST) {
                fs->ns_flag = NS_NONAME;
                return FR_OK;
            }
            continue;
        }
        res = fat_dir_find(fs, cur);
        if (res != FR_OK) {
            return (res == FR_NO_FILE && !(ns & NS_LAST)) ? FR_NO_PATH : res;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        BYTE *ent;
        res = fat_dir_entry(fs, cur, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (!(ent[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        DWORD clst = fat_entry_cluster(fs, ent);
        if (!cluster_valid(fs, clst)) {
            return FR_INT_ERR;
        }
        res = dir_start(fs, cur, clst);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Fills `fno` from a short entry and the long name in namebuf.
void fat_entry_info(FATFS *fs, const BYTE *ent, FILINFO *fno) {
    fno->fattrib = ent[DIR_Attr] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld_dword(ent + DIR_FileSize);
    fno->fdate = ld_word(ent + DIR_ModDate);
    fno->ftime = ld_word(ent + DIR_ModTime);
    fat_sfn_to_text(ent, false, fno->altname);
    if (fs->namebuf[0] != 0) {
        fat_utf16_to_utf8(fs->namebuf, fno->fname, sizeof(fno->fname));
    } else {
        fat_sfn_to_text(ent, true, fno->fname);
    }
}
