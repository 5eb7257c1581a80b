# An ADC narrowing option above 32 bits is refused when parsed.
# board: args --adc-resolution=0x100
# board: exit 1
# board: stderr-has "-adc-resolution=0x100: a converter has at most 32 bits"
print("must not run")
