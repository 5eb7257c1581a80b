# A chain of exceptions made in a loop until the heap is full: making the
# next one fails with MemoryError, and every exception made before stays
# what it was, its cause the one made before it, down to the first (no
# shared record rewritten, no link lost, no chain closed on itself).


# Locals only: nothing here needs room once the heap is full.
def chain_until_full():
    e = None
    made = 0
    try:
        for i in range(100_000):
            try:
                raise ValueError(i) from e
            except ValueError as caught:
                e = caught
                made += 1
    except MemoryError:
        pass
    # Walked in at most `made` steps.
    expected = made - 1
    while e is not None and expected >= 0 and e.args[0] == expected:
        e = e.__cause__
        expected -= 1
    return made < 100_000, e is None and expected == -1


filled, whole = chain_until_full()
print("the heap filled:", filled)
print("every link kept, in order, down to the first:", whole)
