// The emulated SPI controller "spi@200" (see spi_emul.h for what it models).
#include "platform/drivers/spi_emul.h"

#include <cstring>

#include "platform/drivers/emul.h"
#include "platform/drivers/gpio_emul.h"
#include "platform/src/kernel_private.h"

namespace {

// Runs SPI transfers against an emulated target in simulated time. A blocking transfer waits out
// its duration and moves the data itself; an asynchronous one leaves its parameters in spi_data
// and sets done_time, whose event moves the data and raises the interrupt that calls the callback.
// Both refuse with -EBUSY while the busy flag is set. spi_emul_init has to run before an
// asynchronous transfer, as it registers the event and the handler.
constexpr const char *kSpiBusName = "spi@200";

// The transfer in flight.
struct spi_emul_data {
    bool busy;
    const struct emul *target;  // null: nobody drives the data line
    struct spi_config config;
    // The buffer sets are kept by pointer, unlike config, so the caller's sets and buffers must
    // stay valid until the transfer ends.
    const struct spi_buf_set *tx;
    const struct spi_buf_set *rx;
    spi_callback_t cb;
    void *userdata;
    int result;
    uint64_t done_time;  // NSI_NEVER when no asynchronous transfer is due
};

spi_emul_data spi_data = {false, nullptr, {}, nullptr, nullptr, nullptr, nullptr, 0, NSI_NEVER};

bool selected_by_line(const struct emul *emul, void *ctx) {
    if (emul->bus_type != EMUL_BUS_TYPE_SPI || emul->bus.spi->cs_pin < 0) {
        return false;
    }
    const struct device *gpio = static_cast<const struct device *>(ctx);
    // The line is active low: an output of 0 selects the target. Without a GPIO device no target
    // is selected by line.
    return gpio != nullptr && gpio_emul_output_get(gpio, (gpio_pin_t)emul->bus.spi->cs_pin) == 0;
}

bool without_line(const struct emul *emul, void *ctx) {
    return emul->bus_type == EMUL_BUS_TYPE_SPI && emul->bus.spi->cs_pin < 0;
}

// A target whose line is low wins over one without a line; null means neither was found.
const struct emul *selected_target(void) {
    const struct emul *target = emul_find_on_bus(kSpiBusName, selected_by_line, (void *)device_find("gpio_emul"));
    return target != nullptr ? target : emul_find_on_bus(kSpiBusName, without_line, nullptr);
}

// 8 clocks a byte at the configured frequency, at least 1 us.
uint32_t transfer_us(const struct spi_config *config, const struct spi_buf_set *tx, const struct spi_buf_set *rx) {
    size_t tx_len = spi_buf_set_length(tx), rx_len = spi_buf_set_length(rx);
    // Both directions share the clock, so the longer one sets the time. Three bytes at 10 MHz are
    // 24 clocks, 2.4 us, rounded up to 3.
    uint64_t clocks = 8u * (uint64_t)(tx_len > rx_len ? tx_len : rx_len);
    uint64_t us = (clocks * 1000000u + config->frequency - 1) / config->frequency;
    return us == 0 ? 1 : (uint32_t)us;
}

// Moves the data: the target's I/O, or 0xFF into every receive buffer.
int move_data(const struct emul *target, const struct spi_config *config, const struct spi_buf_set *tx,
              const struct spi_buf_set *rx) {
    if (target != nullptr) {
        return target->bus.spi->api->io(target, config, tx, rx);
    }
    for (size_t i = 0; rx != nullptr && i < rx->count; i++) {
        if (rx->buffers[i].buf != nullptr) {
            memset(rx->buffers[i].buf, 0xff, rx->buffers[i].len);
        }
    }
    return 0;
}

int check_config(const struct spi_config *config) {
    if (config->cs != nullptr) {
        return -ENOTSUP;
    }
    // A zero frequency would make transfer_us divide by zero.
    return config->frequency == 0 ? -EINVAL : 0;
}

int spi_emul_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx,
                        const struct spi_buf_set *rx) {
    int err = check_config(config);
    if (err != 0) {
        return err;
    }
    if (spi_data.busy) {
        return -EBUSY;
    }
    // Chosen before the wait, so a chip-select change during it does not redirect the transfer.
    const struct emul *target = selected_target();
    spi_data.busy = true;
    k_busy_wait(transfer_us(config, tx, rx));
    spi_data.busy = false;
    return move_data(target, config, tx, rx);
}

int spi_emul_transceive_async(const struct device *dev, const struct spi_config *config,
                              const struct spi_buf_set *tx, const struct spi_buf_set *rx, spi_callback_t cb,
                              void *userdata) {
    int err = check_config(config);
    if (err != 0) {
        return err;
    }
    // With interrupts locked, testing and setting busy is one step, and the handler cannot see a
    // half-filled spi_data.
    unsigned int key = irq_lock();
    if (spi_data.busy) {
        irq_unlock(key);
        return -EBUSY;
    }
    spi_data.busy = true;
    spi_data.target = selected_target();
    spi_data.config = *config;
    spi_data.tx = tx;
    spi_data.rx = rx;
    spi_data.cb = cb;
    spi_data.userdata = userdata;
    spi_data.done_time = nsi_hws_get_time() + transfer_us(config, tx, rx);
    // The simulator must look again at its event times to notice the new done_time.
    nsi_hws_find_next_event();
    irq_unlock(key);
    return 0;
}

// The end of an asynchronous transfer (hardware context): the data moves,
// then the controller's interrupt reports it.
void transfer_end_event(void) {
    // Disarms the event, and tells the handler that the data has moved.
    spi_data.done_time = NSI_NEVER;
    spi_data.result = move_data(spi_data.target, &spi_data.config, spi_data.tx, spi_data.rx);
    hw_irq_ctrl_set_irq(NSI_IRQ_SPI);
}

void spi_emul_isr(const void *arg) {
    const struct device *dev = static_cast<const struct device *>(arg);
    // An interrupt with no transfer, or with one still under way, is ignored.
    if (!spi_data.busy || spi_data.done_time != NSI_NEVER) {
        return;
    }
    // Cleared before the callback, so that the callback can start the next transfer.
    spi_data.busy = false;
    spi_callback_t cb = spi_data.cb;
    if (cb != nullptr) {
        cb(dev, spi_data.result, spi_data.userdata);
    }
}

int spi_emul_release(const struct device *dev, const struct spi_config *config) {
    return 0;
}

int spi_emul_init(const struct device *dev) {
    nsi_hws_register_event(&spi_data.done_time, transfer_end_event);
    posix_isr_declare(NSI_IRQ_SPI, 0, spi_emul_isr, dev);
    irq_enable(NSI_IRQ_SPI);
    return 0;
}

const struct spi_driver_api spi_controller_api = {spi_emul_transceive, spi_emul_transceive_async, spi_emul_release};

struct device_state spi_state;

} // namespace

extern const struct device z_dev_spi = {kSpiBusName, nullptr, &spi_controller_api, &spi_state, nullptr, spi_emul_init,
                                        INIT_PRE_KERNEL_1, 0};
