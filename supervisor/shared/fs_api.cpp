// The supervisor's file API over the FAT engine.
#include "supervisor/shared/fs_api.h"

#include <cstring>

#include "shared/timeutils/timeutils.h"

namespace {

// FAT engine mode bits of each open flag.
struct flag_mode_t {
    uint32_t flag;
    BYTE mode;
};
const flag_mode_t flag_modes[] = {
    {SUPERVISOR_VFS_READ, FA_READ},
    {SUPERVISOR_VFS_WRITE, FA_WRITE},
    {SUPERVISOR_VFS_CREATE_IF_MISSING, FA_OPEN_ALWAYS},
    {SUPERVISOR_VFS_CREATE_OR_TRUNCATE, FA_CREATE_ALWAYS},
};

BYTE fatfs_mode(uint32_t flags) {
    // The engine takes one create mode, so truncation wins when a caller sets both create flags:
    // write with both gives FA_WRITE | FA_CREATE_ALWAYS, with FA_OPEN_ALWAYS left out.
    if (flags & SUPERVISOR_VFS_CREATE_OR_TRUNCATE) {
        flags &= ~(uint32_t)SUPERVISOR_VFS_CREATE_IF_MISSING;
    }
    BYTE mode = 0;
    for (const flag_mode_t &fm : flag_modes) {
        if (flags & fm.flag) {
            mode |= fm.mode;
        }
    }
    return mode;
}

// Zero stands for no time on both sides. A nonzero mtime_ns never packs to 0, because times before
// 1980 are clamped: 1 ns gives 0x00210000, which is 1980-01-01.
uint32_t fattime_or_none(uint64_t mtime_ns) {
    return mtime_ns != 0 ? fattime_from_ns(mtime_ns) : 0;
}

// Nothing here checks the type, so the mount must already be known to be a FAT one.
FATFS *volume(supervisor_vfs_t *vfs) {
    return &vfs->fat.fatfs;
}

// The entry's time as nanoseconds since 1970.
uint64_t entry_mtime_ns(const FILINFO *info) {
    // The cast comes before the product, which needs 64 bits: 946684800 seconds become
    // 946684800000000000 ns.
    return (uint64_t)timeutils_fat_seconds(info->fdate, info->ftime) * 1000000000u;
}

// A directory leaves *size alone, so callers run preset_entry first and the size then reads 0.
// Null pointers are skipped.
void fill_entry(const FILINFO *info, bool *is_dir, size_t *size, uint64_t *mtime_ns) {
    bool dir = (info->fattrib & AM_DIR) != 0;
    if (is_dir != nullptr) {
        *is_dir = dir;
    }
    if (size != nullptr && !dir) {
        *size = info->fsize;
    }
    if (mtime_ns != nullptr) {
        *mtime_ns = entry_mtime_ns(info);
    }
}

void preset_entry(bool *is_dir, size_t *size, uint64_t *mtime_ns) {
    if (is_dir != nullptr) {
        *is_dir = false;
    }
    if (size != nullptr) {
        *size = 0;
    }
    if (mtime_ns != nullptr) {
        *mtime_ns = 0;
    }
}

} // namespace

bool supervisor_vfs_supported(supervisor_vfs_t *vfs) {
    // The type is tested first, so the flags are read only from an object known to be a FAT mount.
    return vfs->common.base.type.get() == &ql_fat_vfs_type && (vfs->common.blockdev.flags & BLOCKDEV_NATIVE_FUNCS);
}

supervisor_fs_err_t supervisor_vfs_open_file(supervisor_vfs_t *vfs, const char *path, uint32_t flags,
                                             uint64_t mtime_ns, supervisor_vfs_file_t *file) {
    if (vfs == nullptr) {
        return FR_NO_FILE;
    }
    file->open = false;
    file->fattime = 0;
    uint32_t t = fattime_or_none(mtime_ns);
    // The override is shared by all that the engine stamps, so it is in force only around f_open,
    // which may create the entry, and is cleared whether or not the open succeeds.
    if (t != 0) {
        override_fattime(t);
    }
    FRESULT res = f_open(volume(vfs), &file->file.fat, path, fatfs_mode(flags));
    if (t != 0) {
        override_fattime(0);
    }
    if (res == FR_OK) {
        file->open = true;
        // Kept for supervisor_vfs_close_file, which needs the same time again; 0 means the clock's
        // time.
        file->fattime = t;
    }
    return res;
}

