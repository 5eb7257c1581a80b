from . import sibling
from .sibling import VALUE
RESULT = (sibling.__name__, VALUE)
