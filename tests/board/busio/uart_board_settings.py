# board.UART(): one object that survives deinit, its time-out rounded up to
# whole 10 ms ticks, its baud rate, and reads and writes of nothing.
import board

u = board.UART()
print(u is board.UART(), u.timeout, u.baudrate, u.in_waiting)
for seconds in (0.001, 0.05, 0.051, 2, 100, -0.5):
    u.timeout = seconds
    print(seconds, "->", u.timeout)
for bad in (101, -1, "1"):
    try:
        u.timeout = bad
    except (ValueError, TypeError) as e:
        print(repr(bad), "->", type(e).__name__, e)
u.baudrate = 9600
print(u.baudrate)
u.timeout = 0
print(u.read(4), u.write(b""), u.readinto(bytearray(2)))
u.reset_input_buffer()
u.deinit()
print(board.UART() is u, u.baudrate)
with u:
    pass
print(u.in_waiting)
