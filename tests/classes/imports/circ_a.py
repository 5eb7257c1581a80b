import circ_b
VALUE_A = 1
