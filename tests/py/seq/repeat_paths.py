# Repetition of lists, tuples, text, bytes and arrays by every count.
from array import array

for n in (0, 1, 2, 3, 5, 8, 13, 64, 100, -1):
    r = [[7] * n, [1, 2, 3] * n, (4,) * n, (5, 6) * n, "ab" * n, "x" * n, b"yz" * n, array("h", [1, -2]) * n]
    print(n, [len(x) for x in r], r[1][-3:], r[3][-2:], r[4][-3:], list(r[7][-2:]), r[0] == [7] * n)
big = list(range(37)) * 11
print(len(big), big[36:40], big[-2:], sum(big), ("q" * 1000).count("q"), (b"\x00\x01" * 300).count(b"\x01"))
