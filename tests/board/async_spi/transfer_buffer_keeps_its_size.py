# The buffer an awaited transfer reads into keeps its size while the
# transfer is in flight: a resize by other code meanwhile (another task,
# here the program between two steps) raises BufferError, and every byte
# read lands in the buffer, read into directly or through a memoryview.
# Once the transfer is awaited to its end, or its awaitable closed, the
# buffer resizes again.
import async_spi
from microcontroller import pin

spi = async_spi.SPI(pin.P_10, MOSI=pin.P_11, MISO=pin.P_12)
OUT = bytes(range(256)) * 16


def step(coro):
    try:
        coro.send(None)
        return True
    except StopIteration:
        return False


async def locked(transfer):
    async with spi.lock:
        return await transfer


def grow(b):
    b.extend(b"\x01" * 4096)


def shrink(b):
    b[0:100] = b""


for name, transfer in (("readinto", lambda b: spi.readinto(b, write_value=0x5A)),
                       ("write_readinto", lambda b: spi.write_readinto(OUT, b))):
    expected = b"\x5a" * 4096 if name == "readinto" else OUT
    for view_name, view in (("bytearray", lambda b: b), ("memoryview", memoryview)):
        for resize in (grow, shrink):
            buf = bytearray(4096)
            coro = locked(transfer(view(buf)))
            in_flight = step(coro)
            try:
                resize(buf)
                seen = "resized"
            except BufferError as e:
                seen = "BufferError: %s" % e
            while step(coro):
                pass
            print(name, view_name, resize.__name__, "| in flight:", in_flight, "|", seen, "| in place:",
                  bytes(buf[:4096]) == expected, "| length", len(buf))
            resize(buf)
            print("  after the end:", len(buf))

# An awaitable closed while its transfer is in flight ends the lend.
buf = bytearray(4096)
coro = locked(spi.readinto(buf))
step(coro)
coro.close()
grow(buf)
print("closed in flight, then:", len(buf))
spi.deinit()
