// FAT filesystem engine: FAT12, FAT16 and FAT32 volumes with long names.
//
// Each volume is a FATFS record that the caller owns; its `drv` field is
// handed to the disk hooks (diskio.h) on every block access, so one program
// can serve any number of volumes on different block devices.  Names are
// UTF-8 in the API and UTF-16 on disk.  Sectors are 512 bytes.
//
// The engine allocates nothing: the volume record holds the sector window
// and the name buffers, and file and directory records are the caller's.
// File data goes through the volume's window, so files of one volume always
// see each other's bytes.  Everything runs on one thread per volume.
//
// Results are FRESULT codes; no call raises or aborts on bad input or on a
// corrupted volume.  A broken cluster chain gives FR_INT_ERR, a failing
// block device FR_DISK_ERR, a device call stopped midway FR_INTERRUPTED.
//
// One call at a time is inside a volume: a call from another thread while
// one is under way (suspended in a disk hook that waits) waits its turn (the
// first to wait goes before any call that comes later, so none waits for
// ever behind one that keeps coming back) as
// the program's disk_wait_turn hook says (diskio.h), or is refused with
// FR_NOT_READY when it may not wait (the hook says no, or the caller holds
// another volume).  A call from code a disk hook of the volume runs (a
// device that uses its own volume) is refused at once.  A refused call
// changes nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/fatfs/volume_check.h"

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef unsigned int UINT;
typedef uint16_t WCHAR;
typedef char TCHAR;
typedef DWORD LBA_t;    // sector number
typedef DWORD FSIZE_t;  // file size and offset: FAT files stop below 4 GiB

#define FF_SECTOR_SIZE 512
#define FF_MAX_LFN 255   // longest name, in UTF-16 units
// A name of FF_MAX_LFN UTF-16 units takes at most 3 UTF-8 bytes per unit.
#define FF_LFN_BUF (FF_MAX_LFN * 3)
// Files of one volume open for writing at once.
#define FF_WRITE_LOCKS 16
#define FF_READ_LOCKS 64
// Runs of fresh clusters a volume keeps track of between syncs.
#define FF_FRESH_RUNS 16
// Clusters a journaled volume tracks one by one when freed (the board's
// drive has about 4000); a larger one, or one without a journal, tracks
// only their range.
#define FF_FREED_MAP_CLUSTERS 4096

typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,              // the block device failed
    FR_INT_ERR,               // the volume's structures are inconsistent
    FR_NOT_READY,             // the device did not initialise, or another call is inside the volume
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED,                // directory full, not empty, read-only entry, wrong access mode
    FR_EXIST,
    FR_INVALID_OBJECT,        // file or directory record not open, or its volume was remounted
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,
    FR_NOT_ENABLED,
    FR_NO_FILESYSTEM,
    FR_MKFS_ABORTED,          // no volume of the requested kind fits the device
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,       // a caller's buffer is too small
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
    FR_INTERRUPTED,           // a device call was stopped: the call failed, the file stays usable
    FR_INTO_ITSELF,           // a rename would move a folder into itself or a folder below it
} FRESULT;

// Open modes.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// f_mkfs options.  exFAT is not made; FM_ANY picks among the FAT kinds.
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08   // no partition table: the volume starts at sector 0
// The new volume is unfinished until f_setlabel names it: only the record
// that made it mounts it, any other mount answers FR_NO_FILESYSTEM, so a
// volume whose making was cut short reads as no volume.
#define FM_UNFINISHED 0x10

// FATFS.fs_type
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3

// Entry attributes (FILINFO.fattrib).
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_DIR 0x10
#define AM_ARC 0x20

// f_lseek offset that builds the fast-seek cluster map of a file (see FIL.cltbl).
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

// A volume's mount: a new one at every mount of any volume, never 0 and
// never given twice (64 bits do not wrap), so a record or slot of an
// earlier mount can never pass for one of the current mount.
typedef QWORD FFMOUNTID;

// The directory entry of a file open for writing (see FATFS.wlock).
typedef struct {
    DWORD sect;         // sector of the entry
    WORD ofs;           // byte offset of the entry in that sector
    FFMOUNTID id;       // the volume's id when taken; 0 or another id: a free slot
    // A file whose close failed (its device's error) or was stopped before
    // its chain and entry were settled is ended, but its slot stays taken:
    // the volume settles them as the close would have, from what the file
    // held (its first cluster, size and the clusters a write added, see
    // FIL), before the volume is next used.
    bool adopted;
    DWORD mtime;        // the time of the close, for the entry
    DWORD sclust;
    FSIZE_t size;
    DWORD link_from;
    DWORD link_to;
} FFWLOCK;

