# print(..., flush=True) writes its line and returns: the console writes
# through, so the standard streams answer a flush with success.  The streams
# offer no flush method of their own.
import sys

print("a", flush=True)
print("b", file=sys.stderr, flush=True)
print("c", "d", sep="-", end="!\n", flush=True)
print(hasattr(sys.stdout, "flush"), hasattr(sys.stderr, "flush"))
with open("/flushed.txt", "w") as f:
    print("to a file", file=f, flush=True)
print(open("/flushed.txt").read(), end="")

# Other streams a program prints to: those that write straight through
# (a socket, the UART, a terminal) have nothing to flush either.
import board, displayio, hostnetwork, io, random, socketpool, terminalio

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
receiver = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
while True:
    port = random.randint(20000, 60000)
    try:
        receiver.bind(("127.0.0.1", port))
        break
    except OSError:
        pass
sender = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
sender.connect(("127.0.0.1", port))
w, h = terminalio.FONT.get_bounding_box()
grid = displayio.TileGrid(terminalio.FONT.bitmap, pixel_shader=displayio.Palette(2), width=8, height=2,
                          tile_width=w, tile_height=h)
for name, stream in (("StringIO", io.StringIO()), ("BytesIO", io.BytesIO()), ("socket", sender),
                     ("UART", board.UART()), ("Terminal", terminalio.Terminal(grid, terminalio.FONT))):
    try:
        print("e", file=stream, flush=True)
        print(name, "flushed")
    except Exception as e:
        print(name, repr(e))
