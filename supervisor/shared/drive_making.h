// The making of the board's drive, which the board's start and bk-flash's
// mkfs share: format, the first files, then the label.
#pragma once

#include "lib/fatfs/ff.h"

// Formats the volume with `mkfs_opt` (FM_UNFINISHED keeps the drive
// unfinished until the label names it, last), runs `formatted` (null:
// nothing), makes /sd with its placeholder, settings.toml, code.py and /lib,
// and labels the drive.  Answers FR_OK, or the first failure with *step
// naming what failed ("mkfs", a path, "label").
FRESULT drive_make(FATFS *fs, BYTE mkfs_opt, bool (*formatted)(void), const char **step);
