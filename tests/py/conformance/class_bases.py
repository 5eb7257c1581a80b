# What may serve as a base class.
class Meta(type):
    def describe(cls):
        return 'class ' + cls.__name__

M = Meta('M', (), {'x': 1})

class C(M):
    y = 2

print(type(C).__name__, C.x, C.y, C.describe(), C().x)
D = Meta('D', (C,), {})
print(type(D).__name__, D.x, D.y, D().x)
print(isinstance(D(), M), isinstance(M(), (int, M)), issubclass(D, M), issubclass(M, C), isinstance(1, M))

try:
    class S(slice):
        pass
except NotImplementedError as e:
    print('NotImplementedError:', e)

try:
    class Bad(42):
        pass
except TypeError:
    print('TypeError')
