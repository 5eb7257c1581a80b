# The level written through DigitalInOut.value shows on the pin's trace
# track (0 at the start, then each change); an input reads the level that
# the input trace drives on its line, and its pull while nothing drives it.
# board: show-track gpio_emul.05
# board: input-trace 10s pin 6 high
# board: input-trace 10.5s pin 6 low
import digitalio
import microcontroller

out = digitalio.DigitalInOut(microcontroller.pin.P_05)
out.switch_to_output(value=True)
for level in (False, True, True, False):
    out.value = level

inp = digitalio.DigitalInOut(microcontroller.pin.P_06)
inp.pull = digitalio.Pull.UP
print("undriven with pull-up", inp.value)
inp.pull = None
print("undriven without pull", inp.value)
waited = 0
while not inp.value:
    microcontroller.delay_us(1000)
    waited += 1
print("driven high after a wait", waited > 0)
while inp.value:
    microcontroller.delay_us(1000)
    waited += 1
print("driven low again", inp.value)
inp.pull = digitalio.Pull.UP
print("a driven line ignores its pull", inp.value)
