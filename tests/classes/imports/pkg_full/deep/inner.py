from .. import sibling as s
from ..sibling import VALUE
from . import PARENT_NAME
RESULT = (s.__name__, VALUE, PARENT_NAME, __name__)
