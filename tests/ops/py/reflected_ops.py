# The fall-back order of binary operations: in-place to plain, plain to
# reflected, membership through __contains__, iteration or __getitem__.
class Adder:
    def __init__(self, v):
        self.v = v
    def __add__(self, other):
        return "add(%d, %r)" % (self.v, other)
    def __radd__(self, other):
        return "radd(%d, %r)" % (self.v, other)

a = Adder(1)
print(a + 2)
print(2 + a)
b = a
b += 3
print(b)

class OnlyLeft:
    def __sub__(self, other):
        return NotImplemented

class OnlyRight:
    def __rsub__(self, other):
        return "rsub"

print(OnlyLeft() - OnlyRight())
try:
    OnlyLeft() - 1
except TypeError:
    print("sub TypeError")

class Bag:
    def __iter__(self):
        return iter([1, 2, 3])

class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * 10

class Box:
    def __contains__(self, item):
        return item == "x"

print(2 in Bag(), 5 in Bag(), 20 in Seq(), 25 in Seq(), "x" in Box(), "y" in Box())
print(list(Seq()))

try:
    raise ValueError
except (TypeError, ValueError) as e:
    print("caught", type(e).__name__)
try:
    try:
        raise KeyError
    except (ValueError, 5):
        print("not reached")
except TypeError:
    print("non-exception in the except tuple: TypeError")
try:
    raise 5
except TypeError:
    print("raise 5: TypeError")
