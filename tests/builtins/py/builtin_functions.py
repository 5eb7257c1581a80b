# Built-in functions where this system and CPython agree.
print(abs(-3), abs(2.5), abs(-(2**40)))
print(all([]), all([1, 0]), any([]), any([0, 2]), all(x for x in (1, 1)))
print(hex(255), hex(-1), oct(8), bin(5), bin(-6), hex(2**40))
print(callable(len), callable(1), callable(int))
print(divmod(7, 2), divmod(-7, 2))
print(chr(65), chr(0x10FFFF) == '\U0010ffff', len(chr(0x10FFFF).encode()))
print(ord('a'), ord('\xe9'), ord('\u20ac'), ord(b'a'))
for bad in (-1, 0x110000):
    try:
        chr(bad)
    except ValueError:
        print('chr', bad, 'ValueError')
for bad in ('ab', b'', ''):
    try:
        ord(bad)
    except TypeError:
        print('ord', repr(bad), 'TypeError')

# min and max: keys, defaults, ties keep the earliest
print(max(1, 3, 3.0), max(3.0, 3), min(3, 1, key=lambda v: -v), max([], default=5))
print(max('abc'), min([4, 2, 8]), max([(1, 'b'), (1, 'a')]), min([], default=None))
try:
    max([])
except ValueError:
    print('max([]) ValueError')

# round: ints stay ints, halves go to even
print(round(25, -1), round(35, -1), round(26, -1), round(-25, -1), round(7, 2), round(7))
print(round(2.5), round(3.5), round(-2.5), round(0.5), round(2**70, -20) == 2**70 // 10**20 * 10**20)

# sum, sorted, pow, next, iter
print(sum([]), sum([1, 2, 3]), sum([[1], [2]], []), sum(range(5), 10))
print(sorted([3, 1, 2]), sorted([3, 1], reverse=True), sorted('bca', key=lambda c: -ord(c)))
try:
    sorted([3, 1], lambda v: v)
except TypeError:
    print('positional key TypeError')
print(pow(2, 10), pow(2, -1), pow(2.0, 3))
it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration:
    print('StopIteration')
def gen():
    yield 1
    return 'done'
g = gen()
next(g)
try:
    next(g)
except StopIteration as e:
    print('value', e.value)

# attributes
class C:
    x = 1
    @property
    def bad(self):
        raise ValueError('from the getter')
    def m(self):
        return 'm'
c = C()
setattr(c, 'y', 2)
print(getattr(c, 'x'), getattr(c, 'y'), getattr(c, 'nope', 0), hasattr(c, 'y'), hasattr(c, 'nope'))
print(getattr(c, 'm')(), getattr(1, 'nope', 0))
delattr(c, 'y')
print(hasattr(c, 'y'))
try:
    getattr(1, 'nope')
except AttributeError:
    print('AttributeError')
try:
    hasattr(c, 'bad')
except ValueError as e:
    print('hasattr lets', e)

# repr, len, id, hash, globals and locals
print(repr('a\n'), repr(b'x'), repr([1, 'a']), len('\u20ac'), len([1, 2]))
print(id(c) == id(c), hash(1) == hash(1.0), hash('a') == hash('a'))
print('c' in globals(), globals() is globals(), locals() is globals())

# print's separators and ends
print(1, 2, 3, sep=', ', end='!\n')
print('a', 'b', sep='')
print()
print('no newline', end='')
print(' then one')

# a class statement that raises leaves the module's names intact
try:
    class Broken:
        raise KeyError('k')
except KeyError:
    pass
after = 5
print(after, 'after' in globals(), 'Broken' in globals())

# the type of the first base is called with (name, bases, namespace)
class Factory:
    def __init__(self, name, bases, ns):
        self.made = (name, len(bases), sorted(k for k in ns if not k.startswith('__')))
base = Factory('base', (), {})
class Made(base):
    y = 1
    def f(self):
        pass
print(type(Made).__name__, Made.made)
