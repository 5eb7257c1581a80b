# The gc and errno modules.
import gc, errno

gc.disable()
print(gc.isenabled())
gc.enable()
print(gc.isenabled(), gc.collect())
before = gc.mem_alloc()
keep = [0] * 2000
print(gc.mem_alloc() > before, gc.mem_free() > 0, type(gc.mem_free()).__name__)
# With automatic collection off, garbage still goes when asked for.
gc.disable()
for i in range(200):
    [i] * 50
gc.collect()
gc.enable()

print(errno.ENOENT, errno.EAGAIN, errno.EINPROGRESS, errno.errorcode[2], errno.errorcode[115])
try:
    errno.errorcode[42]
except KeyError as e:
    print('KeyError', e)
print(len(errno.errorcode), sorted(k for k in dir(errno) if k.startswith('E')) == sorted(errno.errorcode.values()))
for e in (OSError(2), OSError(9), OSError(42), OSError(22, 'extra'), OSError('2'), OSError(2.0)):
    print(e)
print(OSError(13).strerror, OSError(110).strerror)

