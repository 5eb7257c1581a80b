// The board's flash map over an image held in memory, so that bk-flash
// runs the board's own flash journal (ports/zephyr-bk/supervisor/
// flash_journal.h) on the image it read: a rewrite a killed board left
// pending is finished before anything reads or changes the drive.
#pragma once

#include <stdint.h>

#include "supervisor/flash_journal.h"

// Opens the journal over a 2 MiB image (BK_FLASH_SIZE bytes, not owned)
// and finishes or drops what a kill interrupted, in the image's bytes.
flash_journal_recovery_t image_flash_recover(uint8_t *image);
