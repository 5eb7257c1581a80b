# Modules and packages in /lib and at the drive's root import through the
# drive; a module longer than the reader's buffer reads whole.
import sys

print(sys.path)
import helper
print(helper.VALUE, helper.__name__)
from pkg.mod import FULL
print(FULL)
import rootmod
print(rootmod.WHERE)
try:
    import absent
except ImportError as e:
    print("ImportError:", e)
# board: file /lib/helper.py
# A module in /lib, longer than one buffer of the source reader, so that
# its lines cross several refills.
def twice(x):
    return 2 * x


VALUE = twice(21)
# board: file /lib/pkg/__init__.py
NAME = "pkg"
# board: file /lib/pkg/mod.py
from . import NAME

FULL = NAME + ".mod"
# board: file /rootmod.py
WHERE = "the drive's root"
