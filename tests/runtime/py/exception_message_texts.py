# Runtime errors raised in turn, many times over: each keeps its own text
# and its own arguments, however the expanded texts are kept between raises.
import math

cases = (
    lambda: [1][5],
    lambda: {}["k"],
    lambda: 1 // 0,
    lambda: int("x"),
    lambda: int(None),
    lambda: float([]),
    lambda: "a" + 1,
    lambda: None.attr,
    lambda: (1).attr,
    lambda: len(5),
    lambda: iter(5),
    lambda: [].pop(),
    lambda: {}.popitem(),
    lambda: math.sqrt(-1),
    lambda: 1 << -1,
    lambda: chr(-1),
    lambda: "a" * "b",
    lambda: [1, 2].index(3),
    lambda: "abc".index("z"),
    lambda: (1, 2)[7],
)
seen = {}
for rounds in range(3):
    for i, case in enumerate(cases):
        text = "no error"
        try:
            case()
        except Exception as e:
            text = type(e).__name__ + ": " + str(e)
        if rounds == 0:
            seen[i] = text
            print(text)
        elif seen[i] != text:
            print("changed:", i, seen[i], "->", text)
print("done")
