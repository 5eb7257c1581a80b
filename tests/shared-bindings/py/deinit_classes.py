# No class of the core runner's modules has deinit: the deinitialised-object
# table runs on the board (tests/board/deinit), where every such class is.
# A class with deinit added to a module here shows below and needs the same
# table here.
NAMES = """__future__ _asyncio aesio array atexit binascii builtins codeop collections errno gc getpass hashlib io
ipaddress json locale math msgpack rainbowio random re select struct sys traceback ulab ulab.numpy
ulab.numpy.fft ulab.numpy.linalg ulab.scipy ulab.scipy.linalg ulab.scipy.optimize ulab.scipy.signal
ulab.scipy.special ulab.utils warnings zlib""".split()

for name in NAMES:
    module = __import__(name)
    for part in name.split(".")[1:]:
        module = getattr(module, part)
    for attr in dir(module):
        cls = getattr(module, attr)
        if isinstance(cls, type) and hasattr(cls, "deinit"):
            print(name + "." + attr, "has deinit")
print(len(NAMES), "modules")
