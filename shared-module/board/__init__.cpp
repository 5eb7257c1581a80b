// Fallback bus functions for a board without a default bus of a kind.
#include "shared-bindings/board/__init__.h"

#include "py/runtime.h"
#include "py/translate.h"

ql_obj_t board_i2c_0(void) {
    ql_raise_NotImplementedError_varg(QL_MSG(no_default_bus), QL_QSTR_I2C);
}
QL_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c_0);

ql_obj_t board_spi_0(void) {
    ql_raise_NotImplementedError_varg(QL_MSG(no_default_bus), QL_QSTR_SPI);
}
QL_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi_0);

ql_obj_t board_uart_0(void) {
    ql_raise_NotImplementedError_varg(QL_MSG(no_default_bus), QL_QSTR_UART);
}
QL_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart_0);
