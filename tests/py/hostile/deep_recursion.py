# Recursion that runs out of machine stack in native code raises the
# recursion error, with room left to build it, and the program goes on.
l = []
l.append(l)
d = {}
d[1] = d

# Printing goes to a buffer that is dropped: how much gets printed before the
# error depends on the stack frames' sizes.
import io

def attempt(name, fn):
    try:
        fn()
    except RuntimeError:
        print(name, 'RuntimeError')

attempt('print list', lambda: print(l, file=io.StringIO()))
attempt('print dict', lambda: print(d, file=io.StringIO()))
attempt('repr list', lambda: repr(l))
attempt('str dict', lambda: str(d))

def g(n):
    yield from g(n + 1)

# A chain of generators holds a heap block per level too: with the core
# runner's large machine stack and small heap the heap may run out first.
# All but 192 KiB of the heap is taken while the chain grows, which holds it
# to a few thousand levels: the collection stress copy marks the whole chain
# at each allocation, and a chain as long as the whole heap takes minutes.
import gc
gc.collect()
ballast = bytearray(max(0, gc.mem_free() - 192 * 1024))
try:
    list(g(0))
except (RuntimeError, MemoryError):
    print('yield from ended')
del ballast

def f(n):
    return f(n + 1)

attempt('call', lambda: f(0))

class Selfish:
    def __repr__(self):
        return 'Selfish(%r)' % (self,)

attempt('user repr', lambda: repr(Selfish()))
print('still running')
