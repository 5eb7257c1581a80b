print("sibling runs as", __name__)
VALUE = 42
