# Containers and exceptions subclassed in Python.
class D(dict):
    pass
d = D.fromkeys(['a'], 1)
print(type(d), d['a'])
dd = D(a=1)
dd['b'] = 2
print(len(dd), dd['b'], 'a' in dd)
class L(list):
    pass
l = L([3, 1, 2])
l.sort()
l.append(4)
print(len(l), l[0], l[3], l == [1, 2, 3, 4])
class T(tuple):
    pass
t = T((1, 2))
print(t[0], len(t), (0,) + t)
class E(Exception):
    def __init__(self):
        # The native exception record is made only after __init__.
        try:
            raise self
        except TypeError as e:
            print(e)
try:
    raise E()
except E as e:
    print('E raised', e.args)
class F(ValueError):
    pass
try:
    raise F('bad')
except ValueError as e:
    print(repr(e), e.args, isinstance(e, F))
