// Device emulators: the targets that sit on the emulated I2C and SPI buses
// ("i2c@100", "spi@200").  Each emulator has a name, the bus it sits on and
// that bus's record (I2C address or SPI chip-select line) with its operation
// table.  An emulator is a constant record that the linker gathers
// (EMUL_REGISTER), or one that an option attaches at boot; the bus
// controllers find theirs at each transfer, and the simulator's controls
// find them by name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/device.h"
#include "platform/linker_set.h"
#include "platform/drivers/i2c.h"
#include "platform/drivers/spi.h"

enum emul_bus_type {
    EMUL_BUS_TYPE_I2C,
    EMUL_BUS_TYPE_SPI,
};

struct emul;

// A target's I2C operations.  `transfer` answers 0 or a negative error
// (-EIO: no acknowledge).
struct i2c_emul_api {
    int (*transfer)(const struct emul *target, struct i2c_msg *msgs, int num_msgs, int addr);
};

struct i2c_emul {
    const struct emul *target;
    const struct i2c_emul_api *api;
    // An interception table asked before `api`: its answer stands unless it
    // is -ENOSYS, which passes the transfer on to the target.
    const struct i2c_emul_api *mock_api;
    uint16_t addr;
};

// A target's SPI operations: one whole transfer, with the buffer sets as
// the controller received them.
struct spi_emul_api {
    int (*io)(const struct emul *target, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
              const struct spi_buf_set *rx_bufs);
};

// A target is selected by its chip-select line, a "gpio_emul" line that
// the board drives low while it talks to the target.  A target without one
// (cs_pin -1) takes every transfer during which no line-selected target is.
struct spi_emul {
    const struct emul *target;
    const struct spi_emul_api *api;
    int cs_pin;
};

struct emul {
    const char *name;
    const char *bus_name;  // the controller device it sits on
    enum emul_bus_type bus_type;
    union {
        struct i2c_emul *i2c;
        struct spi_emul *spi;
    } bus;
    void *data;
};

// Makes the emulator `sym` one of the program's.
#define EMUL_REGISTER(sym) LINKER_SET_ADD(emul_records, const struct emul, sym##_record, &(sym))
// Adds an emulator at boot (a PRE_BOOT_2 hook), after those of the program:
// one that an option attaches.
void emul_attach(const struct emul *emul);

// The emulator of that name, or null.
const struct emul *emul_get_binding(const char *name);
// Calls fn for each emulator on the bus `bus_name`, those of the program in
// the order its files are linked, then those added at boot, until it
// answers true; answers that emulator, or null.
const struct emul *emul_find_on_bus(const char *bus_name, bool (*fn)(const struct emul *emul, void *ctx), void *ctx);
