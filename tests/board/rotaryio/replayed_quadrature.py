# An encoder on P_08 (A) and P_09 (B) driven by a replayed quadrature
# sequence: a full cycle with A leading counts +1, the reverse -1, a bounce
# on A and a jump of both pins count nothing; divisor 1 counts every step;
# a position set by the program keeps counting from there.
# board: input-trace 10s pin 10 high
# forward: 3 -> 1 -> 0 -> 2 -> 3
# board: input-trace 10.010s pin 8 low
# board: input-trace 10.020s pin 9 low
# board: input-trace 10.030s pin 8 high
# board: input-trace 10.040s pin 9 high
# back: 3 -> 2 -> 0 -> 1 -> 3
# board: input-trace 10.110s pin 9 low
# board: input-trace 10.120s pin 8 low
# board: input-trace 10.130s pin 9 high
# board: input-trace 10.140s pin 8 high
# bounce on A: 3 -> 1 -> 3 -> 1 -> 3
# board: input-trace 10.210s pin 8 low
# board: input-trace 10.220s pin 8 high
# board: input-trace 10.230s pin 8 low
# board: input-trace 10.240s pin 8 high
# both pins at once: 3 -> 0 -> 3
# board: input-trace 10.310s pin 8 low
# board: input-trace 10.310s pin 9 low
# board: input-trace 10.320s pin 8 high
# board: input-trace 10.320s pin 9 high
# forward again, with divisor 1 from 10.35s
# board: input-trace 10.410s pin 8 low
# board: input-trace 10.420s pin 9 low
# board: input-trace 10.430s pin 8 high
# board: input-trace 10.440s pin 9 high
import digitalio
import displayio
import microcontroller
import rotaryio

# The console's display refresh takes simulated time; the timing here is the
# encoder's alone.
displayio.release_displays()

pin = microcontroller.pin
start = digitalio.DigitalInOut(pin.P_10)
enc = rotaryio.IncrementalEncoder(pin.P_08, pin.P_09)
print("new", enc.position, enc.divisor)
while not start.value:
    microcontroller.delay_us(1000)
for what in ("forward", "back", "bounce", "both at once"):
    microcontroller.delay_us(100000)
    print(what, enc.position)
enc.position = 100
enc.divisor = 1
microcontroller.delay_us(100000)
print("divisor 1 from 100", enc.position)
enc.divisor = 260
print("divisor 260 keeps", enc.divisor)
enc.deinit()
enc.deinit()
try:
    enc.position
except ValueError as e:
    print(e)
