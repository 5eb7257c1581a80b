# Built-in functions where this system's behaviour or messages are its own.
def error(f):
    try:
        f()
    except Exception as e:
        print(type(e).__name__ + ':', e)

# messages
error(lambda: chr(0x110000))
error(lambda: ord('ab'))
error(lambda: ord(b''))
error(lambda: max([]))
error(lambda: sorted([3, 1], lambda v: v))
error(lambda: pow(2, 3, 5))
error(lambda: round(1.0, None))
error(lambda: round(7, None))
print(max(1, 2, default=9), min((), default='empty'))

# print: separators must be text, the file a writable stream
error(lambda: print(1, 2, sep=None))
error(lambda: print(end=5))
error(lambda: print(file=42))
error(lambda: print('x', file=print))
print('b', 'y', 't', 'e', 's', sep=b'.', end=b'\n')
import sys
print('to stdout', file=sys.stdout, flush=True)
print('to stderr', file=sys.stderr)

# the REPL's printer: None prints nothing and leaves _ alone
__repl_print__(5)
print(_)
__repl_print__(None)
print(_)
__repl_print__('text')
print(_)

# dir: the locals at module level; a __dir__ method's result unchanged
class WithDir:
    def __dir__(self):
        return ('z', 'a')
print(dir(WithDir()))
class Plain:
    a_member = 1
    def a_method(self):
        pass
names = dir(Plain())
print('a_member' in names, 'a_method' in names, '__class__' in names)
def scope():
    return 'scope' in dir()
print(scope(), 'Plain' in dir())

# builtins: the table holds help, input and open twice
import builtins
print(builtins.__name__, builtins.len is len, type(builtins.help).__name__)
