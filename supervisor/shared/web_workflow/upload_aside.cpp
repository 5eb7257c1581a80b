// Uploads written aside and swapped into place once whole.
#include "supervisor/shared/web_workflow/upload_aside.h"

#include <cstdio>

namespace {

// The names a file aside may take; a user's file under one is passed over.
constexpr unsigned kNames = 4;
// The mark of an incomplete file aside.
constexpr uint8_t kMark = AM_HID | AM_SYS;

void name_of(unsigned index, char name[UPLOAD_ASIDE_NAME_SIZE]) {
    snprintf(name, UPLOAD_ASIDE_NAME_SIZE, "/.bk-upload-%u.tmp", index);
}

bool is_leftover(supervisor_vfs_t *fs, const char *name) {
    uint8_t attributes = 0;
    return supervisor_vfs_get_attributes(fs, name, &attributes) == FR_OK && (attributes & AM_DIR) == 0 &&
           (attributes & kMark) == kMark;
}

} // namespace

supervisor_fs_err_t upload_aside_create(supervisor_vfs_t *fs, uint64_t mtime_ns, supervisor_vfs_file_t *file,
                                        char name[UPLOAD_ASIDE_NAME_SIZE]) {
    // One upload at a time: every marked file aside is a leftover, and
    // incomplete, so removing it loses nothing.
    for (unsigned i = 0; i < kNames; i++) {
        name_of(i, name);
        if (is_leftover(fs, name)) {
            supervisor_vfs_unlink(fs, name);
        }
    }
    supervisor_fs_err_t result = FR_EXIST;
    for (unsigned i = 0; i < kNames && result == FR_EXIST; i++) {
        name_of(i, name);
        result = supervisor_vfs_stat(fs, name, nullptr, nullptr, nullptr);
        if (result == FR_OK) {
            result = FR_EXIST;
        } else if (result == FR_NO_FILE) {
            result = supervisor_vfs_open_file(fs, name, SUPERVISOR_VFS_WRITE | SUPERVISOR_VFS_CREATE_OR_TRUNCATE,
                                              mtime_ns, file);
        }
    }
    if (result != FR_OK) {
        return result;
    }
    result = supervisor_vfs_set_attributes(fs, name, kMark, kMark);
    if (result != FR_OK) {
        supervisor_vfs_close_file(file);
        supervisor_vfs_unlink(fs, name);
    }
    return result;
}

supervisor_fs_err_t upload_aside_commit(supervisor_vfs_t *fs, const char *name, const char *target) {
    // The mark goes first: from here on the file aside holds a whole
    // upload, and a board stopped before the rename leaves it for the user
    // rather than for the clean-up.
    supervisor_fs_err_t result = supervisor_vfs_set_attributes(fs, name, 0, kMark);
    bool replacing = false;
    if (result == FR_OK) {
        result = supervisor_vfs_unlink(fs, target);
        replacing = result == FR_OK;
        if (result == FR_NO_FILE) {
            result = FR_OK;
        }
    }
    if (result == FR_OK) {
        result = supervisor_vfs_rename(fs, name, target);
    }
    // Once the old file is gone, the file aside is the only copy left.
    if (result != FR_OK && !replacing) {
        supervisor_vfs_unlink(fs, name);
    }
    return result;
}

void upload_aside_discard(supervisor_vfs_t *fs, const char *name) {
    supervisor_vfs_unlink(fs, name);
}
