// The board module: the board's pin names and default buses (the generated
// board definition's table), and the fallbacks for a board without a
// default bus of a kind.
#pragma once
#include <cstddef>

#include "py/obj.h"
#include "py/objfun.h"

extern const ql_rom_map_elem_t board_module_globals_table[];
extern const size_t board_module_globals_count;
extern const ql_obj_dict_t board_module_globals;
extern const ql_obj_str_t board_module_id_obj;

// Each raises NotImplementedError "No default %q bus".
ql_obj_t board_i2c_0(void);
ql_obj_t board_spi_0(void);
ql_obj_t board_uart_0(void);
QL_DECLARE_CONST_FUN_OBJ_0(board_i2c_obj);
QL_DECLARE_CONST_FUN_OBJ_0(board_spi_obj);
QL_DECLARE_CONST_FUN_OBJ_0(board_uart_obj);
