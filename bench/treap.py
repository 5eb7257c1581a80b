# A treap: a binary search tree kept balanced by random priorities
# (random.getrandbits), with inserts, lookups and deletes of shuffled keys
# (random.randrange).  The random choices shape the tree, never the answers:
# the checksum depends only on the keys, so every round prints the same line.
import random


class Node:
    __slots__ = ("key", "prio", "left", "right")

    def __init__(self, key):
        self.key = key
        self.prio = random.getrandbits(30)
        self.left = None
        self.right = None


def rotate_right(n):
    l = n.left
    n.left = l.right
    l.right = n
    return l


def rotate_left(n):
    r = n.right
    n.right = r.left
    r.left = n
    return r


def insert(n, key):
    if n is None:
        return Node(key)
    if key < n.key:
        n.left = insert(n.left, key)
        if n.left.prio > n.prio:
            n = rotate_right(n)
    elif key > n.key:
        n.right = insert(n.right, key)
        if n.right.prio > n.prio:
            n = rotate_left(n)
    return n


def delete(n, key):
    if n is None:
        return None
    if key < n.key:
        n.left = delete(n.left, key)
    elif key > n.key:
        n.right = delete(n.right, key)
    elif n.left is None:
        return n.right
    elif n.right is None:
        return n.left
    elif n.left.prio > n.right.prio:
        n = rotate_right(n)
        n.right = delete(n.right, key)
    else:
        n = rotate_left(n)
        n.left = delete(n.left, key)
    return n


def contains(n, key):
    while n is not None:
        if key == n.key:
            return True
        n = n.left if key < n.key else n.right
    return False


def inorder_checksum(n):
    total = 0
    count = 0
    stack = []
    while stack or n is not None:
        while n is not None:
            stack.append(n)
            n = n.left
        n = stack.pop()
        count += 1
        total = (total * 31 + n.key) % 1000000007
        n = n.right
    return count, total


def shuffled(n):
    keys = list(range(n))
    for i in range(n - 1, 0, -1):
        j = random.randrange(i + 1)
        keys[i], keys[j] = keys[j], keys[i]
    return keys


def run(n, rounds):
    results = []
    for _ in range(rounds):
        root = None
        for k in shuffled(n):
            root = insert(root, k * 7 % (n * 3))
        found = sum(1 for k in range(0, n * 3, 5) if contains(root, k))
        for k in shuffled(n):
            if k % 2 == 0:
                root = delete(root, k * 7 % (n * 3))
        results.append((found,) + inorder_checksum(root))
    return results


for result in sorted(set(run(6000, 24))):
    print("found %d, left %d, checksum %d" % result)
