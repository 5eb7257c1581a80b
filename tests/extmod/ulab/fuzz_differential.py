#!/usr/bin/python3
"""The differential fuzzer of the array modules, run by hand:

    fuzz_differential.py BK_CORE [SECONDS] [SEED]

Makes batches of random expressions (operators, functions, indexing and
assignments) over random small arrays of every dtype and shape up to four
dimensions, runs each batch on the core runner (an ASan build's bk-core
finds memory faults) and with NumPy as differential.py does, and reports
every case where they disagree and every batch where the runner crashed.
It stops after SECONDS (default 180) and exits 1 when the runner crashed.
"""
import importlib.util
import os
import random
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("differential", os.path.join(HERE, "differential.py"))
differential = importlib.util.module_from_spec(spec)
spec.loader.exec_module(differential)

DTYPES = ["np.uint8", "np.int8", "np.uint16", "np.int16", "np.float"]
RANGES = {"np.uint8": (0, 255), "np.int8": (-128, 127), "np.uint16": (0, 65535), "np.int16": (-32768, 32767),
          "np.float": (-1000, 1000)}
BINARY = ["+", "-", "*", "/", "//", "%", "<", ">", "==", "!=", "<=", "&", "|", "^"]
UNARY_FUNCS = ["np.sin", "np.sqrt", "np.exp", "np.floor", "np.around", "np.isfinite"]
REDUCTIONS = ["np.sum", "np.mean", "np.max", "np.min", "np.argmax", "np.argmin", "np.std", "np.cumsum",
              "np.sort", "np.argsort", "np.flip", "np.diff", "np.median", "np.any", "np.all"]


def random_shape(rng):
    ndim = rng.randint(1, 4)
    return tuple(rng.randint(0 if rng.random() < 0.05 else 1, 4) for _ in range(ndim))


def random_array(rng, shape=None):
    shape = shape or random_shape(rng)
    dtype = rng.choice(DTYPES)
    lo, hi = RANGES[dtype]
    size = 1
    for n in shape:
        size *= n
    if dtype == "np.float":
        values = [round(rng.uniform(lo, hi), 2) for _ in range(size)]
    else:
        values = [rng.randint(lo, hi) if rng.random() < 0.3 else rng.randint(-3, 9) % (hi + 1) for _ in range(size)]
    return "np.array(%r, dtype=%s).reshape(%r)" % (values, dtype, shape)


def broadcastable(rng, shape):
    out = list(shape[rng.randint(0, len(shape) - 1):])
    return tuple(1 if rng.random() < 0.3 else n for n in out)


def random_index(rng, shape):
    parts = []
    for n in shape[:rng.randint(1, len(shape))]:
        if rng.random() < 0.5 and n:
            parts.append(str(rng.randint(-n, n - 1)))
        else:
            start = rng.choice(["", str(rng.randint(-n - 1, n + 1))])
            stop = rng.choice(["", str(rng.randint(-n - 1, n + 1))])
            step = rng.choice(["", "", "-1", "2", "-2"])
            parts.append("%s:%s%s" % (start, stop, ":" + step if step else ""))
    return ", ".join(parts)


def random_case(rng):
    shape = random_shape(rng)
    a = random_array(rng, shape)
    kind = rng.random()
    if kind < 0.35:
        other = rng.choice([random_array(rng, broadcastable(rng, shape)), str(rng.randint(-300, 300)),
                            str(round(rng.uniform(-5, 5), 2))])
        return "(%s) %s (%s)" % (a, rng.choice(BINARY), other)
    if kind < 0.5:
        return "%s(%s)" % (rng.choice(UNARY_FUNCS), a)
    if kind < 0.7:
        axis = rng.choice(["", ", axis=%d" % rng.randint(-len(shape), len(shape) - 1)])
        return "%s(%s%s)" % (rng.choice(REDUCTIONS), a, axis)
    if kind < 0.85:
        return "(%s)[%s]" % (a, random_index(rng, shape))
    value = rng.choice([str(rng.randint(-300, 300)), random_array(rng, broadcastable(rng, shape))])
    return "x = %s; x[%s] = %s; x" % (a, random_index(rng, shape), value)


def run_batch(runner, cases):
    with tempfile.TemporaryDirectory() as tmp:
        program = os.path.join(tmp, "cases.py")
        with open(program, "w") as f:
            f.write(differential.board_program(cases))
        run = subprocess.run([runner, program], capture_output=True, text=True, timeout=600)
    results = {}
    for line in run.stdout.splitlines():
        number, _, text = line.partition(" ")
        if number.isdigit():
            results[int(number)] = differential.parse_board_value(text)
    return run, results


def main():
    runner = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 180
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
    rng = random.Random(seed)
    ns = differential.host_namespace()
    end = time.time() + seconds
    total = disagreements = crashes = 0
    while time.time() < end:
        cases = [("fuzz", random_case(rng)) for _ in range(200)]
        run, results = run_batch(runner, cases)
        if run.returncode != 0:
            crashes += 1
            print("runner ended with", run.returncode, run.stderr[-3000:])
        for index, (_, text) in enumerate(cases):
            host = differential.host_result(ns, text)
            board = results.get(index)
            why = "no result" if board is None else differential.compare(board, host)
            if why:
                disagreements += 1
                print("DIFF %s\n  %s\n  board: %s\n  host:  %s" % (text, why, board, host))
        total += len(cases)
    print("seed %d: %d cases, %d disagreeing, %d crashed batches" % (seed, total, disagreements, crashes))
    return 1 if crashes else 0


if __name__ == "__main__":
    sys.exit(main())
