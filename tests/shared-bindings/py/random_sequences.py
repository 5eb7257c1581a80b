# random: the generator's sequence from a seed, seeds taken modulo 2**32,
# and the range checks of every function.
import random


def show(label, fn, *args):
    try:
        print(label, fn(*args))
    except Exception as e:
        print(label, type(e).__name__ + ":", e)


random.seed(0)
first = [random.getrandbits(32) for _ in range(3)]
print("seed(0):", first)
random.seed(0)
print("seed(0) again repeats:", [random.getrandbits(32) for _ in range(3)] == first)
random.seed(2**32 + 5)
wrapped = [random.getrandbits(32) for _ in range(5)]
random.seed(5)
print("seed(2**32 + 5) == seed(5):", wrapped == [random.getrandbits(32) for _ in range(5)])
random.seed(-1)
minus_one = random.getrandbits(32)
random.seed(2**32 - 1)
print("seed(-1) == seed(2**32 - 1):", minus_one == random.getrandbits(32))

for label, fn, args in [
    ("getrandbits(0)", random.getrandbits, (0,)),
    ("getrandbits(33)", random.getrandbits, (33,)),
    ("getrandbits(-1)", random.getrandbits, (-1,)),
    ("randrange(0)", random.randrange, (0,)),
    ("randrange(5, 5)", random.randrange, (5, 5)),
    ("randrange(5, 5, 1)", random.randrange, (5, 5, 1)),
    ("randrange(0, 10, -1)", random.randrange, (0, 10, -1)),
    ("randrange(0, 10, 0)", random.randrange, (0, 10, 0)),
    ("randrange(1.5)", random.randrange, (1.5,)),
    ("randint(3, 3)", random.randint, (3, 3)),
    ("randint(4, 3)", random.randint, (4, 3)),
    ("choice([])", random.choice, ([],)),
    ("choice('')", random.choice, ("",)),
    ("choice('a')", random.choice, ("a",)),
    ("choice(5)", random.choice, (5,)),
    ("seed()", random.seed, ()),
    ("seed(1, 2)", random.seed, (1, 2)),
]:
    show(label, fn, *args)

# Values stay in their ranges.
random.seed(1234)
print("getrandbits(4) < 16:", all(random.getrandbits(4) < 16 for _ in range(200)))
print("getrandbits(32) reaches above 2**30:", any(random.getrandbits(32) >= 2**30 for _ in range(50)))
print("randrange(10, 0, -3):", sorted(set(random.randrange(10, 0, -3) for _ in range(200))))
print("randrange(-3, 3):", sorted(set(random.randrange(-3, 3) for _ in range(200))))
print("randrange(7):", sorted(set(random.randrange(7) for _ in range(200))))
print("randint(-2, 2):", sorted(set(random.randint(-2, 2) for _ in range(200))))
big = random.randint(-2**31 + 1, 2**31 - 1)
print("randint over every machine int:", -2**31 <= big <= 2**31 - 1)
print("choice('abc'):", sorted(set(random.choice("abc") for _ in range(100))))
values = [random.random() for _ in range(500)]
print("random() in [0, 1):", all(0.0 <= v < 1.0 for v in values))
print("uniform(5, 6):", all(5.0 <= random.uniform(5, 6) <= 6.0 for _ in range(200)))
