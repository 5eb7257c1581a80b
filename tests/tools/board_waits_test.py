#!/usr/bin/env python3
"""The board harness's waits see what a board did just before its end: a
state reached, or bytes written, between the wait's look and the board's
exit are not taken for a board that ended first.  The interleaving is made
so, not hoped for: the look that misses them is followed by the board's
end before the wait looks at the board.  A board that did end without
them still fails, naming its end.  Output gathered on a thread is taken
when a wait looks, though the thread has not run since the board wrote it,
and though a terminal has not yet passed it on; a reader whose thread
failed says so at the next look.

    board_waits_test.py SOURCE_DIR
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading
import tty
import types

sys.path.insert(0, os.path.join(sys.argv[1], "tests", "board"))
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "board", "web_workflow"))
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "board", "console"))
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "board", "repl"))
import board_harness as bh  # noqa: E402
import long_paste_runs_whole_test as long_paste  # noqa: E402
import web_board as wb  # noqa: E402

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


class HeldReaders:
    """The harness's reader threads are not run until the end of the
    `with`: what the board writes is left to settle() to take."""

    def __enter__(self):
        self.release = threading.Event()

        def held(*args):
            if threading.current_thread() is not threading.main_thread():
                self.release.wait()
            return select.select(*args)
        bh.select = types.SimpleNamespace(select=held)
        return self

    def __exit__(self, *exc):
        bh.select = select
        self.release.set()


def pipe():
    return os.pipe()


def terminal():
    """A pseudo-terminal whose other side the test keeps open: no end of
    file ever comes."""
    return os.openpty()


def socket_pair():
    ours, theirs = socket.socketpair()
    return ours.detach(), theirs.detach()


def writes_then_ends(stream, text=b"READY"):
    """A stand-in board writing `text` on `stream`'s writing end; the
    reading end, the board, and the terminal side of a terminal (kept open:
    None for the other streams)."""
    reader, writer = stream()
    proc = subprocess.Popen([PY, "-c", "import os, sys; os.write(1, %r); sys.stdin.read()" % text],
                            stdin=subprocess.PIPE, stdout=writer)
    if stream is not terminal:
        os.close(writer)
        writer = None
    return reader, proc, writer


def close(*fds):
    for fd in fds:
        if fd is not None:
            os.close(fd)


def reader_held_past_the_end(stream):
    """A condition on what a reader thread gathers: the board writes and
    ends before the thread reads anything."""
    with HeldReaders():
        fd, proc, kept = writes_then_ends(stream)
        reader = bh.StreamReader(fd)
        end(proc)
        bh.wait_for(proc, lambda: b"READY" in reader.data, "the stand-in", "READY", settle=reader.settle)
        try:
            bh.wait_for(proc, lambda: b"NEVER" in reader.data, "the stand-in", "NEVER", settle=reader.settle)
        except AssertionError as e:
            assert "the board ended (0)" in str(e), e
        else:
            raise AssertionError("wait_for returned for a board that never wrote NEVER")
    reader.stop()
    close(fd, kept)


def ended_within_the_condition():
    """A condition that holds once the board has ended: the board writes
    and ends after wait_for's look at it, while the condition runs; the
    caller then reads what the board wrote."""
    with HeldReaders():
        fd, proc, _ = writes_then_ends(pipe)
        reader = bh.StreamReader(fd)

        def written_or_ended():
            end(proc)
            return b"READY" in reader.data or proc.poll() is not None
        bh.wait_for(proc, written_or_ended, "the stand-in", "READY or its end", settle=reader.settle)
        assert reader.data == b"READY", reader.data
    reader.stop()
    os.close(fd)


def terminal_written_just_before_the_look():
    """A terminal hands what its other side wrote to the reading side on a
    kernel worker, so its count of readable bytes lags behind the writer:
    a look right after a write still takes all of it, one that fits the
    terminal's line buffer and one that overflows it into the worker's."""
    master, slave = terminal()
    tty.setraw(slave)  # the bytes as written
    os.set_blocking(slave, False)  # a held reader never makes the write wait
    with HeldReaders():
        reader = bh.StreamReader(master)
        for i in range(40):
            for size in (8, 12000):
                text = (b"%d;" % i * size)[:size]
                text = text[:os.write(slave, text)]
                got = reader.taken()
                assert got.endswith(text), "write %d of %d bytes: took %d, ending %r" % (
                    i, len(text), len(got), got[-20:])
    reader.stop()
    close(master, slave)


def web_board(tmp, program):
    """A WebBoard whose board is a stand-in running `program` (Python)."""
    stand_in = os.path.join(tmp, "brasswick")
    with open(stand_in, "w") as f:
        f.write("#!%s\n%s" % (PY, program))
    os.chmod(stand_in, 0o755)
    board = object.__new__(wb.WebBoard)
    board.brasswick, board.image, board.args, board.port = stand_in, "", [], 0
    board.tmp = tempfile.TemporaryDirectory(dir=tmp)
    return board


def web_board_held_past_the_end():
    """The web tests' board: its console and standard error read on
    threads of their own, the board ended before they ran."""
    with tempfile.TemporaryDirectory(prefix="board-waits-") as tmp:
        board = web_board(tmp, "import os, sys\nos.write(1, b'READY'); os.write(2, b'warned')\nsys.stdin.read()\n")
        with HeldReaders(), board:
            end(board.proc)
            assert board.wait_console(b"READY") == 5
            board.wait(lambda: b"warned" in board.errors, "the warning")
            try:
                board.wait_console(b"NEVER")
            except AssertionError as e:
                assert "the board ended" in str(e), e
            else:
                raise AssertionError("wait_console returned for a board that never wrote NEVER")


def web_board_closed_by_its_first_output():
    """The web board's console reader closes the console on its thread once
    close_after shows: the board writes it at once, and the thread takes
    it before the board's constructor has the reader in hand."""
    real = bh.StreamReader

    class FirstChunkAtOnce(real):
        def __init__(self, fd, on_chunk=None):
            super().__init__(fd, on_chunk)
            while on_chunk is not None and not self.data and self.thread.is_alive():
                self.stopped.wait(0.01)
            with self.lock:  # the chunk's handling done
                pass
    with tempfile.TemporaryDirectory(prefix="board-waits-") as tmp:
        board = web_board(tmp, "import os, time\nos.write(1, b'taken')\nwhile True:\n"
                               "    time.sleep(0.05)\n    os.write(1, b'.')\n")
        board.close_after = b"taken"
        bh.StreamReader = FirstChunkAtOnce
        try:
            with board:
                assert board.end_status() == 1, board.errors  # its next write found the console closed
        finally:
            bh.StreamReader = real


