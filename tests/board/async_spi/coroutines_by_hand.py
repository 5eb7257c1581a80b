# async_spi.SPI driven without an event loop: coroutines stepped by hand
# with send(None).  Transfers against the loopback target, when argument
# errors surface, the lock's first-come order with no moment where it is
# free, and closing or throwing into waiting awaitables.
import async_spi
from microcontroller import pin

spi = async_spi.SPI(pin.P_10, MOSI=pin.P_11, MISO=pin.P_12)
print(type(spi.lock) is async_spi.Lock, spi.lock is spi.lock, spi.frequency)


def step(coro):
    """One step: 'waits' when it yielded, else the value it ended with."""
    try:
        coro.send(None)
        return "waits"
    except StopIteration as e:
        return e.args[0] if e.args else None


def drive(coro):
    """Steps until the end: the number of steps that yielded and the value."""
    steps = 0
    while True:
        got = step(coro)
        if got != "waits":
            return steps, got
        steps += 1


def report(label, coro):
    try:
        steps, value = drive(coro)
        print(label, "->", "waited" if steps else "at once", value)
    except Exception as e:
        print(label, "->", type(e).__name__, e)


# Calling checks only the argument count; the rest is checked when awaited.
try:
    spi.write_readinto()
except TypeError as e:
    print("write_readinto() ->", e)
pending = spi.write(b"abc")
print(type(pending).__name__)
report("write without the lock", pending)


async def echo(data, **kw):
    async with spi.lock:
        buf = bytearray(len(data))
        await spi.write_readinto(data, buf, **kw)
        return buf


report("echo", echo(b"ping!"))
report("echo of a range", echo(b"abcdef", out_start=2, out_end=4, in_end=2))
report("unequal lengths", echo(b"abc", in_end=2))


async def only_out():
    async with spi.lock:
        await spi.write_readinto(b"ab")


report("write_readinto without in_buffer", only_out())


async def no_buffer():
    async with spi.lock:
        await spi.write()


report("write without a buffer", no_buffer())


async def fill():
    async with spi.lock:
        spi.configure(baudrate=1000000)
        filled = bytearray(3)
        await spi.readinto(filled, write_value=0x142)
        return filled, spi.frequency


report("fill byte", fill())

# The lock: a free lock is taken at once; waiters are granted in the order
# they asked, each straight from the holder, so a late asker waits its turn.
order = []


async def user(name):
    order.append(name + " asks")
    async with spi.lock:
        order.append(name + " holds")
        await spi.write(b"x" * 4)
    order.append(name + " left")


a, b = user("a"), user("b")
print(step(a), step(b))       # a holds and is sending; b waits
while step(a) == "waits":     # a finishes: the lock passes to b
    pass
c = user("c")
print(step(c))                # c asks while b holds: it waits behind b
print(drive(b), drive(c))
print(order)

# Awaitables waiting for the lock: close leaves the queue, throw raises and
# ends the awaitable, and a granted awaitable that is closed passes it on.
holder = spi.lock.__aenter__()
print(step(holder) is spi.lock)
print("empty write:", drive(spi.write(b"")))   # ends in its first step
first, second, third = (spi.lock.__aenter__() for _ in range(3))
print(step(first), step(second), step(third))
second.close()
try:
    third.throw(ValueError("no more"))
except ValueError as e:
    print("throw ->", e)
print(step(third))            # finished: ends at once with None
spi.lock.__aexit__(None, None, None)   # the holder leaves: first is granted
first.close()                 # granted, then closed: passes the lock on
late = spi.lock.__aenter__()
print(step(late) is spi.lock)  # nobody is left waiting: taken at once
spi.lock.__aexit__(None, None, None)

# Closing a running transfer waits for it to end; nothing is aborted.
async def long_read(buf):
    async with spi.lock:
        await spi.readinto(buf, write_value=0x55)


buf = bytearray(64)
reader = long_read(buf)
print(step(reader), buf.count(b"\x55"))
reader.close()
print(buf.count(b"\x55"))
report("lock free again", echo(b"ok"))
spi.deinit()
report("after deinit", echo(b"x"))