supervisor_fs_err_t supervisor_vfs_open_brief(supervisor_vfs_t *vfs, const char *path, supervisor_vfs_file_t *file) {
    // The handle is marked closed before the null test, so after a failure here a close answers
    // FR_OK and a read fails with FR_INT_ERR.
    file->open = false;
    file->fattime = 0;
    if (vfs == nullptr) {
        return FR_NO_FILE;
    }
    FRESULT res = f_open_brief(volume(vfs), &file->file.fat, path);
    file->open = res == FR_OK;
    return res;
}

// The FAT engine stamps a written file's entry when it syncs it at close, so the
// handle's time is put in force again around the close.
supervisor_fs_err_t supervisor_vfs_close_file(supervisor_vfs_file_t *file) {
    if (!file->open) {
        return FR_OK;
    }
    // Cleared before f_close, so a close that fails is not tried again: a second call answers
    // FR_OK without reaching the engine.
    file->open = false;
    override_fattime(file->fattime);
    FRESULT res = f_close(&file->file.fat);
    override_fattime(0);
    return res;
}

supervisor_fs_err_t supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, size_t len, size_t *bytes_read) {
    *bytes_read = 0;
    if (!file->open) {
        return FR_INT_ERR;
    }
    // The engine counts in UINT and the caller in size_t, hence the local. The count is handed
    // over even when the read fails.
    UINT n = 0;
    FRESULT res = f_read(&file->file.fat, buf, (UINT)len, &n);
    *bytes_read = n;
    return res;
}

supervisor_fs_err_t supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, size_t len,
                                              size_t *bytes_written) {
    *bytes_written = 0;
    if (!file->open) {
        return FR_INT_ERR;
    }
    // A full volume can show as FR_OK with fewer bytes written than asked, so callers must compare
    // *bytes_written with len.
    UINT n = 0;
    FRESULT res = f_write(&file->file.fat, buf, (UINT)len, &n);
    *bytes_written = n;
    return res;
}

supervisor_fs_err_t supervisor_vfs_seek_file(supervisor_vfs_file_t *file, size_t offset) {
    return file->open ? f_lseek(&file->file.fat, (FSIZE_t)offset) : FR_INT_ERR;
}

// A closed handle answers 0, the same as an open file at its start.
size_t supervisor_vfs_tell_file(supervisor_vfs_file_t *file) {
    return file->open ? f_tell(&file->file.fat) : 0;
}

size_t supervisor_vfs_file_size(supervisor_vfs_file_t *file) {
    return file->open ? f_size(&file->file.fat) : 0;
}

// The file is cut at its current position, so seek to the wanted length first.
supervisor_fs_err_t supervisor_vfs_truncate_file(supervisor_vfs_file_t *file) {
    return file->open ? f_truncate(&file->file.fat) : FR_INT_ERR;
}

supervisor_fs_err_t supervisor_vfs_stat(supervisor_vfs_t *vfs, const char *path, bool *is_dir, size_t *size,
                                        uint64_t *mtime_ns) {
    // Preset before the lookup, so a failed call leaves false, 0 and 0 rather than old values.
    preset_entry(is_dir, size, mtime_ns);
    FILINFO info;
    FRESULT res = f_stat(volume(vfs), path, &info);
    if (res == FR_OK) {
        fill_entry(&info, is_dir, size, mtime_ns);
    }
    return res;
}

