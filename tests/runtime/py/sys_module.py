# The sys module and module objects.
import sys
print(sys)
print(sys.version)
print(sys.version_info, sys.platform, sys.byteorder)
print(sys.implementation)
print(sys.implementation[0], sys.implementation._qly, sys.implementation.name)
try:
    sys.implementation.count
except AttributeError:
    print('AttributeError')
print(sys.maxsize, sys.maxsize + 1, sys.maxsize - 1)
print(type(sys.argv), type(sys.modules))
sys.path = ['/x']
print(sys.path)
try:
    sys.version = 1
except AttributeError:
    print('AttributeError')
for code in ((), (3,), (None,)):
    try:
        sys.exit(*code)
    except SystemExit as e:
        print(repr(e))
import usys
print(usys is sys, type(sys.__dict__))
try:
    sys.__dict__['x'] = 1
except TypeError:
    print('TypeError')
it = iter([1])
print(type(it), type(iter((1,))), type(iter({})))