// The directory entry of files open for reading only (see FATFS.rlock).
typedef struct {
    DWORD sect;         // sector of the entry
    WORD ofs;           // byte offset of the entry in that sector
    FFMOUNTID id;       // the volume's id when taken; 0 or another id: a free slot
    WORD count;         // records open on the entry; 0: a free slot
    bool gone;          // the entry was removed: its chain may be another file's
    BYTE name[11];      // the short name the entry holds
} FFRLOCK;

typedef struct FATFS {
    void *drv;          // the caller's device record, passed to the disk hooks
    BYTE part;          // 0: whole disk or first FAT partition; 1 to 4: that MBR entry
    BYTE fs_type;       // 0 while not mounted, else FS_FAT12/16/32
    BYTE n_fats;
    BYTE wflag;         // window holds unwritten changes
    BYTE fsi_flag;      // FAT32 FSInfo needs writing
    BYTE ns_flag;       // classification of the name in lfnbuf (internal)
    FFMOUNTID id;       // changes at every mount; stale file records are refused
    WORD n_rootdir;     // root entries (FAT12/16)
    WORD csize;         // sectors per cluster
    DWORD n_fatent;     // FAT entries: number of clusters + 2
    DWORD fsize;        // sectors per FAT
    DWORD last_clst;    // allocation hint
    DWORD free_clst;    // free clusters, 0xFFFFFFFF while unknown
    DWORD cdir;         // current directory's first cluster, 0 for the root
    LBA_t volbase;      // boot sector
    LBA_t fsi_sect;     // FSInfo sector (FAT32)
    LBA_t fatbase;      // first FAT sector
    LBA_t dirbase;      // FAT12/16: first root sector; FAT32: root cluster
    LBA_t database;     // first sector of cluster 2
    LBA_t winsect;      // sector in win, 0xFFFFFFFF when none
    BYTE win[FF_SECTOR_SIZE];          // sector window: FAT, directory and file data
    // A FAT sector fat_get reads beside the window (looksect, 0xFFFFFFFF
    // when none), so looking up entries in one FAT sector while changing
    // another does not write the window back at every step.
    LBA_t looksect;
    BYTE look[FF_SECTOR_SIZE];
    BYTE sfnbuf[12];                   // short form of the name in lfnbuf
    WCHAR lfnbuf[FF_MAX_LFN + 1];      // name being looked up or created
    WCHAR namebuf[20 * 13 + 1];        // long name read from a directory
    // Files open for writing.  A second open for writing of one of them,
    // and removing or renaming it, answer FR_LOCKED, so two file records
    // never rewrite one cluster chain; a full table answers
    // FR_TOO_MANY_OPEN_FILES.  Closing frees the slot, mounting all.
    FFWLOCK wlock[FF_WRITE_LOCKS];
    UINT n_adopted;     // slots of wlock held for files the volume settles
    // Files open for reading only, one slot for every entry however often
    // it is open.  A rename moves the slot with the entry, so its readers
    // follow it; removing the entry marks the slot gone, and its readers'
    // next read or seek fails with FR_NO_FILE rather than read clusters
    // that now belong to no file, or to another.  A full table answers
    // FR_TOO_MANY_OPEN_FILES.  Mounting frees every slot.
    FFRLOCK rlock[FF_READ_LOCKS];
    // A journaled device (diskio.h GET_COMMIT_ROOM, 0: none) holds, until
    // the next sync, the volume as it was at the last one.  Clusters freed
    // since (freed_map, one bit each, cluster 2 first; on a volume of more
    // than FF_FREED_MAP_CLUSTERS clusters only their range, a superset) are
    // taken again only when no other is free; clusters taken since that
    // were not freed (runs of them) are fresh, nothing on the device refers
    // to them, and their data goes to the device as such (CTRL_FRESH).
    DWORD commit_room;
    DWORD freed_lo, freed_hi;
    bool freed_mapped;
    BYTE freed_map[FF_FREED_MAP_CLUSTERS / 8];
    DWORD fresh_first[FF_FRESH_RUNS];
    DWORD fresh_count[FF_FRESH_RUNS];
    BYTE n_fresh;
    bool making;        // f_mkfs made the volume unfinished here: this record mounts it
    // FAT sectors (bit i: sector i of each copy) the device holds for its
    // next commit; fat_staged_known false after an operation too large for
    // one commit, which the device split where it does not say.
    QWORD fat_staged;
    bool fat_staged_known;
    // Counts the changes to files' chains and sizes (a cluster freed, an
    // entry's size or first cluster written): a file open for reading only
    // looks at its entry again when the count moved (see FIL.seen).
    DWORD changes;
    // Clusters no entry names any more whose freeing was stopped (a device
    // call interrupted or failed midway): the run of `orphan_count` from
    // `orphan`, or with a count of 0 the chain from it.  The next change or
    // sync of the volume frees them first (0: none).
    DWORD orphan;
    DWORD orphan_count;
    // What else a call stopped midway left half done, finished with the
    // orphan: the entries from index `drop_first` to `drop_last` of the
    // directory from cluster `drop_dir` (0: the FAT12/16 root) are marked
    // removed (an item half written or half removed; `drop` false: none);
    // the FAT12 entry of cluster `unmirrored` (0: none), which straddles two
    // sectors whose write may have reached any copy in part, takes
    // `unmirrored_val` (what it held before) in every copy, and reads so
    // until then; the boot sector takes the root's label again
    // (`label_unsynced`).
    bool drop;
    DWORD drop_dir;
    DWORD drop_first;
    DWORD drop_last;
    DWORD unmirrored;
    DWORD unmirrored_val;
    bool label_unsynced;
    // Held (non-zero) while the engine settles what a failed or stopped
    // call left (the next write of a file whose write failed, the next use
    // after a failed close) inside another volume's device call: its syncs
    // write the sectors but do not ask the device to sync.  Such a sync of
    // a volume whose device is an image file on another volume would make
    // durable down to the drive an image that a volume over this one has
    // half written (one FAT copy and not the other); the image reaches the
    // drive at the syncs its own user asks for.
    BYTE device_sync_held;
    // The thread whose call is inside the volume (null: none), how deep the
    // engine's own calls of its entry points nest in it, and how many disk
    // hooks of the volume are under way (code they run is not the engine).
    // Calls of other threads waiting for their turn are counted in
    // `waiters`; `next_turn` is the thread the volume goes to next (null:
    // whoever comes first).
    const void *owner;
    UINT owner_depth;
    UINT in_hook;
    UINT waiters;
    const void *next_turn;
} FATFS;

