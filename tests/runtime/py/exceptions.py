# Exceptions: printed forms, attributes, chaining and the tree.
print(repr(ValueError('x')))
print(ValueError('x'))
print(repr(ValueError()))
print(repr(KeyError(1, 2)))
print(KeyError(1, 2))
print(KeyError('k'))
print(repr(TimeoutError(2)))
try:
    {}['missing']
except KeyError as e:
    print(repr(e), e.args)
print(StopIteration(5).value, StopIteration().value)
try:
    ValueError(5).value
except AttributeError:
    print('no value')
e = OSError(2, 'gone', 'f')
print(e.errno, e.strerror, e.filename, e.filename2)
print(OSError().errno)
try:
    try:
        raise KeyError('a')
    except KeyError:
        raise ValueError('b') from None
except ValueError as e:
    print(e.__cause__, e.__suppress_context__, repr(e.__context__))
e = ValueError()
e.__traceback__ = None
try:
    e.__traceback__ = 1
except TypeError as te:
    print(te)
try:
    e.__cause__ = 1
except TypeError as te:
    print(te)
try:
    ValueError(x=1)
except TypeError as te:
    print(te)
try:
    raise BrokenPipeError
except OSError:
    print('BrokenPipeError is an OSError')
try:
    raise IndentationError('i')
except SyntaxError as se:
    print('IndentationError is a SyntaxError:', se)
