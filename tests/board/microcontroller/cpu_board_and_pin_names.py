# The board table in its order, pin names (a pin's first board row wins,
# else its microcontroller.pin name), the processor's properties with the
# UID of /boot_out.txt, the enumerations, and the functions' argument errors.
import board
import microcontroller

print(list(board.__dict__.keys()))
print(board.board_id, type(board.NETWORK), board.DISPLAY)
print(board.LED, board.LED0, microcontroller.pin.P_00, microcontroller.pin.P_07, microcontroller.pin.P_31)
print(len(microcontroller.pin.__dict__), board.LED is microcontroller.pin.P_00)
print(type(board.LED), microcontroller.Pin)
try:
    microcontroller.Pin()
except TypeError as e:
    print("TypeError", e)

cpu = microcontroller.cpu
print(type(cpu), cpu.architecture, cpu.frequency, cpu.temperature, cpu.voltage)
uid = cpu.uid
print(type(uid), len(uid), uid is not cpu.uid)
with open("/boot_out.txt") as f:
    uid_line = [line.strip() for line in f if line.startswith("UID:")][0]
print(uid_line == "UID:" + "".join("%02X" % b for b in uid))

print(microcontroller.ResetReason.WATCHDOG, microcontroller.RunMode.UF2, microcontroller.RunMode.NORMAL)
print(list(microcontroller.ResetReason.__dict__.keys()))
print(list(microcontroller.__dict__.keys()))

print(microcontroller.on_next_reset(microcontroller.RunMode.NORMAL))
for call, arg in ((microcontroller.on_next_reset, 1), (microcontroller.delay_us, -1),
                  (microcontroller.delay_us, 1.5)):
    try:
        call(arg)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
print(microcontroller.delay_us(0), microcontroller.delay_us(100))
for name in ("I2C", "SPI", "UART", "I2SOUT"):
    try:
        getattr(board, name)()
    except NotImplementedError as e:
        print(name, e)
import socketpool
print(type(socketpool.SocketPool(board.NETWORK)))
