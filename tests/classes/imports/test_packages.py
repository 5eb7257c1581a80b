# Packages with and without __init__, submodules as attributes, relative
# imports, and what __import__ answers.
import pkg_plain.sub
print(pkg_plain.__name__, pkg_plain.__path__, pkg_plain.sub.VALUE)
print(len(pkg_plain.__dict__))

import pkg_full.mod
print(pkg_full.NAME, pkg_full.mod.RESULT, pkg_full.__path__)
print(pkg_full.sibling is pkg_full.mod.sibling)

from pkg_full.deep import inner
print(inner.RESULT)
from pkg_full.deep import PARENT_NAME
print(PARENT_NAME)

print(__import__("pkg_full.mod") is pkg_full)
print(__import__("pkg_full.mod", None, None, ["RESULT"]) is pkg_full.mod)
print(__import__("sibling", {"__name__": "pkg_full.x"}, None, None, 1) is pkg_full)
print(__import__("sibling", {"__name__": "pkg_full.x"}, None, ["VALUE"], 1) is pkg_full.sibling)
print(__import__("", {"__name__": "pkg_full", "__path__": "pkg_full"}, None, ["x"], 1) is pkg_full)

import sys
print(sys.modules["pkg_full.deep.inner"] is inner, "pkg_plain" in sys.modules)
print(pkg_full.__file__, inner.__file__)
