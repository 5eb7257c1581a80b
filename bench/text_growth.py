# Texts grown a little at a time: the repr of a long list, many small writes
# to a StringIO, and a number padded to a wide field.
import io


def long_repr(n):
    text = repr(list(range(n)))
    return len(text), text.count("7"), text[-20:]


def stringio_writes(n):
    out = io.StringIO()
    for i in range(n):
        out.write("%08d" % (i % 100000000))
    text = out.getvalue()
    return len(text), text[-16:]


def padded(width):
    text = "{:{}}".format(1, width)
    return len(text), text[-3:], text.count(" ")


print("repr", long_repr(400000))
print("stringio", stringio_writes(400000))
print("padded", padded(4000000))
