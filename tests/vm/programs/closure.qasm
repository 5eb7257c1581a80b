# def outer(a):
#     def inner(): return a + 1
#     return inner()
# result = outer(5)
.file closure.py
.code <module> stack=4
    load_int 5
    make_function 0
    rot_two
    call_function 1
    store_name result
    load_const_none
    return_value
    .code outer locals=1 args=a cells=0 stack=4
        load_fast 0
        make_closure 0 1
        call_function 0
        return_value
        .code inner locals=1 pos=1 args=a stack=4
            load_deref 0
            load_int 1
            binary_op ADD
            return_value
        .end
    .end
.end
