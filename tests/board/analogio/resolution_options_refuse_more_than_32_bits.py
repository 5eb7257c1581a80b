# Resolution options wider than 32 bits are refused when the command line
# is parsed: the board does not start.
# board: args --dac-resolution=33 --adc-resolution=12
# board: exit 1
# board: stderr-has "-dac-resolution=33: a DAC has at most 32 bits"
print("must not run")
