// The board module object over the generated board definition's table.
#include "shared-bindings/board/__init__.h"

#include "py/objmodule.h"

extern const ql_obj_module_t ql_module_board;
const ql_obj_module_t ql_module_board = {{&ql_type_module}, const_cast<ql_obj_dict_t *>(&board_module_globals)};
QL_REGISTER_MODULE(QL_QSTR_board, ql_module_board);
