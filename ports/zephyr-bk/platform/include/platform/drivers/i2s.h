// The I2S interface: a stream per direction configured with a block slab,
// blocks handed over with read and write, and triggers that start, stop,
// drain, drop and recover a stream.  Errors are negative errno values.
//
// The caller owns a block until it writes it; the device returns written
// blocks to the configured slab when it has played them.  Received blocks
// come from the slab and belong to the reader.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/device.h"
#include "platform/kernel.h"

enum i2s_dir : uint8_t {
    I2S_DIR_RX = 0,
    I2S_DIR_TX = 1,
    I2S_DIR_BOTH = 2,
};

enum i2s_state : uint8_t {
    I2S_STATE_NOT_READY = 0,
    I2S_STATE_READY = 1,
    I2S_STATE_RUNNING = 2,
    I2S_STATE_STOPPING = 3,
    I2S_STATE_ERROR = 4,
};

enum i2s_trigger_cmd : uint8_t {
    I2S_TRIGGER_START = 0,    // READY -> RUNNING
    I2S_TRIGGER_STOP = 1,     // stop after the current block
    I2S_TRIGGER_DRAIN = 2,    // stop once the queued blocks have played
    I2S_TRIGGER_DROP = 3,     // stop at once and discard the queued blocks
    I2S_TRIGGER_PREPARE = 4,  // ERROR -> READY
};

// `format`: the data format in the low three bits, plus order and clock
// flags.
#define I2S_FMT_DATA_FORMAT_SHIFT 0
#define I2S_FMT_DATA_FORMAT_MASK (0x7u << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_I2S (0u << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_PCM_SHORT (1u << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_PCM_LONG (2u << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_LEFT_JUSTIFIED (3u << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_FORMAT_RIGHT_JUSTIFIED (4u << I2S_FMT_DATA_FORMAT_SHIFT)
#define I2S_FMT_DATA_ORDER_LSB (1u << 3)

// `options`: 0 is bit and frame clock controller; bit 7 feeds transmitted
// blocks back to the receiver.
#define I2S_OPT_BIT_CLK_CONTROLLER 0u
#define I2S_OPT_FRAME_CLK_CONTROLLER 0u
#define I2S_OPT_LOOPBACK (1u << 7)

struct i2s_config {
    uint8_t word_size;  // bits per sample
    uint8_t channels;
    uint8_t format;
    uint8_t options;
    uint32_t frame_clk_freq;  // frames per second
    struct k_mem_slab *mem_slab;
    size_t block_size;  // bytes
    int32_t timeout;    // ms; SYS_FOREVER_MS waits without limit
};

#define SYS_FOREVER_MS (-1)

struct i2s_driver_api {
    int (*configure)(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg);
    const struct i2s_config *(*config_get)(const struct device *dev, enum i2s_dir dir);
    int (*read)(const struct device *dev, void **mem_block, size_t *size);
    int (*write)(const struct device *dev, void *mem_block, size_t size);
    int (*trigger)(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd);
};

inline const struct i2s_driver_api *z_i2s_api(const struct device *dev) {
    return static_cast<const struct i2s_driver_api *>(dev->api);
}
// A null `cfg` puts the stream back to NOT_READY.
inline int i2s_configure(const struct device *dev, enum i2s_dir dir, const struct i2s_config *cfg) {
    return z_i2s_api(dev)->configure(dev, dir, cfg);
}
// The stream's configuration, or null while it has none.
inline const struct i2s_config *i2s_config_get(const struct device *dev, enum i2s_dir dir) {
    return z_i2s_api(dev)->config_get(dev, dir);
}
inline int i2s_read(const struct device *dev, void **mem_block, size_t *size) {
    return z_i2s_api(dev)->read(dev, mem_block, size);
}
inline int i2s_write(const struct device *dev, void *mem_block, size_t size) {
    return z_i2s_api(dev)->write(dev, mem_block, size);
}
inline int i2s_trigger(const struct device *dev, enum i2s_dir dir, enum i2s_trigger_cmd cmd) {
    return z_i2s_api(dev)->trigger(dev, dir, cmd);
}