// Identity of an open object (shared by files and directories).
typedef struct {
    FATFS *fs;          // null while closed
    FFMOUNTID id;       // fs->id when opened
    BYTE attr;
    DWORD sclust;       // first cluster (0: empty file, or the FAT12/16 root)
    FSIZE_t objsize;
} FFOBJID;

typedef struct {
    FFOBJID obj;
    BYTE flag;          // access mode and modified flag
    BYTE err;           // sticky error: a file whose chain broke refuses further work
    FSIZE_t fptr;       // read/write position
    DWORD clust;        // cluster of the byte before fptr (0 at fptr 0)
    LBA_t dir_sect;     // sector of the file's directory entry
    UINT dir_ofs;       // byte offset of the entry in that sector
    // Clusters a write adds after the end of the chain form a chain of
    // their own until the next sync links it (link_to, 0: none) after
    // cluster link_from and writes the new size, so the volume never holds
    // a chain longer than its entry says.
    DWORD link_from;
    DWORD link_to;
    // Clusters of the chain the device's volume refers to (the size at the
    // last sync): on a journaled device a write into one of them that is not
    // fresh goes to a fresh cluster, linked in at the end of the write.
    DWORD held_clusters;
    // Fast seek: point cltbl at a table whose first word is its size in
    // words and seek to CREATE_LINKMAP.  The table then lists the file's
    // fragments as (length, first cluster) pairs ending in 0, and seeks and
    // reads of a file opened for reading only take clusters from it.  A
    // table too small gives FR_NOT_ENOUGH_CORE with the needed size stored
    // in its first word.
    DWORD *cltbl;
    // A file open for reading only takes its size and first cluster from
    // its entry again when the volume's change count (FATFS.changes) is no
    // longer `seen`, so it reads what another record of the file wrote and
    // synced, and never a cluster that record freed.  The entry is the one
    // its slot in FATFS.rlock (`rslot`) names now.
    DWORD seen;
    BYTE rslot;
} FIL;

typedef struct {
    FFOBJID obj;
    DWORD index;        // next entry to read
    DWORD clust;        // cluster holding that entry
    LBA_t sect;         // sector holding that entry
} FF_DIR;

typedef struct {
    FSIZE_t fsize;
    WORD fdate;         // (year - 1980) << 9 | month << 5 | day
    WORD ftime;         // hour << 11 | minute << 5 | second / 2
    BYTE fattrib;
    TCHAR altname[37];  // 8.3 name (UTF-8: 12 characters of up to 3 bytes)
    TCHAR fname[FF_LFN_BUF + 1];  // name; empty at the end of a directory
} FILINFO;

