# A board user's signal work: raw 16-bit microphone samples in a byte
# buffer become floats; the mean is removed, the spectrum shows the tone's
# bin, a second-order low-pass section smooths the signal, and the
# statistics of both are printed.  expected_by_numpy.py computes the same
# figures with NumPy and SciPy; the .exp holds the values they agree on.
import math
import struct

from ulab import numpy as np
from ulab import scipy as spy
from ulab import utils

# A 5-cycle tone of amplitude 1000 and a 20-cycle one of 200 over 300,
# as 64 integer samples.
samples = [300, 956, 990, 1218, 1423, 857, 353, 194, -407, -841, -539, -396, -282, 474, 996, 997,
           1299, 1366, 714, 321, 117, -549, -822, -472, -407, -175, 636, 1010, 1023, 1371, 1272,
           586, 300, 13, -672, -771, -423, -410, -36, 775, 1007, 1072, 1422, 1149, 482, 278, -114,
           -766, -700, -397, -396, 125, 882, 996, 1139, 1441, 1007, 405, 246, -257, -823, -618,
           -390, -356]
n = len(samples)
raw = bytearray()
for sample in samples:
    raw += struct.pack("<h", sample)

x = utils.from_int16_buffer(raw)
print("samples", len(x), x.dtype, x[:4])
print("mean", round(np.mean(x), 2), "std", round(np.std(x), 2))
x = x - np.mean(x)
spectrum = utils.spectrogram(x)
half = spectrum[: n // 2]
print("peak bin", np.argmax(half), "second", np.argmax(np.where(np.arange(n // 2) == np.argmax(half), 0, half)))
re, im = np.fft.fft(x)
print("bin 5 magnitude in hundreds", round(math.sqrt(re[5] ** 2 + im[5] ** 2) / 100))
back, _ = np.fft.ifft(re, im)
print("round trip error below 0.01:", np.max(abs(back - x)) < 0.01)
sos = np.array([[0.0675, 0.1349, 0.0675, 1.0, -1.1430, 0.4128]])
y = spy.signal.sosfilt(sos, x)
print("filtered std", round(np.std(y[16:]), 1), "max", round(np.max(y[16:]), 1))
print("clipped", np.clip(np.around(x[:6] / 100), -5, 5))
counts = np.array([sum(1 for v in x if v > 0), sum(1 for v in x if v <= 0)], dtype=np.uint16)
print("signs", counts, np.sum(x > 0))
