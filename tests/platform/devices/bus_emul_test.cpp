// The emulated buses under the port: the I2C controller with its EEPROM
// target and the interception of disabled targets, and the SPI controller
// with its loopback target, a chip-select-selected target, transfer time
// and asynchronous completion.  An application of its own; it prints each
// failed check and exits 1 then.
#include <cstdio>
#include <cstring>

#include "platform/app.h"
#include "platform/drivers/emul.h"
#include "platform/drivers/gpio_emul.h"
#include "platform/drivers/i2c_eeprom_emul.h"
#include "platform/kernel.h"
#include "platform/nsi.h"
#include "platform/src/devices/i2c_emul_control.h"
#include "tests/ports/zephyr-bk/app_check.h"

int failures;

namespace {

const struct device *i2c;
const struct device *spi;

int eeprom_write(uint8_t *bytes, uint32_t len) {
    i2c_msg msg = {bytes, len, I2C_MSG_WRITE};
    return i2c_transfer(i2c, &msg, 1, I2C_EEPROM_EMUL_ADDR);
}

int eeprom_write_read(uint8_t address, uint8_t *in, uint32_t len) {
    i2c_msg msgs[] = {{&address, 1, I2C_MSG_WRITE}, {in, len, I2C_MSG_READ | I2C_MSG_RESTART}};
    return i2c_transfer(i2c, msgs, 2, I2C_EEPROM_EMUL_ADDR);
}

void eeprom_protocol(void) {
    uint8_t data[] = {0x10, 'a', 'b', 'c'};
    CHECK_EQ(eeprom_write(data, sizeof(data)), 0);
    uint8_t in[5] = {};
    CHECK_EQ(eeprom_write_read(0x10, in, 3), 0);
    CHECK_BYTES(in, 'a', 'b', 'c');
    // A plain read goes on from the current address; untouched bytes are erased.
    i2c_msg read = {in, 2, I2C_MSG_READ};
    CHECK_EQ(i2c_transfer(i2c, &read, 1, I2C_EEPROM_EMUL_ADDR), 0);
    CHECK_BYTES(in, 0xff, 0xff);
    // The address wraps at the end of the memory.
    uint8_t wrap[] = {0xff, 'y', 'z'};
    CHECK_EQ(eeprom_write(wrap, sizeof(wrap)), 0);
    CHECK_EQ(eeprom_write_read(0xff, in, 2), 0);
    CHECK_BYTES(in, 'y', 'z');
    CHECK_EQ(i2c_eeprom_emul_memory(emul_get_binding("eeprom@50"))[0], 'z');
    // A probe (an address-only write) is acknowledged and changes nothing.
    CHECK_EQ(eeprom_write(nullptr, 0), 0);
    CHECK_EQ(eeprom_write_read(0x11, in, 1), 0);
    CHECK_EQ(in[0], 'b');
    // Nobody answers at another address.
    i2c_msg probe = {nullptr, 0, I2C_MSG_WRITE};
    CHECK_EQ(i2c_transfer(i2c, &probe, 1, 0x51), -EIO);
}

void i2c_bus_time_and_speed(void) {
    uint64_t start = nsi_hws_get_time();
    uint8_t data[] = {0x00, 1, 2, 3};
    CHECK_EQ(eeprom_write(data, sizeof(data)), 0);  // 5 frames of 9 clocks at 100 kHz
    CHECK_EQ(nsi_hws_get_time() - start, 450);
    CHECK_EQ(i2c_configure(i2c, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_FAST_PLUS)), 0);
    start = nsi_hws_get_time();
    CHECK_EQ(eeprom_write(data, sizeof(data)), 0);
    CHECK_EQ(nsi_hws_get_time() - start, 45);
    CHECK_EQ(i2c_configure(i2c, I2C_SPEED_SET(5)), -ENOTSUP);
    CHECK_EQ(i2c_configure(i2c, I2C_MODE_CONTROLLER | I2C_SPEED_SET(I2C_SPEED_STANDARD)), 0);
}

void disabling_targets(void) {
    CHECK_EQ(i2c_emul_control_disable_device("nothing@1"), -ENODEV);
    CHECK_EQ(i2c_emul_control_disable_device("loopback@0"), -EINVAL);
    CHECK_EQ(i2c_emul_control_disable_device("eeprom@50"), 0);
    CHECK_EQ(i2c_emul_control_disable_device("eeprom@50"), 0);  // again: the same entry
    uint8_t in[1];
    CHECK_EQ(eeprom_write_read(0x10, in, 1), -EIO);
    CHECK_EQ(eeprom_write(nullptr, 0), -EIO);
}

// SPI: a transfer over buffer sets.
int spi_io(const spi_buf *tx, size_t n_tx, const spi_buf *rx, size_t n_rx) {
    spi_config config = {1000000, SPI_WORD_SET(8), 0, nullptr, 0};
    spi_buf_set tx_set = {tx, n_tx}, rx_set = {rx, n_rx};
    return spi_transceive(spi, &config, n_tx ? &tx_set : nullptr, n_rx ? &rx_set : nullptr);
}

