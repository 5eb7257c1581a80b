# Method calls and attribute access on user classes: instance and class
# attributes, inheritance with super(), properties, special methods and
# bound methods kept in a variable.


class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def add(self, other):
        return Vec(self.x + other.x, self.y + other.y)

    def dot(self, other):
        return self.x * other.x + self.y * other.y

    def __eq__(self, other):
        return self.x == other.x and self.y == other.y

    def __add__(self, other):
        return self.add(other)


class Counter:
    step = 1

    def __init__(self):
        self.count = 0

    def tick(self):
        self.count += self.step
        return self.count


class FastCounter(Counter):
    step = 3

    def tick(self):
        super().tick()
        return self.count * 2


class Account:
    def __init__(self, balance):
        self._balance = balance

    @property
    def balance(self):
        return self._balance

    @balance.setter
    def balance(self, value):
        self._balance = value % 100003


def vectors(rounds):
    acc = Vec(0, 0)
    unit = Vec(1, 2)
    total = 0
    for i in range(rounds):
        acc = acc + unit
        if acc == Vec(i + 1, 2 * i + 2):
            total += acc.dot(unit) & 0xFFFF
    return total


def counters(rounds):
    items = [Counter(), FastCounter(), Counter()]
    total = 0
    for i in range(rounds):
        total += items[i % 3].tick()
    tick = items[1].tick
    for _ in range(rounds // 4):
        total += tick()
    return total & 0xFFFFFFF


def accounts(rounds):
    acct = Account(0)
    total = 0
    for i in range(rounds):
        acct.balance = acct.balance + i
        total += acct.balance
    return total & 0xFFFFFFF


print("vectors", vectors(750000))
print("counters", counters(900000))
print("accounts", accounts(900000))
