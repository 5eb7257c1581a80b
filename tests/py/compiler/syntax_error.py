# A syntax error found by the compiler: nothing runs, the traceback names
# the line and the function.
print("never printed")

def f(values):
    total = 0
    for v in values:
        total += v
    return total

def g():
    for v in range(3):
        pass
    continue
