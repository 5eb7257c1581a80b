# An uncaught exception of a class derived from an exception type prints its
# own class name followed by the exception's text.


class DeviceError(OSError):
    pass


def probe():
    raise DeviceError("sensor offline", 3)


probe()
