# async def, await, async for and async with, driven by hand (no event
# loop); output must equal CPython's.

class Ready:
    """An awaitable that suspends once, then gives its value."""
    def __init__(self, value):
        self.value = value
    def __await__(self):
        got = yield "suspended for " + str(self.value)
        return (self.value, got)

class Countdown:
    """An asynchronous iterator over n-1 .. 0."""
    def __init__(self, n):
        self.n = n
    def __aiter__(self):
        return self
    async def __anext__(self):
        if self.n == 0:
            raise StopAsyncIteration
        self.n -= 1
        return await Ready(self.n)

class Guard:
    def __init__(self, name, swallow=False):
        self.name = name
        self.swallow = swallow
    async def __aenter__(self):
        print("aenter", self.name)
        return self.name
    async def __aexit__(self, kind, value, tb):
        print("aexit", self.name, kind.__name__ if kind else None)
        return self.swallow

def drive(coro):
    """Runs a coroutine to its end, answering each suspension."""
    sent = None
    step = 0
    while True:
        try:
            yielded = coro.send(sent)
        except StopIteration as stop:
            return stop.value
        print("  yielded:", yielded)
        step += 1
        sent = "answer" + str(step)

async def simple():
    first = await Ready(1)
    second = await Ready(2)
    return [first, second]
print(drive(simple()))

async def loops():
    seen = []
    async for item in Countdown(3):
        seen.append(item)
        if item[0] == 0:
            break
    else:
        seen.append("no break")
    async for item in Countdown(1):
        seen.append(item[0])
    else:
        seen.append("else ran")
    return seen
print(drive(loops()))

async def guarded():
    async with Guard("a") as name:
        print("inside", name)
    async with Guard("b", swallow=True):
        raise ValueError("swallowed by b")
    try:
        async with Guard("c"):
            raise IndexError("escapes c")
    except IndexError as e:
        print("caught", e)
    async with Guard("d"), Guard("e") as inner:
        print("nested", inner)
    return "guarded done"
print(drive(guarded()))

async def returns_inside_with():
    async with Guard("r"):
        return "returned"
print(drive(returns_inside_with()))

c = simple()
print(type(c).__name__)
c.close()
