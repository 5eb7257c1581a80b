# Names and scopes: locals, globals, cells, nonlocal, comprehension scopes,
# assignment expressions, class scopes and super(); output must equal
# CPython's.

g = "global"

def reads_global():
    return g

def shadows():
    g = "local"
    return g

def local_before_assignment():
    try:
        print(v)
    except NameError:
        print("v is local throughout the function")
    v = 1

print(reads_global(), shadows(), g)
local_before_assignment()

# closures: captured variables, three levels, cells that change later
def outer():
    x = "x1"
    def middle():
        def inner():
            return x
        return inner
    f = middle()
    x = "x2"
    return f()
print(outer())

def make_adders():
    adders = []
    for n in range(3):
        adders.append(lambda v, n=n: v + n)
    late = [lambda v: v + n for n in range(3)]
    return [f(10) for f in adders], [f(10) for f in late]
print(make_adders())

def parameter_cell(a, *rest, k=1, **kw):
    def get():
        return a, rest, k, sorted(kw)
    a = "changed"
    return get()
print(parameter_cell(1, 2, 3, k=4, z=5))

# nonlocal through an intermediate scope
def counter():
    count = 0
    def outer_step():
        def inner_step():
            nonlocal count
            count += 1
            return count
        return inner_step()
    outer_step()
    outer_step()
    return count
print(counter())

# global declared in a nested function
def set_module_name():
    global made_here
    made_here = "made in a function"
set_module_name()
print(made_here)

# comprehensions have their own scope
n = "outer n"
squares = [n * n for n in range(4)]
print(squares, n)
pairs = [(i, j) for i in range(3) for j in range(i) if (i + j) % 2]
print(pairs)
print(sorted({k: k * 2 for k in range(3)}.items()))
print(sorted({c for c in "hello"}))
print(list(w * 2 for w in "ab"))
nested = [[row * col for col in range(3)] for row in range(3)]
print(nested)

# assignment expressions
data = [4, 8, 15, 16, 23, 42]
if (count := len(data)) > 5:
    print("count", count)
evens = [half for v in data if (half := v // 2) % 2 == 0]
print(evens, half)
def last_positive(values):
    any(value > 20 for value in values)
    [seen := value for value in values if value > 0]
    return seen
print(last_positive([3, -1, 7, -2]))
while (chunk := data[:2]):
    print("chunk", chunk)
    data = data[2:]

# class scopes: class body names are not visible in methods
class Account:
    rate = 3
    scaled = [rate * 2]
    def interest(self, amount):
        return amount * self.rate
    @staticmethod
    def describe():
        return "account"
    @classmethod
    def make(cls):
        return cls()
print(Account.scaled, Account().interest(5), Account.describe(), type(Account.make()).__name__)

class Base:
    def who(self):
        return "Base"
    def chain(self, x):
        return ["Base", x]
class Middle(Base):
    def who(self):
        return "Middle>" + super().who()
    def chain(self, x):
        return ["Middle"] + super().chain(x + 1)
class Leaf(Middle):
    def who(self):
        return "Leaf>" + super().who()
    def chain(self, x):
        return ["Leaf"] + super().chain(x + 1)
print(Leaf().who(), Leaf().chain(0))

def class_in_function(tag):
    class Local:
        label = tag
        def get(self):
            return self.label + "!" + tag
    return Local().get()
print(class_in_function("made"))

# lambda defaults are evaluated once, at definition
base = 10
adder = lambda v, b=base: v + b
base = 20
print(adder(1))
