# List sorting and slicing: sorts of integers, strings and tuples (with keys
# and reversed), and slice reads, writes, deletions and reversals.


def numbers(count, seed):
    out = []
    for _ in range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(seed >> 8)
    return out


def checksum(items):
    total = 0
    for i, x in enumerate(items[::97]):
        total = (total * 17 + x * (i + 1)) & 0xFFFFFFF
    return total


def sorting(rounds):
    total = 0
    for r in range(rounds):
        data = numbers(20000, r + 1)
        a = sorted(data)
        b = sorted(data, reverse=True)
        c = sorted(data, key=lambda x: (x % 1000, x))
        words = [str(x) for x in data[:5000]]
        words.sort()
        pairs = [(x & 255, x) for x in data[:5000]]
        pairs.sort()
        total += checksum(a) + checksum(b) + checksum(c) + len(words[0]) + pairs[-1][1] % 1000
        assert a == b[::-1]
    return total & 0xFFFFFFF


def slicing(rounds):
    base = list(range(1000))
    total = 0
    for r in range(rounds):
        lst = base[:]
        lst[10:20] = lst[500:530]
        del lst[r % 300:r % 300 + 40]
        lst[-60:-30] = lst[1::37]
        lst[:0] = lst[::-101]
        head = lst[: r % 100]
        tail = lst[-(r % 50 + 1):]
        middle = lst[100:900:3]
        total += sum(head) + sum(tail) + sum(middle[::-1][:10]) + len(lst)
        total &= 0xFFFFFFF
    return total


print("sorting", sorting(24))
print("slicing", slicing(48000))
