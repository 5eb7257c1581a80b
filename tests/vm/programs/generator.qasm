# def gen():
#     for x in (1, 2, 3): yield x
#     return 'done'
# r = []
# for x in gen(): r.append(x * 10)
.file generator.py
.code <module> stack=10
    build_list 0
    store_name r
    make_function 0
    call_function 0
    get_iter_stack
top:
    for_iter end
    load_int 10
    binary_op MULTIPLY
    store_name x
    load_name r
    load_method append
    load_name x
    call_method 1 0
    pop_top
    jump top
end:
    load_name r
    store_name result
    load_const_none
    return_value
    .code gen flags=1 stack=6
        load_const_obj (1, 2, 3)
        get_iter_stack
    t:
        for_iter e
        yield_value
        pop_top
        jump t
    e:
        load_const_string done
        return_value
    .end
.end
