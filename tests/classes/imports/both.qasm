# ORIGIN = "precompiled"
.file both.py
.code <module> stack=2
    load_const_obj 'precompiled'
    store_name ORIGIN
    load_const_none
    return_value
.end
