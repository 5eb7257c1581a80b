// The SPI controller interface: transfers of transmit and receive buffer
// sets with a configuration record, blocking or with a completion callback.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/device.h"

// The operation word: controller mode, clock polarity and phase, loopback,
// bit order and the word size in bits 5-10.
#define SPI_OP_MODE_MASTER 0u
#define SPI_MODE_CPOL (1u << 1)
#define SPI_MODE_CPHA (1u << 2)
#define SPI_MODE_LOOP (1u << 3)
#define SPI_TRANSFER_MSB 0u
#define SPI_TRANSFER_LSB (1u << 4)
#define SPI_WORD_SIZE_SHIFT 5u
#define SPI_WORD_SET(bits) ((uint32_t)(bits) << SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SIZE_GET(op) (((op) >> SPI_WORD_SIZE_SHIFT) & 0x3fu)

// Chip-select control by the controller; the board's users drive their
// chip-select lines themselves, so theirs is always null.
struct spi_cs_control;

struct spi_config {
    uint32_t frequency;  // Hz
    uint16_t operation;
    uint16_t slave;
    const struct spi_cs_control *cs;
    uint32_t word_delay;
};

// A buffer: a null `buf` sends zeros (transmit) or discards (receive).
struct spi_buf {
    void *buf;
    size_t len;
};
struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

// The bytes of all the set's buffers; none for a null set.
inline size_t spi_buf_set_length(const struct spi_buf_set *set) {
    size_t len = 0;
    for (size_t i = 0; set != nullptr && i < set->count; i++) {
        len += set->buffers[i].len;
    }
    return len;
}

// Runs in interrupt context once the transfer has ended.
typedef void (*spi_callback_t)(const struct device *dev, int result, void *data);

struct spi_driver_api {
    int (*transceive)(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                      const struct spi_buf_set *rx_bufs);
    int (*transceive_async)(const struct device *dev, const struct spi_config *config,
                            const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                            spi_callback_t cb, void *userdata);
    int (*release)(const struct device *dev, const struct spi_config *config);
};

inline const struct spi_driver_api *z_spi_api(const struct device *dev) {
    return static_cast<const struct spi_driver_api *>(dev->api);
}

// Blocking transfer: 0 or a negative error.  Either set may be null.
inline int spi_transceive(const struct device *dev, const struct spi_config *config,
                          const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs) {
    return z_spi_api(dev)->transceive(dev, config, tx_bufs, rx_bufs);
}
// Starts a transfer whose end calls `cb` with its result; 0 when started,
// -ENOTSUP when the driver has no asynchronous transfers.  The buffers must
// stay in place until the callback.
inline int spi_transceive_cb(const struct device *dev, const struct spi_config *config,
                             const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs, spi_callback_t cb,
                             void *userdata) {
    if (z_spi_api(dev)->transceive_async == nullptr) {
        return -ENOTSUP;
    }
    return z_spi_api(dev)->transceive_async(dev, config, tx_bufs, rx_bufs, cb, userdata);
}
inline int spi_release(const struct device *dev, const struct spi_config *config) {
    return z_spi_api(dev)->release ? z_spi_api(dev)->release(dev, config) : -ENOSYS;
}
