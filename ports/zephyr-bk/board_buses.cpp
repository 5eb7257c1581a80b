// The board's default bus hooks (see board_buses.h).  A kind whose port
// half is not built yet answers as a board without that default bus.
#include "board_buses.h"

#include "py/runtime.h"
#include "shared-bindings/audiobusio/I2SOut.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/board/__init__.h"
#include "py/translate.h"

namespace {

// The board's buses: static, so they survive soft reboots.
busio_i2c_obj_t i2c_i2c0_obj;
busio_spi_obj_t spi_spi0_obj;
busio_uart_obj_t serial_uart1_obj;
constexpr uint16_t kUart1Buffer = 128;
uint8_t serial_uart1_buffer[kUart1Buffer];

// The live object in *singleton, or null when it must be built.
template <typename T>
T *live(ql_obj_t singleton, bool (*deinited)(T *)) {
    if (singleton == ql_const_none || singleton == QL_OBJ_NULL) {
        return nullptr;
    }
    T *self = ql_obj_to_ptr<T>(singleton);
    return deinited(self) ? nullptr : self;
}

} // namespace

ql_obj_t board_i2c_singleton(ql_obj_t *singleton, const char *device) {
    if (live(*singleton, common_hal_busio_i2c_deinited) == nullptr) {
        *singleton = common_hal_busio_i2c_construct_from_device(&i2c_i2c0_obj, device_get_binding(device));
    }
    return *singleton;
}

ql_obj_t board_spi_singleton(ql_obj_t *singleton, const char *device) {
    if (live(*singleton, common_hal_busio_spi_deinited) == nullptr) {
        *singleton = common_hal_busio_spi_construct_from_device(&spi_spi0_obj, device_get_binding(device));
    }
    return *singleton;
}

ql_obj_t board_uart_singleton(ql_obj_t *singleton, const char *device) {
    if (live(*singleton, common_hal_busio_uart_deinited) == nullptr) {
        common_hal_busio_uart_construct_from_device(&serial_uart1_obj, device_get_binding(device), kUart1Buffer,
                                                    serial_uart1_buffer, false);
        *singleton = QL_OBJ_FROM_PTR(&serial_uart1_obj);
    }
    return *singleton;
}

void board_buses_end_run(void) {
    common_hal_busio_spi_end_run(&spi_spi0_obj);
    common_hal_busio_i2c_end_run(&i2c_i2c0_obj);
}

ql_obj_t board_i2sout_singleton(ql_obj_t *singleton, const char *device) {
    if (live(*singleton, common_hal_audiobusio_i2sout_deinited) == nullptr) {
        *singleton = common_hal_audiobusio_i2sout_construct_from_device(board_i2sout(), device_get_binding(device));
    }
    return *singleton;
}
