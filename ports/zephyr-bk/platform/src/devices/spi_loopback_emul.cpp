// The SPI loopback target "loopback@0" on the board's SPI bus "spi@200": it
// has no chip-select line, so it takes every transfer no line-selected
// target takes, and each byte received equals the byte sent at the same
// position of the transfer.  The board's SPI bus thus always has a peer.
#include <cstring>

#include "platform/drivers/emul.h"

namespace {

// The transmit buffers as one stream of bytes: a buffer without data reads
// as zeros of its length, and the stream reads zeros once exhausted.
struct tx_stream {
    const struct spi_buf_set *set;
    size_t buffer;
    size_t offset;

    uint8_t next(void) {
        while (set != nullptr && buffer < set->count && offset == set->buffers[buffer].len) {
            buffer++;
            offset = 0;
        }
        if (set == nullptr || buffer >= set->count) {
            return 0;
        }
        const uint8_t *data = static_cast<const uint8_t *>(set->buffers[buffer].buf);
        uint8_t byte = data != nullptr ? data[offset] : 0;
        offset++;
        return byte;
    }
};

int loopback_io(const struct emul *target, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                const struct spi_buf_set *rx_bufs) {
    if (rx_bufs == nullptr) {
        return 0;
    }
    tx_stream stream = {tx_bufs, 0, 0};
    for (size_t i = 0; i < rx_bufs->count; i++) {
        uint8_t *data = static_cast<uint8_t *>(rx_bufs->buffers[i].buf);
        for (size_t k = 0; k < rx_bufs->buffers[i].len; k++) {
            uint8_t byte = stream.next();
            if (data != nullptr) {
                data[k] = byte;
            }
        }
    }
    return 0;
}

const struct spi_emul_api loopback_api = {loopback_io};

extern const struct emul loopback_emul;
struct spi_emul loopback_spi = {&loopback_emul, &loopback_api, -1};
const struct emul loopback_emul = {"loopback@0", "spi@200", EMUL_BUS_TYPE_SPI, {.spi = &loopback_spi}, nullptr};
EMUL_REGISTER(loopback_emul);

} // namespace
