# Loading runs a module once; a module that fails leaves no entry behind; a
# circular import sees the module that is still loading; files shadow
# extensible built-in modules only.
from _check import report


import sys
import once
import once
print(once.__name__, once.__file__)

report(lambda: __import__("failing"))
print("failing" in sys.modules)
report(lambda: __import__("failing"))

import circ_a
print(circ_a.VALUE_A, circ_a.circ_b.__name__)

import array
print(array.SHADOW)
print(sys.__name__, hasattr(sys, "path"))

report(lambda: __import__("no_such_module"))
report(lambda: __import__("pkg_full.no_such"))
report(lambda: __import__("once.inner"))
report(lambda: __import__("toplevel"))
print("toplevel" in sys.modules)
report(lambda: __import__("x", {"__name__": "top"}, None, None, 1))
report(lambda: __import__("x", {}, None, None, 1))
report(lambda: __import__("x", 5, None, None, 1))
report(lambda: __import__("once", None, None, None, -1))
report(lambda: __import__(""))
report(lambda: __import__(5))
report(lambda: __import__("a" * 100))

# The registry is consulted only while sys.path holds entries; with none,
# only built-in modules are found.
saved = sys.path
sys.path = []
report(lambda: __import__("once"))
print(__import__("sys") is sys)
sys.path = saved
print(__import__("once") is once)
