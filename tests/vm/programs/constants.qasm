# result = ((1, (2, (3,))), b'', b'xy', 12345678901234567890, 1.5, 'café', -100000, ..., '<module>')
.file constants.py
.code <module> stack=10
    load_const_obj (1, (2, (3,)))
    load_const_obj b''
    load_const_obj b'xy'
    load_const_obj 12345678901234567890
    load_const_obj 1.5
    load_const_obj 'café'
    load_int -100000
    load_const_obj ...
    load_const_string <module>
    build_tuple 9
    store_name result
    load_const_none
    return_value
.end
