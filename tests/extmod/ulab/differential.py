#!/usr/bin/env python3
"""The differential table of the array modules: every case is one Python
expression (optionally after statements, separated by ';') that the core
runner evaluates with ulab and the host evaluates with NumPy and SciPy; the
two results must agree in kind, shape, dtype and values.

    differential.py BK_CORE [CASE_FILE ...]

Case files (cases/*.txt) hold one case a line; '#' lines are comments.  The
names both sides see: np (ulab.numpy / numpy), sp (ulab.scipy / scipy), utils
(ulab.utils / a NumPy rendering of it below), and the fixtures of PREAMBLE.

Agreement: exceptions by their built-in class (NumPy's LinAlgError counts as
ValueError, its casting errors as TypeError); arrays by shape, dtype and
items.  Dtypes must be equal, except that the host's 64-bit floats match our
float, and the host's 32- and 64-bit integers, which we do not have, match
any of our integer types or float with equal values.  Floats agree within a
relative tolerance of 2e-5, and an absolute one of 2e-5 times the largest
magnitude in the host's array (results are stored as 32-bit floats).
"""
import math
import os
import subprocess
import sys
import tempfile
import warnings

import numpy
import scipy.linalg
import scipy.optimize
import scipy.signal
import scipy.special

RTOL = 2e-5

# Fixtures both sides make the same way.
PREAMBLE = """
u8 = np.array([0, 1, 2, 100, 200, 255], dtype=np.uint8)
i8 = np.array([-128, -5, 0, 5, 100, 127], dtype=np.int8)
u16 = np.array([0, 1, 300, 40000, 65535, 7], dtype=np.uint16)
i16 = np.array([-32768, -300, 0, 300, 32767, 7], dtype=np.int16)
f = np.array([0.5, -1.25, 3.0, 1e3, -2.5e-3, 7.75], dtype=np.float)
bb = np.array([True, False, True, True, False, False])
m = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int16)
sq = np.array([[4.0, 1.0, 2.0], [1.0, 3.0, 0.5], [2.0, 0.5, 5.0]], dtype=np.float)
cube = np.array(range(24), dtype=np.int16).reshape((2, 3, 4))
e0 = np.zeros(0, dtype=np.float)
"""


class _HostFloatNamespace:
    """numpy with the board's names: float is the float type."""

    def __init__(self, module, **extra):
        self._module = module
        self.__dict__.update(extra)

    def __getattr__(self, name):
        return getattr(self._module, name)


def _fft_pair(transform):
    def run(re, im=None):
        data = numpy.asarray(re, dtype=float) + (0 if im is None else 1j * numpy.asarray(im, dtype=float))
        out = transform(data)
        return out.real, out.imag
    return run


def _from_buffer(fmt):
    def run(buffer, count=-1, offset=0, out=None, byteswap=False):
        dt = numpy.dtype(fmt)
        if byteswap:
            dt = dt.newbyteorder()
        data = numpy.frombuffer(buffer, dtype=dt, count=count, offset=offset).astype(float)
        if out is not None:
            out[:] = data
            return out
        return data
    return run


def host_namespace():
    np = _HostFloatNamespace(
        numpy, float=numpy.float64,
        fft=_HostFloatNamespace(numpy.fft, fft=_fft_pair(numpy.fft.fft), ifft=_fft_pair(numpy.fft.ifft)),
        linalg=_HostFloatNamespace(numpy.linalg, eig=numpy.linalg.eigh))
    sp = _HostFloatNamespace(
        scipy, linalg=scipy.linalg,
        optimize=_HostFloatNamespace(
            scipy.optimize,
            fmin=lambda *a, **k: scipy.optimize.fmin(*a, disp=0, **k)),
        signal=scipy.signal, special=scipy.special)
    utils = _HostFloatNamespace(
        numpy, from_int16_buffer=_from_buffer('<i2'), from_uint16_buffer=_from_buffer('<u2'),
        from_int32_buffer=_from_buffer('<i4'), from_uint32_buffer=_from_buffer('<u4'),
        spectrogram=lambda re, im=None: numpy.abs(numpy.fft.fft(
            numpy.asarray(re, dtype=float) + (0 if im is None else 1j * numpy.asarray(im, dtype=float)))))
    ns = {'np': np, 'sp': sp, 'utils': utils, 'math': math}
    exec(PREAMBLE, ns)
    return ns


