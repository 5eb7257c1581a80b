# Leaving blocks early through finally and with: break, continue and return
# through nested finally blocks, a finally entered by return, yield inside
# finally, and the exception context inside a finally entered by return.
def f1():
    try:
        return 1
    finally:
        for i in range(1):
            try:
                return 2
            finally:
                break
print(f1())

def f2():
    for i in range(3):
        try:
            try:
                continue
            finally:
                print('inner', i)
        finally:
            print('outer', i)
    return 'done'
print(f2())

def f3():
    try:
        return ValueError('x')
    finally:
        try:
            raise KeyError('k')
        except KeyError as e:
            print(repr(e.__context__))
print(f3())

class CM:
    def __enter__(self): return self
    def __exit__(self, *a): print('exit', a); return False

def f4():
    for i in range(2):
        with CM():
            if i == 0:
                continue
            return i
print(f4())

def g():
    try:
        yield 1
        return 5
    finally:
        yield 2
x = g()
print(list(x))

def f5():
    while True:
        try:
            break
        finally:
            print('f5 finally')
    return 'f5'
print(f5())

def f6():
    try:
        for c in 'ab':
            try:
                break
            finally:
                print('in', c)
    finally:
        print('out')
    return c
print(f6())
