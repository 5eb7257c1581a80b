// The drive's block device: the port's flash blocks behind a synthesized
// master boot record (block 0) holding one partition from block 1 on.
#pragma once
#include "extmod/vfs_fat.h"

// Makes vfs the drive's FAT object over the flash block device.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// Writes the page cache back (keeping it) and ends the dirty state; false
// when flash could not take the data.
bool supervisor_flash_flush(void);
// The first write after a flush: dirty, with a tick request.
void supervisor_flash_mark_dirty(void);

uint32_t flash_read_blocks(ql_obj_t self, uint8_t *dest, uint32_t block_num, uint32_t num_blocks);
uint32_t flash_write_blocks(ql_obj_t self, uint8_t *src, uint32_t block_num, uint32_t num_blocks);
bool flash_ioctl(ql_obj_t self, uint32_t cmd, uint32_t arg, ql_int_t *out_value);

// The Flash class: its one constant object over the drive's block device.
extern const ql_obj_type_t supervisor_flash_type;
