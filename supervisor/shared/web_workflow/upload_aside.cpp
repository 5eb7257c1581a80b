// Uploads written aside and swapped into place once whole.
#include "supervisor/shared/web_workflow/upload_aside.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The mark of an incomplete file aside.
constexpr uint8_t kMark = AM_HID | AM_SYS;
const char kPrefix[] = ".bk-upload-";
const char kSuffix[] = ".tmp";
// The names a scan of the folder looks at in one go: N from a base on.
constexpr uint32_t kWindow = 64;

// N of a name ".bk-upload-N.tmp" as the service writes it (FAT names match
// without regard to case); -1 for any other name.
int64_t index_of(const char *name) {
    size_t prefix = sizeof(kPrefix) - 1;
    size_t suffix = sizeof(kSuffix) - 1;
    size_t len = strlen(name);
    if (len <= prefix + suffix || strncasecmp(name, kPrefix, prefix) != 0 ||
        strcasecmp(name + len - suffix, kSuffix) != 0) {
        return -1;
    }
    size_t digits = len - prefix - suffix;
    const char *first = name + prefix;
    if (digits > 10 || (first[0] == '0' && digits > 1)) {
        return -1;
    }
    int64_t n = 0;
    for (size_t i = 0; i < digits; i++) {
        if (first[i] < '0' || first[i] > '9') {
            return -1;
        }
        n = n * 10 + (first[i] - '0');
    }
    return n <= UINT32_MAX ? n : -1;
}

// The folder part of `target` (up to its last "/") in `path`; answers its
// length, with the "/" that the name follows.
size_t folder_of(const char *target, char path[UPLOAD_ASIDE_PATH_SIZE]) {
    const char *slash = strrchr(target, '/');
    size_t len = slash == nullptr ? 0 : (size_t)(slash - target) + 1;
    memcpy(path, target, len);
    path[len] = '\0';
    return len;
}

// What one scan of the folder found.
struct scan_t {
    uint64_t taken;     // bit i: N = base + i is an entry's name
    bool leftover;      // a leftover was found: its path is in `path`
};

bool is_leftover(supervisor_vfs_t *fs, const char *path) {
    uint8_t attributes = 0;
    return supervisor_vfs_get_attributes(fs, path, &attributes) == FR_OK && (attributes & AM_DIR) == 0 &&
           (attributes & kMark) == kMark;
}

// Scans the folder (its path is the first `folder_len` bytes of `path`)
// for the names N in [base, base + kWindow), and for the first leftover,
// which is never the target (that one is replaced anyway).
supervisor_fs_err_t scan(supervisor_vfs_t *fs, char path[UPLOAD_ASIDE_PATH_SIZE], size_t folder_len,
                         const char *target_name, uint64_t base, scan_t *found) {
    found->taken = 0;
    found->leftover = false;
    int64_t own = index_of(target_name);
    if (own >= (int64_t)base && own < (int64_t)(base + kWindow)) {
        found->taken |= 1ull << (own - base);
    }
    // The folder is opened without its final "/" (the root keeps it).
    path[folder_len > 1 ? folder_len - 1 : folder_len] = '\0';
    supervisor_vfs_dir_t dir;
    memset(&dir, 0, sizeof(dir));
    supervisor_fs_err_t result = supervisor_vfs_opendir(fs, folder_len > 0 ? path : "/", &dir);
    if (folder_len > 0) {
        path[folder_len - 1] = '/';
    }
    if (result != FR_OK) {
        return result;
    }
    char name[FF_LFN_BUF + 1];
    bool is_dir = false;
    char leftover[FF_LFN_BUF + 1] = "";
    while ((result = supervisor_vfs_readdir(&dir, name, sizeof(name), &is_dir, nullptr, nullptr)) == FR_OK &&
           name[0] != '\0') {
        int64_t n = index_of(name);
        if (n < 0) {
            continue;
        }
        if (n >= (int64_t)base && n < (int64_t)(base + kWindow)) {
            found->taken |= 1ull << (n - base);
        }
        if (!is_dir && leftover[0] == '\0' && n != own) {
            snprintf(path + folder_len, UPLOAD_ASIDE_PATH_SIZE - folder_len, "%s", name);
            if (is_leftover(fs, path)) {
                strcpy(leftover, name);
            }
        }
    }
    supervisor_vfs_closedir(&dir);
    if (leftover[0] != '\0') {
        snprintf(path + folder_len, UPLOAD_ASIDE_PATH_SIZE - folder_len, "%s", leftover);
        found->leftover = true;
    }
    return result;
}

} // namespace

supervisor_fs_err_t upload_aside_create(supervisor_vfs_t *fs, const char *target, uint64_t mtime_ns,
                                        supervisor_vfs_file_t *file, char path[UPLOAD_ASIDE_PATH_SIZE]) {
    // A request's path always leaves room; a cut one would name another.
    if (strlen(target) + 40 > UPLOAD_ASIDE_PATH_SIZE) {
        return FR_INVALID_NAME;
    }
    size_t folder_len = folder_of(target, path);
    const char *target_name = target + folder_len;
    // One upload at a time: every marked file aside is a leftover, and
    // incomplete, so removing it loses nothing.  The lowest N no entry has
    // is found window by window: a folder of E entries leaves one of the
    // first E + 1 free.
    uint64_t base = 0;
    uint64_t taken = ~0ull;
    while (taken == ~0ull) {
        scan_t found;
        supervisor_fs_err_t result = scan(fs, path, folder_len, target_name, base, &found);
        if (result != FR_OK) {
            return result;
        }
        if (found.leftover) {
            result = supervisor_vfs_unlink(fs, path);
            if (result != FR_OK) {
                return result;
            }
            continue;
        }
        taken = found.taken;
        if (taken == ~0ull) {
            base += kWindow;
        }
    }
    uint32_t free_bit = 0;
    while (taken & (1ull << free_bit)) {
        free_bit++;
    }
    snprintf(path + folder_len, UPLOAD_ASIDE_PATH_SIZE - folder_len, "%s%llu%s", kPrefix,
             (unsigned long long)(base + free_bit), kSuffix);
    supervisor_fs_err_t result = supervisor_vfs_open_file(
        fs, path, SUPERVISOR_VFS_WRITE | SUPERVISOR_VFS_CREATE_OR_TRUNCATE, mtime_ns, file);
    if (result != FR_OK) {
        return result;
    }
    result = supervisor_vfs_set_attributes(fs, path, kMark, kMark);
    if (result != FR_OK) {
        supervisor_vfs_close_file(file);
        supervisor_vfs_unlink(fs, path);
    }
    return result;
}

supervisor_fs_err_t upload_aside_commit(supervisor_vfs_t *fs, const char *path, const char *target) {
    // The mark goes first: from here on the file aside holds a whole
    // upload, and a board stopped before the rename leaves it for the user
    // rather than for the clean-up.
    supervisor_fs_err_t result = supervisor_vfs_set_attributes(fs, path, 0, kMark);
    bool replacing = false;
    if (result == FR_OK) {
        result = supervisor_vfs_unlink(fs, target);
        replacing = result == FR_OK;
        if (result == FR_NO_FILE) {
            result = FR_OK;
        }
    }
    if (result == FR_OK) {
        result = supervisor_vfs_rename(fs, path, target);
    }
    // Once the old file is gone, the file aside is the only copy left.
    if (result != FR_OK && !replacing) {
        supervisor_vfs_unlink(fs, path);
    }
    return result;
}

void upload_aside_discard(supervisor_vfs_t *fs, const char *path) {
    supervisor_vfs_unlink(fs, path);
}
