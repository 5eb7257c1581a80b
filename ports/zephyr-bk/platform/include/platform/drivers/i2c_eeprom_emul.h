// The EEPROM target "eeprom@50" on the emulated I2C bus "i2c@100".
//
// What it models: a 256-byte serial EEPROM of the 24C02 kind at address
// 0x50.  A write message's first byte sets the current address and the
// bytes after it are stored from there; a read returns bytes from the
// current address.  Each byte moves the address on by one, wrapping at 256.
// Every message is acknowledged, an empty write included (a probe).  The
// memory starts erased (0xFF) at process start and keeps its contents
// across soft reboots.
//
// What it does not: write pages (a write does not wrap at page
// boundaries), write-cycle time (the next message is acknowledged at once),
// write protection, persistence across processes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/drivers/emul.h"

#define I2C_EEPROM_EMUL_ADDR 0x50
#define I2C_EEPROM_EMUL_SIZE 256

// The memory, for tests that look at or preset it.
uint8_t *i2c_eeprom_emul_memory(const struct emul *target);
