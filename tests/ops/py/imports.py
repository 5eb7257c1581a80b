# The import operations: from-imports of names, bound methods and
# submodules, and import *.
import builtins
from _ops_import_mod import *
print(public, sorted(n for n in dir() if n.startswith("_hidden")))
from _ops_import_mod import thing
print(thing.method() is thing)
from _ops_import_pkg import sub
print(sub.NAME)
try:
    from _ops_import_mod import missing
except ImportError:
    print("missing: ImportError")

calls = []
real_import = builtins.__import__

def spy(name, globals=None, locals=None, fromlist=None, level=0):
    calls.append((name, fromlist, level))
    return real_import(name, globals, locals, fromlist, level)

builtins.__import__ = spy
import _ops_import_mod
from _ops_import_pkg import sub
builtins.__import__ = real_import
print(calls)
