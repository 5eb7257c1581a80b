// The board's default bus hooks (see board_buses.h).  A kind whose port
// half is not built yet answers as a board without that default bus.
#include "ports/zephyr-bk/board_buses.h"

#include "py/runtime.h"
#include "shared-bindings/board/__init__.h"
#include "supervisor/shared/translate/translate.h"

ql_obj_t board_i2c_singleton(ql_obj_t *singleton, const char *device) {
    return board_i2c_0();
}

ql_obj_t board_spi_singleton(ql_obj_t *singleton, const char *device) {
    return board_spi_0();
}

ql_obj_t board_uart_singleton(ql_obj_t *singleton, const char *device) {
    return board_uart_0();
}

ql_obj_t board_i2sout_singleton(ql_obj_t *singleton, const char *device) {
    ql_raise_NotImplementedError_varg(QL_MSG(no_default_bus), QL_QSTR_I2SOUT);
}
