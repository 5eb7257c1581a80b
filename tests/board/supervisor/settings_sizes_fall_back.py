# Heap and frame-stack sizes the port heap cannot give fall back to the
# defaults without a word; one below its least (here not above zero) is
# refused with the settings warning; the program runs.
def depth(n):
    return n if n == 0 else depth(n - 1)

print("ran", depth(20))
# board: file /settings.toml
BRASSWICK_HEAP_START_SIZE = 100_000_000
BRASSWICK_PYSTACK_SIZE = -5
