# Long integers: arithmetic of both signs, floor division, shifts and bitwise
# operations of negative values, conversions to and from text and bytes.
a = 2 ** 100
b = -(3 ** 50)
print(a, b)
print(a + b, a - b, a * b, b * b)
print(a // 7, a % 7, b // 7, b % 7, divmod(b, -12345678901))
print(a // b, a % b, -a // b, -a % b, b // a, b % a)
print(a >> 3, b >> 3, b >> 200, -1 >> 100, (-65537) >> 16, (-65536) >> 16)
print(a << 70, b << 1, 1 << 64, -1 << 33)
print(a & b, a | b, a ^ b, ~a, ~b)
print(-(2 ** 100) & 2 ** 100, -1 & 0xffff0000ffff0000ffff, 2 ** 64 | -(2 ** 64), -a ^ -b)
print(b ** 3, (-2) ** 65, 7 ** 40 % 1000000007, 0 ** 0)
print(2 ** 100 // 2 ** 100, 2 ** 100 - 2 ** 100 + 5, 0x40000000 - 1, -0x40000000 - 1, 0x3fffffff + 1)
print(a == 2 ** 100, a != a, a < b, b < a, a > 5, -a < -5, hash(a) == hash(2 ** 100))
print(int('123456789012345678901234567890'), int('-' + 'ff' * 10, 16), int('0b' + '1' * 70, 0))
print(int(-2.5), int(2 ** 0.5 * 1000), int(True), int('  -7  '))
print((2 ** 70).bit_length(), (-2 ** 70).bit_length(), (0).bit_length(), (-1).bit_length())
print((2 ** 64 - 1).to_bytes(8, 'big'), (-2 ** 63).to_bytes(8, 'little', signed=True), (1).to_bytes())
print(int.from_bytes(b'\xff' * 9, 'big'), int.from_bytes(b'\x01\x00', 'little'), int.from_bytes(b'', 'big'))
print(3 * (1, 2), 2 ** 40 + True, 2 ** 40 == False, 2 ** 40 / 2 ** 39)
for f in (lambda: a // 0, lambda: a % 0, lambda: divmod(a, 0), lambda: a / 0):
    try:
        f()
    except ZeroDivisionError as e:
        print('ZeroDivisionError:', e)
for f in (lambda: a << -1, lambda: a << a, lambda: (-1).to_bytes(2, 'big'), lambda: (256).to_bytes(1, 'big'),
          lambda: int.from_bytes(b'\x01', 'middle')):
    try:
        f()
    except (ValueError, OverflowError) as e:
        print(type(e).__name__ + ':', e)
try:
    int('12x')
except ValueError:
    print('ValueError')
# int() of text: str objects and interned strings of the built-in type, a
# subclass with a conversion of its own, bytes, and what the reader refuses.
class Text(str):
    def __int__(self):
        return 42


text = 'x' * 0 + '1_000'
print(int('5'), int(' -12 '), int(text), int('+' + '9' * 25), int(b' 77 '), int(Text('3')), int(str(2 ** 40)))
for bad in ('', ' ', '1 2', '0x10', '12a', '-'):
    try:
        int(bad)
    except ValueError as e:
        print('ValueError:', e)