void spi_loopback(void) {
    uint8_t out[] = {1, 2, 3, 4};
    uint8_t a[2], b[2];
    spi_buf tx[] = {{out, 4}};
    spi_buf rx[] = {{a, 2}, {b, 2}};
    CHECK_EQ(spi_io(tx, 1, rx, 2), 0);
    CHECK_BYTES(a, 1, 2);
    CHECK_BYTES(b, 3, 4);
    // A receive buffer without data only moves the stream on; a transmit
    // buffer without data sends zeros; past the end the stream reads zeros.
    uint8_t c[4];
    spi_buf tx2[] = {{nullptr, 1}, {out, 2}};
    spi_buf rx2[] = {{nullptr, 1}, {c, 4}};
    CHECK_EQ(spi_io(tx2, 2, rx2, 2), 0);
    CHECK_BYTES(c, 1, 2, 0, 0);
    // A read-only transfer receives zeros.
    memset(c, 0x55, sizeof(c));
    spi_buf rx3[] = {{c, 4}};
    CHECK_EQ(spi_io(nullptr, 0, rx3, 1), 0);
    CHECK_BYTES(c, 0, 0, 0, 0);
}

// A target selected by chip-select line 7 that answers 0xA5 for every byte.
int answer_a5(const struct emul *target, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
              const struct spi_buf_set *rx_bufs) {
    (*static_cast<int *>(target->data))++;
    for (size_t i = 0; rx_bufs && i < rx_bufs->count; i++) {
        memset(rx_bufs->buffers[i].buf, 0xa5, rx_bufs->buffers[i].len);
    }
    return 0;
}
const spi_emul_api a5_api = {answer_a5};
int a5_transfers;
extern const struct emul a5_emul;
spi_emul a5_spi = {&a5_emul, &a5_api, 7};
const struct emul a5_emul = {"a5@1", "spi@200", EMUL_BUS_TYPE_SPI, {.spi = &a5_spi}, &a5_transfers};
EMUL_REGISTER(a5_emul);

void spi_chip_select(void) {
    const struct device *gpio = device_get_binding("gpio_emul");
    uint8_t out[] = {9}, in[1];
    spi_buf tx[] = {{out, 1}}, rx[] = {{in, 1}};
    // Line 7 is no output yet, then driven high: the loopback answers.
    CHECK_EQ(spi_io(tx, 1, rx, 1), 0);
    CHECK_EQ(in[0], 9);
    gpio_pin_configure(gpio, 7, GPIO_OUTPUT_HIGH);
    CHECK_EQ(spi_io(tx, 1, rx, 1), 0);
    CHECK_EQ(in[0], 9);
    gpio_pin_set_raw(gpio, 7, 0);
    CHECK_EQ(spi_io(tx, 1, rx, 1), 0);
    CHECK_EQ(in[0], 0xa5);
    CHECK_EQ(a5_transfers, 1);
    gpio_pin_configure(gpio, 7, GPIO_DISCONNECTED);
}

struct completion {
    int calls;
    int result;
    bool in_isr;
    uint64_t time_us;
};

void on_done(const struct device *dev, int result, void *data) {
    completion *c = static_cast<completion *>(data);
    c->calls++;
    c->result = result;
    c->in_isr = k_is_in_isr();
    c->time_us = nsi_hws_get_time();
}

void spi_async(void) {
    uint8_t out[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, in[10] = {};
    spi_buf tx_buf = {out, 10}, rx_buf = {in, 10};
    spi_buf_set tx = {&tx_buf, 1}, rx = {&rx_buf, 1};
    spi_config config = {100000, SPI_WORD_SET(8), 0, nullptr, 0};
    completion done = {};
    uint64_t start = nsi_hws_get_time();
    CHECK_EQ(spi_transceive_cb(spi, &config, &tx, &rx, on_done, &done), 0);
    // In flight: nothing has moved yet and a second transfer is refused.
    CHECK_EQ(in[0], 0);
    CHECK_EQ(spi_transceive_cb(spi, &config, &tx, &rx, on_done, &done), -EBUSY);
    CHECK_EQ(spi_transceive(spi, &config, &tx, &rx), -EBUSY);
    k_sleep(K_MSEC(10));
    CHECK_EQ(done.calls, 1);
    CHECK_EQ(done.result, 0);
    CHECK_EQ(done.in_isr, true);
    CHECK_EQ(done.time_us - start, 800);  // 80 clocks at 100 kHz
    CHECK_EQ(in[9], 10);
    config.frequency = 0;
    CHECK_EQ(spi_transceive_cb(spi, &config, &tx, &rx, on_done, &done), -EINVAL);
}

} // namespace

int app_main(void) {
    i2c = device_get_binding("i2c@100");
    spi = device_get_binding("spi@200");
    if (i2c == nullptr || spi == nullptr) {
        printf("FAIL: the bus devices are missing\n");
        return 1;
    }
    eeprom_protocol();
    i2c_bus_time_and_speed();
    disabling_targets();
    spi_loopback();
    spi_chip_select();
    spi_async();
    printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
    return failures ? 1 : 0;
}
