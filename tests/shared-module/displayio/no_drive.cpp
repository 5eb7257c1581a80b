// The terminal links the on-disk fonts, which read the drive; display tests
// have no drive, so no path is on a mount.
#include "supervisor/shared/fs_api.h"

supervisor_vfs_t *filesystem_for_path(const char *, const char **) {
    return nullptr;
}
bool supervisor_vfs_supported(supervisor_vfs_t *) {
    return false;
}
supervisor_fs_err_t supervisor_vfs_open_file(supervisor_vfs_t *, const char *, uint32_t, uint64_t,
                                             supervisor_vfs_file_t *) {
    return FR_NO_FILE;
}
supervisor_fs_err_t supervisor_vfs_close_file(supervisor_vfs_file_t *) {
    return FR_OK;
}
supervisor_fs_err_t supervisor_vfs_read_file(supervisor_vfs_file_t *, void *, size_t, size_t *) {
    return FR_DISK_ERR;
}
supervisor_fs_err_t supervisor_vfs_seek_file(supervisor_vfs_file_t *, size_t) {
    return FR_DISK_ERR;
}
