# The status LED is board pin P_00, and its pin trace track shows it: the
# safe-mode window at start-up blinks it, then after a run that ends
# without an error the wait loop blinks it once (100 ms on) every 5.4 s.
# The program itself never touches the pin.
# board: args -stop_at=12
# board: show-track gpio_emul.00
print("done")
