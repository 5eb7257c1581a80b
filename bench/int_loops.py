# Integer loops: nested while and for loops over small-int arithmetic,
# comparisons, shifts and bit operations, with every value kept in the
# board's small-int range.


def collatz_steps(limit):
    # Total Collatz steps of every start below limit.
    steps = 0
    n = 1
    while n < limit:
        x = n
        while x != 1:
            if x & 1:
                x = 3 * x + 1
            else:
                x >>= 1
            steps += 1
        n += 1
    return steps


def sieve_count(limit):
    # Primes below limit, by trial division over the primes found so far.
    primes = [2]
    for n in range(3, limit, 2):
        is_prime = True
        for p in primes:
            if p * p > n:
                break
            if n % p == 0:
                is_prime = False
                break
        if is_prime:
            primes.append(n)
    return len(primes), primes[-1]


def mix(rounds):
    # A linear congruential generator folded into a running xor.
    seed = 12345
    acc = 0
    for i in range(rounds):
        seed = (seed * 1103515245 + 12345) & 0x3FFFFFFF
        acc ^= (seed >> 7) + i
        acc = (acc << 1 | acc >> 29) & 0x3FFFFFFF
    return acc


print("collatz", collatz_steps(90000))
print("primes", sieve_count(300000))
print("mix", mix(1000000))