def reader_failed_on_its_thread():
    """A reader whose chunk handling failed on its thread says so at the
    next look, rather than reading no more."""
    fd, writer = pipe()
    os.write(writer, b"READY")

    def broken(data, chunk):
        raise ValueError("broken handling")
    reader = bh.StreamReader(fd, broken)
    reader.thread.join()
    try:
        reader.taken()
    except bh.HarnessError as e:
        assert "broken handling" in str(e), e
    else:
        raise AssertionError("a reader that failed on its thread looked as one that read all")
    close(fd, writer)


def console_ended_before_the_text(stream):
    """The console's readers (the harness's, the long paste's): a board
    that wrote part of what is awaited and ended fails at the console's
    end (a pipe's or a socket's end of file, a terminal's EIO), not at the
    bound's, and does not look at a readable end for ever."""
    fd, proc, kept = writes_then_ends(stream, b"REA")
    end(proc)
    close(kept)  # the board's side: the terminal now reads EIO
    try:
        bh.read_console_until(proc, b"READY", "the stand-in", fd=fd)
    except AssertionError as e:
        assert "the board ended" in str(e) and "b'REA'" in str(e), e
    else:
        raise AssertionError("read_console_until returned for a console that never showed READY")
    board = long_paste.Board(proc)
    board.output = lambda: fd
    try:
        board.read_until(b"READY")
    except bh.HarnessError as e:
        assert "the console ended" in str(e), e
    else:
        raise AssertionError("read_until returned for a console that never showed READY")
    finally:
        os.close(fd)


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
    for stream in (pipe, terminal, socket_pair):
        reader_held_past_the_end(stream)
    ended_within_the_condition()
    terminal_written_just_before_the_look()
    for stream in (pipe, terminal, socket_pair):
        console_ended_before_the_text(stream)
    web_board_held_past_the_end()
    web_board_closed_by_its_first_output()
    reader_failed_on_its_thread()
    print("the waits see what the board did before its end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
