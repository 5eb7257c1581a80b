import circ_a
print("circ_b sees circ_a loading:", hasattr(circ_a, "VALUE_A"))