supervisor_fs_err_t supervisor_vfs_mkdir(supervisor_vfs_t *vfs, const char *path, uint64_t mtime_ns) {
    uint32_t t = fattime_or_none(mtime_ns);
    if (t != 0) {
        override_fattime(t);
    }
    FRESULT res = f_mkdir(volume(vfs), path);
    // Cleared even when no time was given, so an override the caller had set before does not
    // outlast this call.
    override_fattime(0);
    return res;
}

supervisor_fs_err_t supervisor_vfs_get_attributes(supervisor_vfs_t *vfs, const char *path, uint8_t *attributes) {
    *attributes = 0;
    FILINFO info;
    FRESULT res = f_stat(volume(vfs), path, &info);
    if (res == FR_OK) {
        *attributes = info.fattrib;
    }
    return res;
}

supervisor_fs_err_t supervisor_vfs_set_attributes(supervisor_vfs_t *vfs, const char *path, uint8_t attributes,
                                                  uint8_t mask) {
    // Only the bits in mask change: attributes AM_RDO with mask AM_RDO | AM_HID sets read-only and
    // clears hidden.
    return f_chmod(volume(vfs), path, attributes, mask);
}

supervisor_fs_err_t supervisor_vfs_rename(supervisor_vfs_t *vfs, const char *old_path, const char *new_path) {
    return f_rename(volume(vfs), old_path, new_path);
}

supervisor_fs_err_t supervisor_vfs_unlink(supervisor_vfs_t *vfs, const char *path) {
    return f_unlink(volume(vfs), path);
}

supervisor_fs_err_t supervisor_vfs_opendir(supervisor_vfs_t *vfs, const char *path, supervisor_vfs_dir_t *dir) {
    dir->open = false;
    FRESULT res = f_opendir(volume(vfs), &dir->dir.fat, path);
    if (res == FR_OK) {
        dir->open = true;
    }
    return res;
}

supervisor_fs_err_t supervisor_vfs_readdir(supervisor_vfs_dir_t *dir, char *name, size_t name_len, bool *is_dir,
                                           size_t *size, uint64_t *mtime_ns) {
    preset_entry(is_dir, size, mtime_ns);
    if (!dir->open) {
        return FR_INT_ERR;
    }
    FILINFO info;
    FRESULT res = f_readdir(&dir->dir.fat, &info);
    if (res != FR_OK) {
        return res;
    }
    // The end of the directory is FR_OK with an empty name, so a loop must test the name as well
    // as the result.
    if (info.fname[0] == '\0') {
        name[0] = '\0';
        return FR_OK;
    }
    size_t len = strlen(info.fname);
    // A longer name is cut without an error: name_len 13 keeps 12 bytes and the terminator.
    // name_len must be at least 1.
    if (len > name_len - 1) {
        len = name_len - 1;
    }
    memcpy(name, info.fname, len);
    name[len] = '\0';
    fill_entry(&info, is_dir, size, mtime_ns);
    return FR_OK;
}

supervisor_fs_err_t supervisor_vfs_closedir(supervisor_vfs_dir_t *dir) {
    if (!dir->open) {
        return FR_OK;
    }
    dir->open = false;
    return f_closedir(&dir->dir.fat);
}

supervisor_fs_err_t supervisor_vfs_statfs(supervisor_vfs_t *vfs, size_t *block_size, size_t *total_blocks,
                                          size_t *free_blocks) {
    DWORD n = 0;
    FATFS *fatfs = volume(vfs);
    // On failure the three outputs stay untouched, unlike those of supervisor_vfs_stat.
    FRESULT res = f_getfree(fatfs, &n);
    if (res != FR_OK) {
        return res;
    }
    // A block here is a cluster: 8 sectors of 512 bytes give 4096. The total leaves out FAT
    // entries 0 and 1, which are reserved and stand for no cluster.
    if (block_size != nullptr) {
        *block_size = (size_t)fatfs->csize * 512;
    }
    if (total_blocks != nullptr) {
        *total_blocks = fatfs->n_fatent - 2;
    }
    if (free_blocks != nullptr) {
        *free_blocks = n;
    }
    return FR_OK;
}
