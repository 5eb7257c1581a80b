// The making of the board's drive (drive_making.h).
#include "supervisor/shared/drive_making.h"

namespace {

const char placeholder_text[] = "SD cards mounted at /sd will hide this file from Python.\n";
const char code_py_text[] = "print(\"Hello World!\")\n";

struct first_file_t {
    const char *path;
    const char *text;
    UINT size;
};

// The sizes leave out the terminating zero, so code.py gets 22 bytes, not 23. The first entry
// needs /sd to exist before the loop reaches it.
const first_file_t first_files[] = {
    {"/sd/placeholder.txt", placeholder_text, sizeof(placeholder_text) - 1},
    {"/settings.toml", "", 0},
    {"/code.py", code_py_text, sizeof(code_py_text) - 1},
};

// Create or truncate, write what there is; a short write is a failure.
FRESULT make_file(FATFS *fs, const first_file_t &file) {
    FIL f;
    FRESULT res = f_open(fs, &f, file.path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        return res;
    }
    UINT bw = 0;
    if (file.size != 0) {
        res = f_write(&f, file.text, file.size, &bw);
    }
    // Closes even after a failed write; the write's error then takes precedence over the close's.
    FRESULT close_res = f_close(&f);
    // On a full volume f_write answers FR_OK with a smaller count: 10 of 22 bytes written becomes
    // FR_DENIED here.
    if (res == FR_OK && bw < file.size) {
        res = FR_DENIED;
    }
    return res != FR_OK ? res : close_res;
}

} // namespace

// Stops at the first checked failure, leaving in step the stage that failed; step must not be
// null, while formatted may be.
FRESULT drive_make(FATFS *fs, BYTE mkfs_opt, bool (*formatted)(void), const char **step) {
    BYTE work[FF_SECTOR_SIZE];
    *step = "mkfs";
    FRESULT res = f_mkfs(fs, mkfs_opt, 0, work, sizeof(work));
    if (res != FR_OK) {
        return res;
    }
    if (formatted != nullptr) {
        formatted();
    }
    // The result is not checked: without the directory, creating /sd/placeholder.txt fails and is
    // reported under that path.
    f_mkdir(fs, "/sd");
    for (const first_file_t &file : first_files) {
        *step = file.path;
        res = make_file(fs, file);
        if (res != FR_OK) {
            return res;
        }
    }
    *step = "/lib";
    res = f_mkdir(fs, "/lib");
    if (res != FR_OK) {
        return res;
    }
    *step = "label";
    return f_setlabel(fs, "BRASSWICK");
}
