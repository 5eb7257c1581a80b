# Operators between instances of subclasses of native types and native
# values, in both orders: the reflected forms reach the native operation with
# the operands the right way round.
class In(int):
    pass

class St(str):
    pass

class Li(list):
    pass

class Tu(tuple):
    pass

cases = [
    ('1 + In(3)', lambda: 1 + In(3)),
    ('In(3) + 1', lambda: In(3) + 1),
    ('In(3) + In(4)', lambda: In(3) + In(4)),
    ('10 - In(3)', lambda: 10 - In(3)),
    ('In(10) - 3', lambda: In(10) - 3),
    ('2 ** In(5)', lambda: 2 ** In(5)),
    ('7 // In(2)', lambda: 7 // In(2)),
    ('7 % In(4)', lambda: 7 % In(4)),
    ('6 & In(3)', lambda: 6 & In(3)),
    ('1 << In(4)', lambda: 1 << In(4)),
    ('2**70 * In(3)', lambda: 2**70 * In(3)),
    ("'a' + St('b')", lambda: 'a' + St('b')),
    ("St('a') + St('b')", lambda: St('a') + St('b')),
    ("3 * St('ab')", lambda: 3 * St('ab')),
    ('[1] + Li([2])', lambda: [1] + Li([2])),
    ('Li([1]) + [2]', lambda: Li([1]) + [2]),
    ('2 * Li([0])', lambda: 2 * Li([0])),
    ('(1,) + Tu((2,))', lambda: (1,) + Tu((2,))),
]
for text, fn in cases:
    try:
        print(text, '=', fn())
    except Exception as e:
        print(text, type(e).__name__)

# A reflected method of the class itself still comes first.
class Own(int):
    def __radd__(self, other):
        return 'own radd'

print(1 + Own(2))
