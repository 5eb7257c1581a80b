# Generators and comprehensions: generator functions and pipelines of them,
# yield from, generator expressions, and list, dict and set comprehensions.


def count_up(n):
    i = 0
    while i < n:
        yield i
        i += 1


def squares(source):
    for x in source:
        yield x * x


def evens(source):
    for x in source:
        if x % 2 == 0:
            yield x


def chained(n):
    yield from count_up(n)
    yield from count_up(n // 2)


def pipelines(rounds):
    total = 0
    for r in range(rounds):
        total += sum(evens(squares(count_up(2000 + r))))
        total += sum(x & 7 for x in chained(1000))
        total &= 0xFFFFFFF
    return total


def comprehensions(rounds):
    total = 0
    for r in range(rounds):
        squares_list = [x * x for x in range(300) if x % 3 != r % 3]
        table = {x: x % 17 for x in squares_list}
        kinds = {v for v in table.values() if v > 3}
        grid = [[i * j for j in range(12)] for i in range(12)]
        total += len(squares_list) + sum(table.values()) + len(kinds) + grid[r % 12][5]
    return total


print("pipelines", pipelines(360))
print("comprehensions", comprehensions(18000))
