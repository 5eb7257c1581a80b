# io.StringIO and io.BytesIO.
import io

def error(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ':', e)

# reading shares the initial text; the first write copies it
s = io.StringIO('abc')
print(s.read(), s.read(), s.tell())
s.write('X')
print(s.getvalue(), s.tell())
s = io.StringIO('abc')
s.seek(1)
s.write('Z')
print(s.getvalue(), s.read())
text = 'shared'
s = io.StringIO(text)
s.write('SH')
print(s.getvalue(), text)

# writes after a seek past the end leave zero bytes in the gap
b = io.BytesIO()
print(b.seek(3), b.write(b'x'), b.getvalue())
b = io.BytesIO(b'ab')
print(b.seek(-5, 1), b.seek(5), b.read(), b.seek(-1, 2), b.read())
print(io.BytesIO(b'abcdef').seek(-2, 2))

# construction: capacities, buffers of either kind
s = io.StringIO(100)
print(repr(s.getvalue()), s.write('x'), s.getvalue())
print(io.StringIO(bytearray(b'ab')).getvalue(), io.BytesIO(b'raw').getvalue())
print(io.StringIO(b'bytes in').getvalue(), io.BytesIO('text in').getvalue())
print(io.BytesIO(memoryview(b'view')).read(2))
error(lambda: io.StringIO(1.5))
error(lambda: io.BytesIO(-1))

# text reads count characters, byte reads bytes
s = io.StringIO('a\xe9\u20acz')
print(s.read(2), s.read(1), s.read(5), s.read())
b = io.BytesIO('a\xe9'.encode())
print(b.read(2), b.read())
b = io.BytesIO(b'0123456789')
buf = bytearray(4)
print(b.readinto(buf), buf)
print(b.readinto(buf, 2), buf)

# lines
s = io.StringIO('one\ntwo\n\nlast')
print([s.readline(), s.readline(2), s.readline(), s.readline(), s.readline(), s.readline()])
print([line for line in io.StringIO('x\ny\n')], list(io.BytesIO(b'p\nq')))

# a text line's limit counts characters, so no line ends inside one; a
# binary line's limit counts bytes
s = io.StringIO('h\xe9\u20ac\U0001f600\nx')
print([s.readline(2), s.readline(1), s.readline(5), s.readline(0), s.readline(-2), s.readline(1)])
b = io.BytesIO('h\xe9\n'.encode())
print([b.readline(2), b.readline(), b.readline()])

# reads ending at every point around the buffer's growth steps lose nothing
for k in range(1, 140):
    x = 'a' * (k - 1) + '\u20ac' + 'b' * 40 + '\U0001f600\n' + 'z'
    for first in (lambda f: f.read(k), lambda f: f.readline(k)):
        f = io.StringIO(x)
        if first(f) + f.readline() + f.read() != x:
            print('lost at', k)
print('splits done')

# closing: every use but close raises ValueError, never reads the old buffer
s = io.StringIO('closed soon')
s.close()
s.close()
for name, f in (('read', s.read), ('readline', s.readline), ('write', lambda: s.write('x')),
                ('seek', lambda: s.seek(0)), ('seek end', lambda: s.seek(0, 2)), ('tell', s.tell),
                ('flush', s.flush), ('getvalue', s.getvalue), ('iter', lambda: next(iter(s)))):
    try:
        f()
        print(name, 'worked')
    except ValueError as e:
        print(name, 'ValueError:', e)
with io.BytesIO(b'ctx') as b:
    print(b.read())
error(b.read)

# seeks that overflow the position are refused, not wrapped
b = io.BytesIO()
b.seek(0x7fffffff)
b.seek(0x7fffffff, 1)
error(lambda: b.seek(0x7fffffff, 1))
print(b.tell())
error(lambda: b.write(b'a' * 3))
error(lambda: io.StringIO().seek(-1))

# a StringIO holding bytes that are not UTF-8 refuses to make a str of them
s = io.StringIO()
s.write(b'\xff')
error(s.getvalue)

# subclasses reach the native stream
class Log(io.StringIO):
    def shout(self):
        return self.getvalue().upper()
log = Log()
log.write('quiet')
print(log.shout(), log.tell())
for o in (io.StringIO(), io.BytesIO(), log):
    print(repr(o).split(' 0x')[0], int(repr(o).split(' 0x')[1][:-1], 16) > 0)

# print writes to any stream
out = io.StringIO()
print('to', 'memory', sep='-', end='.', file=out)
print(1, file=out)
print(repr(out.getvalue()))
