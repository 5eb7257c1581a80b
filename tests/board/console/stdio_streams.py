# sys.stdin reads exactly the bytes asked for, a carriage return as a line
# feed; sys.stdout and sys.stderr write with each lone LF turned into CR LF
# (an LF that ends CR LF is not doubled; an LF at the start of a write always
# gets its CR); the wrong direction is EPERM; the streams print their fd.
# board: send-after "type:" "ab\rxy\r"
import sys

print(sys.stdin, sys.stdout, sys.stderr)
print("type:")
print(repr(sys.stdin.read(3)))
print(repr(sys.stdin.readline()))
n = sys.stdout.write("one\ntwo\r\nthree\n")
sys.stderr.write("err\n")
sys.stdout.write("cr\r")
sys.stdout.write("\nafter\n")
print(n)
for stream, op in ((sys.stdin, lambda s: s.write("x")), (sys.stdout, lambda s: s.read(1)),
                   (sys.stderr, lambda s: s.read(1))):
    try:
        op(stream)
    except OSError as e:
        print("OSError", e.errno)
with sys.stdout as out:
    print(out is sys.stdout)
sys.stdout.close()
print("still open")