def split_case(text):
    parts = [p.strip() for p in text.split(';')]
    return parts[:-1], parts[-1]


def read_cases(paths):
    cases = []
    for path in paths:
        with open(path) as f:
            for number, line in enumerate(f, 1):
                line = line.strip()
                if line and not line.startswith('#'):
                    cases.append((f'{os.path.basename(path)}:{number}', line))
    return cases


# --- canonical results -----------------------------------------------------------

BUILTIN_ERRORS = ('ZeroDivisionError', 'IndexError', 'TypeError', 'ValueError', 'RuntimeError',
                  'OverflowError', 'KeyError', 'AttributeError', 'NotImplementedError')


def host_error(exc):
    if isinstance(exc, numpy.linalg.LinAlgError):
        return 'ValueError'
    for cls in type(exc).__mro__:
        if cls.__name__ in BUILTIN_ERRORS:
            return cls.__name__
    return type(exc).__name__


def host_canon(value):
    if isinstance(value, tuple):
        return ('T', [host_canon(v) for v in value])
    if isinstance(value, numpy.ndarray) and value.ndim == 0:
        # Our 0-d results are Python numbers.
        return host_canon(value[()])
    if isinstance(value, numpy.ndarray):
        return ('A', str(value.dtype), tuple(value.shape), [v for v in value.ravel().tolist()])
    if isinstance(value, (bool, numpy.bool_)):
        return ('S', 'bool', bool(value))
    if isinstance(value, (int, numpy.integer)):
        return ('S', 'int', int(value))
    if isinstance(value, (float, numpy.floating)):
        return ('S', 'float', float(value))
    return ('S', type(value).__name__, repr(value))


# The board prints each result as one line of Python literals, read back here.
BOARD_CANON = r'''
def canon(value):
    if isinstance(value, tuple):
        return ('T', [canon(v) for v in value])
    if isinstance(value, np.ndarray) and value.ndim == 0:
        return canon(value.tolist())
    if isinstance(value, np.ndarray):
        flat = value.flatten().tolist()
        return ('A', str(value.dtype), value.shape, flat)
    if isinstance(value, bool):
        return ('S', 'bool', value)
    if isinstance(value, int):
        return ('S', 'int', value)
    if isinstance(value, float):
        return ('S', 'float', value)
    return ('S', type(value).__name__, repr(value))

def show(n, value):
    c = canon(value)
    print(n, repr(c).replace('nan', '"nan"').replace('inf', '"inf"'))
'''


def board_program(cases):
    lines = ['from ulab import numpy as np', 'from ulab import scipy as sp', 'from ulab import utils',
             'import math', PREAMBLE, BOARD_CANON]
    for index, (_, text) in enumerate(cases):
        statements, expression = split_case(text)
        lines.append('try:')
        for statement in statements:
            lines.append('    ' + statement)
        lines.append(f'    show({index}, {expression})')
        lines.append('except Exception as e:')
        lines.append(f'    print({index}, repr(("E", type(e).__name__)))')
    return '\n'.join(lines) + '\n'


def parse_board_value(text):
    def fix(v):
        if isinstance(v, str) and v in ('nan', 'inf', '-inf'):
            return float(v)
        if isinstance(v, (list, tuple)):
            return type(v)(fix(x) for x in v)
        return v
    text = text.replace('-"inf"', '"-inf"')
    return fix(eval(text, {'__builtins__': {}}))


def host_result(ns, text):
    """The canonical result of a case evaluated with NumPy and SciPy."""
    statements, expression = split_case(text)
    local = dict(ns)
    with warnings.catch_warnings(), numpy.errstate(all='ignore'):
        warnings.simplefilter('ignore')
        try:
            for statement in statements:
                exec(statement, local)
            return host_canon(eval(expression, local))
        except Exception as exc:
            return ('E', host_error(exc))


