#!/usr/bin/python3
"""The figures of sensor_signal.py computed with NumPy and SciPy (run by
hand with Debian's python3-numpy and python3-scipy); sensor_signal.exp
holds the board's lines, which must show the same values."""
import math
import struct

import numpy as np
import scipy.signal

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
x = np.frombuffer(bytes(raw), dtype="<i2").astype(float)
print("samples", len(x), x[:4])
print("mean", round(np.mean(x), 2), "std", round(np.std(x), 2))
x = x - np.mean(x)
spectrum = np.abs(np.fft.fft(x))
half = spectrum[: n // 2]
print("peak bin", np.argmax(half), "second", np.argmax(np.where(np.arange(n // 2) == np.argmax(half), 0, half)))
f = np.fft.fft(x)
print("bin 5 magnitude in hundreds", round(abs(f[5]) / 100))
sos = np.array([[0.0675, 0.1349, 0.0675, 1.0, -1.1430, 0.4128]])
y = scipy.signal.sosfilt(sos, x)
print("filtered std", round(np.std(y[16:]), 1), "max", round(np.max(y[16:]), 1))
print("clipped", np.clip(np.around(x[:6] / 100), -5, 5))
print("signs", [int(np.sum(x > 0)), int(np.sum(x <= 0))], np.sum(x > 0))
