print("pkg_full runs as", __name__)
NAME = "pkg_full"
from . import sibling