# --- comparison -------------------------------------------------------------------

WIDE_INTS = ('int32', 'int64', 'uint32', 'uint64')
BOARD_INTS = ('uint8', 'int8', 'uint16', 'int16')


def dtypes_agree(board, host):
    if board == host:
        return True
    if host in ('float64', 'float32', 'float16'):
        return board == 'float32'
    if host in WIDE_INTS:
        return board in BOARD_INTS or board == 'float32'
    return False


def close(b, h, scale, rtol=RTOL):
    if isinstance(h, bool) or isinstance(b, bool):
        return bool(b) == bool(h) and type(b) == type(h)
    if isinstance(h, float) and math.isnan(h):
        return isinstance(b, float) and math.isnan(b)
    if isinstance(h, float) and math.isinf(h):
        return b == h
    if isinstance(b, float) and (math.isnan(b) or math.isinf(b)):
        return False
    return abs(b - h) <= rtol * abs(h) + rtol * scale


def magnitude(canon):
    """The largest finite magnitude of the host's values in a result."""
    if canon[0] == 'T':
        return max((magnitude(c) for c in canon[1]), default=0.0)
    if canon[0] == 'A':
        return max((abs(v) for v in canon[3] if isinstance(v, (int, float)) and math.isfinite(v)), default=0.0)
    return 0.0


def compare(board, host, scale=None):
    """None when they agree, else what differs."""
    if scale is None:
        # Parts of one result (the real and imaginary halves of a
        # transform) share one absolute tolerance.
        scale = magnitude(host)
    if board[0] != host[0]:
        return 'kind'
    if board[0] == 'E':
        return None if board[1] == host[1] else 'exception type'
    if board[0] == 'T':
        if len(board[1]) != len(host[1]):
            return 'tuple length'
        for b, h in zip(board[1], host[1]):
            why = compare(b, h, scale)
            if why:
                return why
        return None
    if board[0] == 'A':
        _, bdt, bshape, bvals = board
        _, hdt, hshape, hvals = host
        if tuple(bshape) != tuple(hshape):
            return 'shape'
        if not dtypes_agree(bdt, hdt):
            return 'dtype'
        # NumPy answers float16 for the functions of 8-bit integers.
        rtol = 1e-3 if hdt == 'float16' else RTOL
        for b, h in zip(bvals, hvals):
            if hdt == 'bool':
                if bool(b) != bool(h):
                    return 'values'
            elif not close(b, h, scale, rtol):
                return 'values'
        return None
    _, btype, bval = board
    _, htype, hval = host
    if htype == 'bool' or btype == 'bool':
        return None if (btype == htype and bval == hval) else 'scalar'
    if htype not in ('int', 'float') or btype not in ('int', 'float'):
        return None if (btype, bval) == (htype, hval) else 'scalar'
    if htype == 'int' and btype != 'int':
        return 'scalar type'
    return None if close(bval, hval, 0.0) else 'scalar value'


def main():
    runner = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    paths = sys.argv[2:] or sorted(os.path.join(here, 'cases', n) for n in os.listdir(os.path.join(here, 'cases')))
    cases = read_cases(paths)
    with tempfile.TemporaryDirectory() as tmp:
        program = os.path.join(tmp, 'cases.py')
        with open(program, 'w') as f:
            f.write(board_program(cases))
        run = subprocess.run([runner, program], capture_output=True, text=True, timeout=240)
    board_results = {}
    for line in run.stdout.splitlines():
        number, _, text = line.partition(' ')
        if number.isdigit():
            board_results[int(number)] = parse_board_value(text)
    ns = host_namespace()
    failures = 0
    for index, (where, text) in enumerate(cases):
        host = host_result(ns, text)
        board = board_results.get(index)
        if board is None:
            why = 'no result from the board'
        else:
            why = compare(board, host)
        if why:
            failures += 1
            print(f'FAIL {where}: {text}\n  {why}\n  board: {board}\n  host:  {host}')
    if run.returncode != 0:
        print('board program ended with', run.returncode, run.stderr[-2000:])
        failures += 1
    print(f'{len(cases)} cases, {failures} disagreeing')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
