// The settings file on the drive, read one byte per call through the
// supervisor's file API.
#include "supervisor/shared/fs_api.h"
#include "supervisor/shared/settings.h"

namespace {
supervisor_vfs_file_t settings_file;
}

// A lookup opens, scans and closes the file within one call, so the files a
// program holds open for reading never make a key look missing.
bool settings_file_open(void) {
    supervisor_vfs_t *drive = filesystem_brasswick();
    return drive != nullptr &&
           supervisor_vfs_open_brief(drive, "/settings.toml", &settings_file) == FR_OK;
}

int settings_file_read_byte(void) {
    uint8_t byte;
    size_t got = 0;
    if (!settings_file.open || supervisor_vfs_read_file(&settings_file, &byte, 1, &got) != FR_OK || got != 1) {
        // A read error or the end of the file closes the handle.
        supervisor_vfs_close_file(&settings_file);
        return -1;
    }
    return byte;
}

void settings_file_close(void) {
    supervisor_vfs_close_file(&settings_file);
}