#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_eof(fp) ((int)((fp)->fptr == (fp)->obj.objsize))
#define f_error(fp) ((fp)->err)
#define f_rewind(fp) f_lseek((fp), 0)
#define f_rewinddir(dp) f_readdir((dp), 0)

// Volume.  Every call mounts an unmounted volume on demand, so a volume can
// be used straight after f_mkfs.  f_umount and f_detach (and f_mount,
// f_mkfs) end every file and directory record of the mount before: their
// calls answer FR_INVALID_OBJECT, also after the volume is mounted again,
// and closing one ends it.  While the device's status says write
// protected, opening for writing or creating, mkdir, unlink, rename, utime,
// setlabel and mkfs answer FR_WRITE_PROTECTED; a file opened for writing
// before keeps writing (its opener holds the right to).
FRESULT f_mount(FATFS *fs);
// What the device holds where f_mount answered FR_NO_FILESYSTEM (the
// record's drv and part as for f_mount): no volume, where a new one may be
// made (the volume's place blank: fat_blank_verdict), or a volume the
// engine cannot mount, its reason in `why` (volume_check.h).  Reads the
// device, changes nothing.
FRESULT f_verdict(FATFS *fs, fat_verdict *verdict, char *why, size_t why_len);
FRESULT f_umount(FATFS *fs);
// As f_umount, but without a word to the device: every call that finished
// wrote its changes already, and what the window still holds of one that
// failed (its device's error) is dropped, not retried.  Like every call it
// waits for another thread's call inside the volume to end first.
FRESULT f_detach(FATFS *fs);
// Writes back everything the volume holds (its window, FSInfo and the
// device's cache) at a moment when no call is under way, so the device
// commits a state the engine finished (an unmounted volume: the device's
// cache alone).
FRESULT f_syncfs(FATFS *fs);
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);   // label: 12 bytes
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);

// Whether a call on the volume from the calling thread would not run at
// once: another thread's call is inside it, or the caller runs inside one
// of its disk hooks.
bool f_volume_busy(const FATFS *fs);
// Whether the calling thread is inside a call on any volume (its own device
// code, or a device's transfer, runs inside it).
bool f_inside_a_volume(void);
// For the disk_wait_turn hook: whether the calling thread's waiting call
// must wait on (another thread's call is inside the volume, or the next turn
// is another waiting thread's), so that the hook sleeps until a leave.
bool f_volume_turn_waits(const FATFS *fs);
// Whether a call stopped or failed midway left changes of the mounted volume
// unwritten (its window, clusters to free, files to settle): the next change
// or sync, or f_syncfs, writes them.
bool f_unfinished(const FATFS *fs);

// Files.
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
// Opens for reading without a slot in FATFS.rlock, so a full table does not
// refuse it: for a read that ends (f_close) before any other call on the
// volume can remove, rename or rewrite the file.  Should one change the
// volume meanwhile, the next read or seek fails with FR_NO_FILE.
FRESULT f_open_brief(FATFS *fs, FIL *fp, const TCHAR *path);
// Ends the record, also one its volume's unmount ended: FR_OK for such a
// record open for reading only, FR_INVALID_OBJECT for one open for writing
// (what it had not synced is gone).  A close whose device failed, or that
// was stopped, still ends the record and answers the failure (or
// FR_INTERRUPTED); the volume settles what the file's writes left (see
// FFWLOCK.adopted).
FRESULT f_close(FIL *fp);
// How many files of the mounted volume are open for writing (a closed file
// the volume settles is not).
int f_writers_open(const FATFS *fs);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
// A file open for reading only takes the size and chain its entry holds,
// when another record of the file changed them (see FIL.seen).  f_read and
// f_lseek do it first; f_size is up to date after it.
FRESULT f_refresh(FIL *fp);

// Directories and entries.
FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const TCHAR *path);
FRESULT f_closedir(FF_DIR *dp);
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
// Whether the object at `path` lies inside the folder `folder`, at any depth.
// The folders are compared by their first cluster, so every spelling of a
// path that resolves to the folder counts.
FRESULT f_within(FATFS *fs, const TCHAR *folder, const TCHAR *path, bool *within);
// Whether two names (UTF-8, `a_len` and `b_len` bytes) reach the same entry
// of a folder: letters compare in either case, and trailing dots and spaces
// are no part of a name.  Malformed UTF-8 matches only the same bytes.
bool f_same_name(const TCHAR *a, UINT a_len, const TCHAR *b, UINT b_len);
// A key of the name that two names f_same_name finds the same share: names
// with different keys are never the same, so a lookup may skip them unread.
DWORD f_name_key(const TCHAR *name, UINT len);
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);
FRESULT f_chmod(FATFS *fs, const TCHAR *path, BYTE attr, BYTE mask);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
