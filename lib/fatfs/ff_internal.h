// Internal interface between the files of the FAT engine: on-disk layout
// constants, the sector window, FAT access, names and directory cursors.
#pragma once

#include <string.h>

#include "lib/fatfs/diskio.h"
#include "lib/fatfs/ff.h"
#include "lib/fatfs/volume_check.h"

// Little-endian fields of on-disk records.
static inline WORD ld_word(const BYTE *p) { return (WORD)(p[0] | p[1] << 8); }
static inline DWORD ld_dword(const BYTE *p) {
    return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24;
}
static inline void st_word(BYTE *p, WORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}
static inline void st_dword(BYTE *p, DWORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

#define SS FF_SECTOR_SIZE
#define SZDIRE 32                   // bytes per directory entry
#define DIR_PER_SECT (SS / SZDIRE)
#define MAX_DIR_ENTRIES 0x10000     // a directory never holds more entries
#define INVALID_SECT 0xFFFFFFFFu
#define FREE_UNKNOWN 0xFFFFFFFFu

// Boot sector (BPB) fields.
enum {
    BS_JmpBoot = 0, BS_OEMName = 3, BPB_BytsPerSec = 11, BPB_SecPerClus = 13, BPB_RsvdSecCnt = 14,
    BPB_NumFATs = 16, BPB_RootEntCnt = 17, BPB_TotSec16 = 19, BPB_Media = 21, BPB_FATSz16 = 22,
    BPB_SecPerTrk = 24, BPB_NumHeads = 26, BPB_HiddSec = 28, BPB_TotSec32 = 32,
    BS_DrvNum = 36, BS_BootSig = 38, BS_VolID = 39, BS_VolLab = 43, BS_FilSysType = 54,
    BPB_FATSz32 = 36, BPB_ExtFlags32 = 40, BPB_FSVer32 = 42, BPB_RootClus32 = 44, BPB_FSInfo32 = 48,
    BPB_BkBootSec32 = 50, BS_DrvNum32 = 64, BS_BootSig32 = 66, BS_VolID32 = 67, BS_VolLab32 = 71,
    BS_FilSysType32 = 82, BS_55AA = 510,
};
// The boot sector's label field of an unfinished volume (FM_UNFINISHED): no
// label f_setlabel takes reads so.
#define UNFINISHED_LABEL FAT_UNFINISHED_LABEL

// FSInfo sector fields.
enum { FSI_LeadSig = 0, FSI_StrucSig = 484, FSI_Free_Count = 488, FSI_Nxt_Free = 492, FSI_TrailSig = 508 };
// Master boot record.
enum { MBR_Table = 446, SZ_PTE = 16, PTE_System = 4, PTE_StLba = 8, PTE_SizLba = 12 };

// Directory entry fields.
enum {
    DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14, DIR_CrtDate = 16,
    DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_ModDate = 24, DIR_FstClusLO = 26,
    DIR_FileSize = 28,
};
// Long-name entry fields.
enum { LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26 };
#define LLEF 0x40         // last long-name entry (first on disk)
#define DDEM 0xE5         // deleted entry
#define AM_VOL 0x08
#define AM_LFN 0x0F
#define AM_MASK 0x3F
#define NT_BODY_LOWER 0x08  // DIR_NTres: base name shown in lower case
#define NT_EXT_LOWER 0x10   // DIR_NTres: extension shown in lower case

// FIL.flag bits beyond FA_READ and FA_WRITE.
#define FA_CUT 0x20       // a write was stopped midway: the chain may run past the size
#define FA_MODIFIED 0x40  // entry must be rewritten at sync
#define FA_LINKMAP 0x80   // cltbl holds a valid cluster map

// FATFS.ns_flag: what the last parsed path segment needs.
#define NS_LOSS 0x01      // short name lost characters: needs a numeric tail
#define NS_LFN 0x02       // needs long-name entries
#define NS_LAST 0x04      // last segment of the path
#define NS_BODY 0x08      // short name body in lower case (no long name)
#define NS_EXT 0x10       // short name extension in lower case (no long name)
#define NS_DOT 0x20       // "." or ".."
#define NS_NONAME 0x80    // the path names a directory itself (root, ".", "..")

// The disk hooks, as the engine calls them: code they run (a device's own
// methods) is outside the volume's call, and may not enter it again.
DRESULT fat_hook_read(FATFS *fs, BYTE *buff, LBA_t sect, UINT count);
DRESULT fat_hook_write(FATFS *fs, const BYTE *buff, LBA_t sect, UINT count);
DRESULT fat_hook_ioctl(FATFS *fs, BYTE cmd, void *buff);
// The engine's result for a disk hook's.
FRESULT fat_from_dresult(DRESULT r);

// Taken at every entry point for the calling thread, given back at its
// exit (the engine is never left by a jump: the disk hooks return).  The
// engine's own calls of its entry points nest in the call that holds it.
// A refused entry reports FR_NOT_READY and must change nothing.
//
// A call that finds the volume held by another thread waits its turn
// through disk_wait_turn, unless the wait would close a circle: the holder
// waits, itself or through the threads it waits for, for a volume the
// caller holds (two threads each inside one volume and waiting for the
// other's would wait for ever), so such a call is refused at once.  A
// thread inside one volume that needs another nobody waits back on (a
// sound's volume whose image is a file on a card the program writes its log
// to) waits its turn as any other.  A call from code a disk hook of the
// volume runs, on the thread that holds it, is refused too: the call under
// way cannot finish before it.
//
// The owner and a thread's wait are read and set with no atomic step: only the board's threads
// call the engine, and the simulated CPU runs one of them at a time,
// switching only inside a kernel call (a wait, a give), never between this
// check and this set.  No host thread of the simulator (sockets, input, the
// window, audio out) calls the engine.
class VolumeEntry {
  public:
    explicit VolumeEntry(FATFS *fs) : fs_(fs) {
        if (this_thread().held == 0) {
            disk_outer_call_begins();
        }
        if (fs == nullptr) {
            return;
        }
        const void *self = thread_tag();
        if (fs->owner == self) {
            if (fs->in_hook != 0) {
                refuse();
                return;
            }
        } else {
            if (turn_waits(fs) && !wait_turn(fs)) [[unlikely]] {
                refuse();
                return;
            }
            fs->owner = self;
            this_thread().held++;
        }
        fs->owner_depth++;
    }
    ~VolumeEntry() {
        if (fs_ != nullptr && --fs_->owner_depth == 0) {
            fs_->owner = nullptr;
            this_thread().held--;
            if (fs_->waiters != 0) {
                disk_turn_released(fs_);
            }
        }
        if (this_thread().held == 0) {
            disk_outer_call_ended();
        }
    }
    VolumeEntry(const VolumeEntry &) = delete;
    VolumeEntry &operator=(const VolumeEntry &) = delete;
    bool refused() const { return refused_; }

    // Whether the calling thread is inside a call on any volume.
    static bool thread_inside() {
        return this_thread().held != 0;
    }
    // A distinct address for every live thread.
    static const void *thread_tag() {
        return &this_thread();
    }

    // Whether the calling thread's call may not enter the volume yet: another
    // thread's call is inside, or the next turn is another waiting thread's.
    // The turn goes to the first thread that waited since the last one was
    // taken: a thread that leaves the volume and comes straight back (the
    // sound's read code rewriting a file, on a thread that runs before the
    // program's whenever it is ready) waits behind it, so that no caller
    // waits for ever on one that keeps taking the volume again.
    static bool turn_waits(const FATFS *fs) {
        return fs->owner != nullptr || (fs->next_turn != nullptr && fs->next_turn != thread_tag());
    }

  private:
    // What a thread holds and waits for; a volume's owner points at its
    // owner's record.
    struct Holder {
        UINT held;             // volumes the thread is inside
        FATFS *waiting_for;    // the volume whose turn it waits for (null: none)
    };
    static Holder &this_thread() {
        static thread_local Holder holder;
        return holder;
    }
    // The wait for `fs` would never end: following each holder to the
    // volume it waits for leads back to the caller.  The walk is bounded by
    // the threads there are; a longer one counts as a circle.
    static bool wait_would_cycle(const FATFS *fs) {
        const Holder *self = &this_thread();
        if (self->held == 0) {
            return false;
        }
        constexpr int kMostThreads = 64;
        for (int hop = 0; fs != nullptr && fs->owner != nullptr; hop++) {
            const auto *holder = static_cast<const Holder *>(fs->owner);
            if (holder == self || hop == kMostThreads) {
                return true;
            }
            fs = holder->waiting_for;
        }
        return false;
    }
    // Waits until the calling thread's call may enter `fs`; false when the
    // wait is refused (it would close a circle, or the wait hook gave up).
    // Out of line: every call of the engine passes the entry, few wait.
    [[gnu::cold, gnu::noinline]] static bool wait_turn(FATFS *fs);
    void refuse() {
        fs_ = nullptr;
        refused_ = true;
    }
    // A waiting call that gives up passes the turn it took on to the others.
    static void give_up_turn(FATFS *fs, bool took_turn) {
        if (!took_turn || fs->next_turn != thread_tag()) {
            return;
        }
        fs->next_turn = nullptr;
        if (fs->owner == nullptr && fs->waiters != 0) {
            disk_turn_released(fs);
        }
    }
    FATFS *fs_;
    bool refused_ = false;
};

// The first statement of every entry point: holds the volume for the
// calling thread until the entry point returns, or returns FR_NOT_READY.
#define ENTER_VOLUME(fs)                 \
    VolumeEntry volume_entry_(fs);       \
    if (volume_entry_.refused()) {       \
        return FR_NOT_READY;             \
    }

// A position in a directory.  sclust 0 is the fixed FAT12/16 root.
typedef struct {
    DWORD sclust;
    DWORD index;      // entry number
    DWORD clust;      // cluster holding the entry
    LBA_t sect;       // sector holding the entry
    DWORD blk_ofs;    // first entry of the item (its first long-name entry)
} DirCur;

// volume.cpp: device access, window, mounting, FAT entries and chains.
FRESULT fat_disk_read(FATFS *fs, BYTE *buff, LBA_t sect, UINT count);
FRESULT fat_disk_write(FATFS *fs, const BYTE *buff, LBA_t sect, UINT count);
// A write to sectors of fresh clusters (see FATFS.commit_room).
FRESULT fat_disk_write_fresh(FATFS *fs, const BYTE *buff, LBA_t sect, UINT count);
bool fat_fresh(const FATFS *fs, DWORD clst);
// Whether the device journals what it is written (diskio.h
// GET_COMMIT_ROOM): it commits the sectors written since its last commit
// in the order written, at a sync or where its room would overflow, so an
// operation's FAT changes and its entry staged after them reach it in one
// commit, or (past the room) in parts of which none holds an entry or link
// without the FAT changes it refers to.
bool fat_journaled(const FATFS *fs);
// Before an operation that may change `sectors` sectors besides the FAT:
// on a journaled device, the window goes to it and what it holds is
// committed first when the operation would not fit the room left, so the
// operation reaches the device whole (one larger than a commit still
// reaches it in parts, each whole).  A commit is as a sync.
FRESULT fat_make_room(FATFS *fs, DWORD sectors);
// The cluster a sector lies in, 0 outside the data area.
DWORD fat_sect2clust(const FATFS *fs, LBA_t sect);
FRESULT fat_sync_window(FATFS *fs);
FRESULT fat_move_window(FATFS *fs, LBA_t sect);
FRESULT fat_sync_fs(FATFS *fs);
// Whether a disk hook of some volume is under way on this thread.
bool fat_inside_device_call(void);
// Runs `settle` (the engine settling what a failed or stopped call left)
// with the device's sync held on a volume without a journal
// (FATFS.device_sync_held) when it runs inside another volume's device call;
// that volume's own sync reaches this one's device after its change.  A
// settle the program's call starts syncs as any change does, and a
// journaled device commits as for any change.
template <typename Settle>
FRESULT fat_settle_holding_device_sync(FATFS *fs, Settle settle) {
    bool hold = !fat_journaled(fs) && fat_inside_device_call();
    fs->device_sync_held += hold;
    FRESULT res = settle();
    fs->device_sync_held -= hold;
    return res;
}
FRESULT fat_validate(FATFS *fs, bool write);
FRESULT fat_validate_obj(const FFOBJID *obj);
DWORD fat_cluster_bytes(const FATFS *fs);
LBA_t fat_clust2sect(const FATFS *fs, DWORD clst);
DWORD fat_root_sclust(const FATFS *fs);
FRESULT fat_get(FATFS *fs, DWORD clst, DWORD *val);
FRESULT fat_put(FATFS *fs, DWORD clst, DWORD val);
FRESULT fat_next(FATFS *fs, DWORD clst, DWORD *next);
FRESULT fat_stretch(FATFS *fs, DWORD clst, DWORD *newc);
// A fresh cluster as a chain of its own (*newc 0: none is free).
FRESULT fat_take_fresh(FATFS *fs, DWORD *newc);
// Frees `count` clusters of a chain from `clst` (the rest stays).
FRESULT fat_free_run(FATFS *fs, DWORD clst, DWORD count);
DWORD fat_eoc(const FATFS *fs);
FRESULT fat_free_chain(FATFS *fs, DWORD clst, DWORD prev);
// The chain from `clst`, which no entry names any more once a stopped
// removal is finished, is freed with it (FATFS.orphan).
void fat_free_later(FATFS *fs, DWORD clst);
FRESULT fat_zero_cluster(FATFS *fs, DWORD clst);
FRESULT fat_count_free(FATFS *fs);
FFMOUNTID fat_next_mount_id(void);

// file.cpp: the write locks of open files (FATFS.wlock).
bool fat_write_locked(const FATFS *fs, LBA_t sect, UINT ofs);
// Settles the files whose failed or stopped close the volume took over
// (FFWLOCK.adopted).
FRESULT fat_settle_adopted(FATFS *fs);
void fat_move_readers(FATFS *fs, LBA_t sect, UINT ofs, LBA_t nsect, UINT nofs, const BYTE *name);

// name.cpp: path segments, short names, case folding and encodings.
FRESULT fat_parse_segment(FATFS *fs, const TCHAR **path);
WCHAR fat_upcase(WCHAR c);
bool fat_lfn_equal(const WCHAR *a, const WCHAR *b);
BYTE fat_sfn_sum(const BYTE *sfn);
UINT fat_utf16_to_utf8(const WCHAR *src, char *dst, UINT size);
UINT fat_sfn_to_wide(const BYTE *ent, bool apply_case, WCHAR *out);
void fat_sfn_to_text(const BYTE *ent, bool apply_case, char *dst);
void fat_sfn_with_tail(const BYTE *sfn, DWORD n, BYTE *out);

// dir.cpp: directory cursors, items and paths.
DWORD fat_entry_cluster(const FATFS *fs, const BYTE *ent);
void fat_set_entry_cluster(const FATFS *fs, BYTE *ent, DWORD clst);
// Creation, modification and access time of a new entry.
void fat_stamp_entry(BYTE *ent, DWORD tm);
FRESULT fat_dir_next(FATFS *fs, DirCur *cur, bool stretch);
FRESULT fat_dir_seek(FATFS *fs, DirCur *cur, DWORD index);
FRESULT fat_dir_entry(FATFS *fs, const DirCur *cur, BYTE **ent);
FRESULT fat_dir_read(FATFS *fs, DirCur *cur, bool label, BYTE **item);
FRESULT fat_dir_find(FATFS *fs, DirCur *cur);
FRESULT fat_dir_alloc(FATFS *fs, DirCur *cur, UINT n_ent);
FRESULT fat_dir_register(FATFS *fs, DirCur *cur);
// Marks every entry of the cursor's item removed, and its readers' slot
// gone; stopped midway, the volume finishes it (FATFS.drop).
FRESULT fat_dir_remove(FATFS *fs, DirCur *cur);
// The entries from `first` to `last` of the directory from `sclust` are
// removed by the volume's next change or sync (FATFS.drop): an item a
// stopped call left half written.
void fat_dir_drop_later(FATFS *fs, DWORD sclust, DWORD first, DWORD last);
// Removes what FATFS.drop names.
FRESULT fat_dir_finish_drop(FATFS *fs);
FRESULT fat_follow_path(FATFS *fs, DirCur *cur, const TCHAR *path);
FRESULT fat_dir_parent(FATFS *fs, DWORD sclust, DWORD *parent);

// ops.cpp: the boot sector takes the label the root directory holds.
FRESULT fat_label_to_boot(FATFS *fs);
void fat_entry_info(FATFS *fs, const BYTE *ent, FILINFO *fno);
