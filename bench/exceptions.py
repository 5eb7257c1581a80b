# Exceptions raised and caught in a loop: built-in and user exception
# classes, handlers matched by base class, finally clauses, re-raising,
# exception chaining and errors raised by the runtime itself.


class AppError(Exception):
    def __init__(self, code):
        super().__init__("code %d" % code)
        self.code = code


class RetryError(AppError):
    pass


def check(i):
    if i % 5 == 0:
        raise RetryError(i)
    if i % 7 == 0:
        raise AppError(i)
    if i % 11 == 0:
        raise ValueError(i)
    return i


def handled(rounds):
    total = 0
    cleanups = 0
    for i in range(rounds):
        try:
            try:
                total += check(i)
            finally:
                cleanups += 1
        except RetryError as e:
            total += e.code * 2
        except AppError as e:
            total += len(e.args[0])
        except ValueError:
            total -= 1
    return total, cleanups


def runtime_errors(rounds):
    data = {"a": 1}
    items = [1, 2, 3]
    counts = [0, 0, 0, 0]
    for i in range(rounds):
        try:
            kind = i & 3
            if kind == 0:
                data["b" if i & 4 else "a"]
            elif kind == 1:
                items[i % 5]
            elif kind == 2:
                1 // (i & 8)
            else:
                int("x" if i & 16 else "5")
        except KeyError:
            counts[0] += 1
        except IndexError:
            counts[1] += 1
        except ZeroDivisionError:
            counts[2] += 1
        except ValueError:
            counts[3] += 1
    return counts


def reraised(rounds):
    total = 0
    for i in range(rounds):
        try:
            try:
                raise KeyError(i)
            except KeyError as e:
                raise AppError(i % 100) from e
        except AppError as e:
            total += e.code + (1 if isinstance(e.__cause__, KeyError) else 0)
    return total


print("handled", handled(700000))
print("runtime", runtime_errors(700000))
print("reraised", reraised(350000))
