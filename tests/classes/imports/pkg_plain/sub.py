print("pkg_plain.sub runs as", __name__)
VALUE = "sub value"
