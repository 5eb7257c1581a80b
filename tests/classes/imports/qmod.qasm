# VALUE = 6 * 7
.file qmod.py
.code <module> stack=2
    load_int 6
    load_int 7
    binary_op MULTIPLY
    store_name VALUE
    load_const_none
    return_value
.end
