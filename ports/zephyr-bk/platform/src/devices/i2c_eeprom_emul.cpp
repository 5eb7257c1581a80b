// The EEPROM target "eeprom@50" (see i2c_eeprom_emul.h for what it models).
#include "platform/drivers/i2c_eeprom_emul.h"

#include <cstring>

namespace {

// Static storage starts zeroed, so `erased` is false until the first access fills `mem`; contents
// then last for the life of the process. `address` carries over between transfers and wraps from
// 255 to 0, so `mem` needs at least 256 bytes for each index to stay inside it.
struct eeprom_emul_data {
    uint8_t mem[I2C_EEPROM_EMUL_SIZE];
    uint8_t address;  // the current address
    bool erased;      // the memory has been filled with 0xFF
};

eeprom_emul_data eeprom_data;

// Erases on first use, whether that is a transfer or a caller asking for the memory, so bytes
// preset through the pointer are not overwritten by a later erase.
eeprom_emul_data *eeprom_data_of(const struct emul *target) {
    eeprom_emul_data *data = static_cast<eeprom_emul_data *>(target->data);
    if (!data->erased) {
        memset(data->mem, 0xff, sizeof(data->mem));
        data->erased = true;
    }
    return data;
}

int eeprom_transfer(const struct emul *target, struct i2c_msg *msgs, int num_msgs, int addr) {
    eeprom_emul_data *data = eeprom_data_of(target);
    bool continues_write = false;  // this write message carries on the previous one's data
    for (int i = 0; i < num_msgs; i++) {
        struct i2c_msg *msg = &msgs[i];
        if (msg->flags & I2C_MSG_READ) {
            for (uint32_t k = 0; k < msg->len; k++) {
                msg->buf[k] = data->mem[data->address++];
            }
            continues_write = false;
            continue;
        }
        uint32_t k = 0;
        if (!continues_write || (msg->flags & I2C_MSG_RESTART)) {
            if (msg->len == 0) {
                continue;  // an address-only write: acknowledged, nothing changes
            }
            // The first byte of a fresh write sets the address: {0x10, 0xAA, 0xBB} stores at 0x10
            // and 0x11 and leaves 0x12 for a following read.
            data->address = msg->buf[k++];
        }
        for (; k < msg->len; k++) {
            data->mem[data->address++] = msg->buf[k];
        }
        continues_write = !(msg->flags & I2C_MSG_STOP);
    }
    return 0;
}

const struct i2c_emul_api eeprom_i2c_api = {eeprom_transfer};

// Declared ahead because the two objects point at each other.
extern const struct emul eeprom_emul;
struct i2c_emul eeprom_i2c = {&eeprom_emul, &eeprom_i2c_api, nullptr, I2C_EEPROM_EMUL_ADDR};
const struct emul eeprom_emul = {"eeprom@50", "i2c@100", EMUL_BUS_TYPE_I2C, {.i2c = &eeprom_i2c}, &eeprom_data};
EMUL_REGISTER(eeprom_emul);

} // namespace

uint8_t *i2c_eeprom_emul_memory(const struct emul *target) {
    return eeprom_data_of(target)->mem;
}
