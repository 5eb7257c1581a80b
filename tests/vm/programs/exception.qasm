# def f():
#     return 1 / 0
# f()
.file exception.py
.code <module> stack=4
.line 1
    make_function 0
    store_name f
.line 3
    load_name f
    call_function 0
    pop_top
    load_const_none
    return_value
    .code f stack=4
    .line 2
        load_int 1
        load_int 0
        binary_op TRUE_DIVIDE
        return_value
    .end
.end
