// An SD card in SPI mode on a shared busio.SPI bus, as a block device of
// 512-byte blocks.  Every operation waits for the bus lock, configures the
// bus for the card, selects it, and ends with the card deselected and the
// bus unlocked, also when an exception (Ctrl-C) ends it.  A multi-block
// write (CMD25) stays open after a write so that a write of the next block
// continues it.
#pragma once
#include <cstdint>

#include "py/obj.h"
#include "py/qlprint.h"
#include "shared-bindings/busio/SPI.h"

struct sdcardio_sdcard_obj_t {
    ql_obj_base_t base;
    ql_ptr<busio_spi_obj_t> bus;  // null once deinitialised
    ql_obj_t cs;                  // the chip-select DigitalInOut
    int32_t cdv;                  // address divisor: 512 byte-addressed, 1 block-addressed
    int32_t baudrate;
    uint32_t sectors;
    uint32_t next_block;  // the block that continues the open multi-block write
    bool in_cmd25;
    bool persistent_mount;  // usable while no interpreter runs
    bool own_cs;
};

// Brings the card up: null, or the message of the failure (the card is
// then deinitialised and its chip select released).  OSError EAGAIN when
// the bus stays locked for 250 ms.
ql_rom_error_text_t sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *bus, ql_obj_t cs,
                                              int baudrate, bool persistent_mount);
bool sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self);

// The native block functions of the FAT layer, each with the card object
// first: 0 or a negative errno (-ETIMEDOUT: bus busy or no interpreter;
// -EIO: the card did not answer as it must).
uint32_t sdcardio_sdcard_readblocks(ql_obj_t self, uint8_t *buf, uint32_t start_block, uint32_t block_count);
uint32_t sdcardio_sdcard_writeblocks(ql_obj_t self, uint8_t *buf, uint32_t start_block, uint32_t block_count);
bool sdcardio_sdcard_ioctl(ql_obj_t self, uint32_t request, uint32_t arg, ql_int_t *out_value);

// Closes an open multi-block write: 0 or a negative errno.
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);

// Board-level card hooks: nothing on this board.
void sdcardio_init(void);
void automount_sd_card(void);
