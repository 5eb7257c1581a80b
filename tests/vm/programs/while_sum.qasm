# total = 0; i = 0; while i < 100: total += i; i += 1
.file while_sum.py
.code <module> stack=4
.line 1
    load_int 0
    store_name total
    load_int 0
    store_name i
top:
.line 3
    load_name i
    load_int 100
    binary_op LESS
    pop_jump_if_false done
.line 4
    load_name total
    load_name i
    binary_op INPLACE_ADD
    store_name total
    load_name i
    load_int 1
    binary_op INPLACE_ADD
    store_name i
    jump top
done:
    load_name total
    store_name result
    load_const_none
    return_value
.end
