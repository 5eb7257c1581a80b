# Tasks under a small event loop: sleeping in deadline order, awaiting a
# task's result or exception, cancelling a sleeping task and a task that
# waits on another.
import _loop as loop

order = []


async def sleeper(name, ms, start=None):
    if start is None:
        await loop.sleep_ms(ms)
    else:
        await loop.sleep_until(loop.ticks_add(start, ms))
    order.append(name)
    return name


async def deadline_order():
    start = loop.ticks()
    a = loop.create_task(sleeper("late", 40, start))
    b = loop.create_task(sleeper("early", 10, start))
    c = loop.create_task(sleeper("middle", 25, start))
    print(await a, await b, await c)
    print(order)


loop.run(deadline_order())


async def raiser():
    await loop.sleep_ms(1)
    raise ValueError("from the task")


async def await_outcomes():
    t = loop.create_task(sleeper("value", 1))
    print("result:", await t)
    print("done:", t.done(), "again:", await t)
    t = loop.create_task(raiser())
    try:
        await t
    except ValueError as e:
        print("caught:", e)


loop.run(await_outcomes())


async def long_sleeper():
    try:
        await loop.sleep_ms(100000)
        print("not reached")
    except loop.CancelledError:
        print("sleeper cancelled")
        return "cleaned up"


async def waiter(t):
    try:
        await t
    except loop.CancelledError:
        print("waiter saw the cancel")
        raise


async def cancels():
    t = loop.create_task(long_sleeper())
    await loop.sleep_ms(1)
    print("cancel:", t.cancel())
    print("result after cancel:", await t)
    print("cancel of a done task:", t.cancel())

    # Cancelling the outer waiter reaches the innermost task it waits on.
    inner = loop.create_task(long_sleeper())
    outer = loop.create_task(waiter(inner))
    await loop.sleep_ms(1)
    print("outer waits on inner:", outer.data is inner)
    print("cancel outer:", outer.cancel())
    # The cancel takes a few turns of the loop, however busy the host is.
    for _ in range(1000):
        await loop.sleep_ms(5)
        if inner.done() and outer.done():
            break
    print("inner done:", inner.done(), "outer done:", outer.done())
    try:
        loop.cur_task.cancel()
    except RuntimeError as e:
        print("RuntimeError:", e)


loop.run(cancels())
