# Recursive calls: the naive Fibonacci recursion, one Python call per node.


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


total = 0
for n in range(25, 34):
    total += fib(n)
print("fib", total)
