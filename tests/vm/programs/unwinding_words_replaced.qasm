# A finally block entered by a break drops the count it was given and ends
# with None on top.  The break still goes on to the end of the loop, with
# the loop's iterator left as the break found it.
# r = []
# for x in (1, 2, 3):
#     try:
#         if x == 2: break
#     finally:
#         r.append('f')
# r.append('end')
.file unwinding_words_replaced.py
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
    load_const_none
fin:
    pop_top
    load_name r
    load_method append
    load_const_string f
    call_method 1 0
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
