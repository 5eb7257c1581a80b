# board: send-after "go\r\n" "\x03"
# Ctrl-C during a long blocking transfer (1000 s of simulated time at
# 100 Hz) is raised only once the transfer has ended: the data has arrived.
import board

spi = board.SPI()
spi.try_lock()
spi.configure(baudrate=100)
out = bytes(range(256)) * 49
into = bytearray(len(out))
print("go")
try:
    spi.write_readinto(out, into)
    print("finished before the interrupt")
except KeyboardInterrupt:
    print("interrupted; all data received:", into == out)
spi.configure(baudrate=100000)
spi.write_readinto(b"next", into, in_end=4)
print(into[:4])
