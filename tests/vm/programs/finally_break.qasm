# r = []
# for x in (1, 2, 3):
#     try:
#         if x == 2: break
#         r.append(x)
#     finally:
#         r.append('f')
# r.append('end')
.file finally_break.py
.code <module> stack=12 exc=1
    build_list 0
    store_name r
    load_const_obj (1, 2, 3)
    get_iter_stack
top:
    for_iter end
    store_name x
    setup_finally fin
    load_name x
    load_int 2
    binary_op EQUAL
    pop_jump_if_false skip
    unwind_jump end 0x81
skip:
    load_name r
    load_method append
    load_name x
    call_method 1 0
    pop_top
    load_const_none
fin:
    load_name r
    load_method append
    load_const_string f
    call_method 1 0
    pop_top
    end_finally
    jump top
end:
    load_name r
    load_method append
    load_const_string end
    call_method 1 0
    pop_top
    load_name r
    store_name result
    load_const_none
    return_value
.end
