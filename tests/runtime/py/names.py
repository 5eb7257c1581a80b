# Name lookup: globals, builtins, NameError and deletion.
try:
    undefined_name
except NameError as e:
    print(e)
x = 1
def f():
    return x
print(f())
del x
try:
    del x
except KeyError as e:
    print(repr(e))
import builtins
builtins.extra_name = 5
print(extra_name)
extra_name = 6
print(extra_name)
