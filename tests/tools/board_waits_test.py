#!/usr/bin/env python3
"""The board harness's waits see what a board did just before its end: a
state reached, or bytes written, between the wait's look and the board's
exit are not taken for a board that ended first.  The interleaving is made
so, not hoped for: the look that misses them is followed by the board's
end before the wait looks at the board.  A board that did end without
them still fails, naming its end.

    board_waits_test.py SOURCE_DIR
"""
import os
import select
import subprocess
import sys
import types

sys.path.insert(0, os.path.join(sys.argv[1], "tests", "board"))
import board_harness as bh  # noqa: E402

PY = sys.executable


def board():
    """A stand-in board that ends once its standard input is closed."""
    return subprocess.Popen([PY, "-c", "import sys; sys.stdin.read()"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)


def end(proc):
    proc.stdin.close()
    proc.wait()


def state_reached_then_ended():
    """wait_for: the state holds from the board's end on; the first look
    misses it, and the board ends before the wait looks again."""
    proc = board()
    looks = []

    def condition():
        looks.append(1)
        if len(looks) == 1:
            end(proc)
            return False
        return proc.returncode is not None
    bh.wait_for(proc, condition, "the stand-in", "its end")


def ended_without_the_state():
    proc = board()
    end(proc)
    try:
        bh.wait_for(proc, lambda: False, "the stand-in", "a state")
    except AssertionError as e:
        assert "the board ended (0)" in str(e), e
        return
    raise AssertionError("wait_for returned for a board that ended without the state")


def written_then_ended(marker):
    """read_console_until: the board writes `marker` and ends right after a
    look at its output that found nothing."""
    proc = board()
    reader, writer = os.pipe()
    real = select.select

    def late(rlist, wlist, xlist, timeout=None):
        shim.select = real
        if marker:
            os.write(writer, marker)
        end(proc)
        return [], [], []
    shim = types.SimpleNamespace(select=late)
    bh.select = shim
    try:
        return bh.read_console_until(proc, b"READY", "the stand-in", fd=reader)
    finally:
        bh.select = select
        os.close(writer)
        os.close(reader)


def main():
    state_reached_then_ended()
    ended_without_the_state()
    assert written_then_ended(b"READY\r\n").endswith(b"READY\r\n")
    try:
        written_then_ended(b"")
    except AssertionError as e:
        assert "the board ended (0) before b'READY'" in str(e), e
    else:
        raise AssertionError("read_console_until returned for a board that ended without its marker")
    print("the waits see what the board did before its end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
