#!/usr/bin/env python3
"""An entry larger than the heap runs not at all and leaves a working REPL:
a line typed at the prompt, a continuation line, a paste in paste mode
(ended by Ctrl-D or Ctrl-C), a raw REPL command and a raw paste, each of
more than the board's whole memory, with most of the heap taken first so
that the error comes early.  The board answers MemoryError (a raw command
and a raw paste in their framing), drops the rest of the entry, none of it
runs, and the next command runs.  A dropped line the statement would
continue (a backslash, an open bracket or triple-quoted string, a compound
statement, a decorator) takes the statement's following lines with it, up
to where the REPL would have ended it, and no further; a CR LF ends a
dropped line once, and a cursor key in it is a key, not text.  Ctrl-C
ends a dropped raw REPL command as it drops one being read.  A program
reading such a line with input() or sys.stdin.readline(), or characters
with sys.stdin.read(n), or a password with getpass(), gets MemoryError and
no later read gets any of it;
a read whose size is far larger than the free heap still reads a short line
whole.  input() and getpass() on a heap with no room for their first
buffer drop the line typed, unseen, then raise MemoryError.  A dropped raw
REPL command ended by Ctrl-A or Ctrl-B is answered as one ended by Ctrl-D.
Up recalling an entry the heap cannot hold rings the bell and keeps the
line.

Usage: entry_larger_than_heap_test.py --brasswick EXE --bk-flash EXE
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "repl"))
import board_harness as bh  # noqa: E402
from long_paste_runs_whole_test import at_the_prompt, expect_exactly  # noqa: E402
from raw_paste_test import raw_paste  # noqa: E402

# More than the board's memory, whatever the heap holds.
SIZE = 1100 * 1024
ERROR = rb"MemoryError: [^\r]*\r\n"
# Prints False when no name the entries assign is set.
CHECK = b"print('x' in globals() or 'x00000' in globals(), 1+1)"


def assignments(end):
    """Lines of distinct names and texts ending with `end`, SIZE bytes in all,
    then a print that must never run."""
    count = SIZE // 72
    return b"".join(b"x%05d = '%060d'%s" % (i, i, end) for i in range(count)) + b"print('ran')" + end


def expect_dropped(name, got, echo, answer):
    """got is a prefix of echo (the text shown before the heap ran out), then
    the answer (a pattern)."""
    found = re.search(answer + b"$", got)
    if found is None or not echo.startswith(got[:found.start()]):
        raise bh.HarnessError("%s: the console's last bytes: %r" % (name, got[-400:]))
    print("%s: dropped" % name)


def expect_matching(name, got, pattern):
    """got is the whole of what pattern matches."""
    if re.fullmatch(pattern, got) is None:
        raise bh.HarnessError("%s: the console's last bytes: %r" % (name, got[-400:]))
    print("%s: as expected" % name)


BIG = b"a" * SIZE
PROMPT = rb"\r\n\.\.\. "

# (name, what opens the entry, the entry's text, what the board echoes of it,
# what ends it, the continuation prompts shown while the rest is dropped)
FRIENDLY = (
    ("a line", b"", b"x = '" + BIG + b"'\r", b"x = '" + BIG, b"", 0),
    ("a line ended by CR LF", b"", b"x = '" + BIG + b"'\r\n", b"x = '" + BIG, b"", 0),
    ("a continuation line", b"if 1:\r", b"x = '" + BIG + b"'\r",
     b"if 1:\r\n...     x = '" + BIG, b"\r", 1),
    ("the block after a dropped line", b"if 1:\r", b"x = '" + BIG + b"'\r    print('ran')\r",
     b"if 1:\r\n...     x = '" + BIG, b"\r", 2),
    ("a line continued by a backslash", b"x = 1 + \\\r", b"len('" + BIG + b"') + \\\rprint('ran') or 0\r",
     b"x = 1 + \\\r\n... len('" + BIG, b"", 1),
    ("an open triple-quoted string", b'x = """\r', BIG + b'\r"""\r', b'x = """\r\n... ' + BIG, b"", 1),
    ("an open bracket", b"x = [\r", b"'" + BIG + b"',\rprint('ran')]\r", b"x = [\r\n... '" + BIG, b"", 1),
    ("a decorator", b"", b"@" + BIG + b"\rdef x(): print('ran')\r\r", b"@" + BIG, b"", 2),
    # Cursor keys are keys, not text: their "[" opens no bracket.
    ("a line with cursor keys", b"", b"x = " + BIG + b"\x1b[A\x1b[D\x1bOH\x1b[3~\r", b"x = " + BIG, b"", 0),
    ("paste mode", b"\x05", assignments(b"\r"),
     b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== " + assignments(b"\r\n=== "), b"\x04", 0),
    ("paste mode ended by Ctrl-C", b"\x05", assignments(b"\r"),
     b"\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== " + assignments(b"\r\n=== "), b"\x03", 0),
)

# A program reading lines larger than the heap: each read raises, and the
# next read gets the next line.
READER = (b"import sys\rfor read in (input, sys.stdin.readline):\r    try:\r        read()\r"
          b"    except MemoryError:\r        print('too large')\r    print(repr(input()))\r")

# A text read whose text outgrows the heap after it has taken part of it:
# half the largest buffer the heap holds, of characters of four bytes.  The
# read raises MemoryError and takes the rest of the characters it asked for
# with it, so the next read gets the next line.
TEXT_READER = (b"def largest():\r    lo, hi = 0, 1 << 21\r    while hi - lo > 16:\r        mid = (lo + hi) // 2\r"
               b"        try:\r            bytearray(mid)\r            lo = mid\r        except MemoryError:\r"
               b"            hi = mid\r    return lo\r"
               b"n = largest() // 2\rprint('chars', n)\rtry:\r    sys.stdin.read(n)\rexcept MemoryError:\r"
               b"    print('too large')\rprint(repr(input()))\r")
WIDE = "\U0001F600".encode()

# Reads with a size far larger than the free heap take only the room their
# text needs: a short line reads whole; text that does not fit raises
# MemoryError and takes the rest of its line (up to its limit) or characters
# with it.  A byte no character starts with is a character of its own: the
# read fails and the next read gets what follows.  Console reads do not
# echo; input() does.
SIZED_READER = (b"import getpass\rdef sized(read, n):\r    try:\r        print(repr(read(n)))\r    except MemoryError:\r"
                b"        print('too large')\r    except UnicodeError:\r        print('not UTF-8')\r"
                b"    print(repr(input()))\r")
# (name, the read and its size, what is typed, what the board shows)
SIZED_READS = (
    ("readline(limit) of a short line", b"sys.stdin.readline, 1 << 20", b"short\rnext\r",
     b"'short\\n'\r\nnext\r\n'next'\r\n"),
    ("readline(limit) of a line larger than the heap", b"sys.stdin.readline, 1 << 21", BIG + b"\rnext\r",
     b"too large\r\nnext\r\n'next'\r\n"),
    ("readline(limit) cut by its limit", b"sys.stdin.readline, %d" % (SIZE - 10), BIG + b"\r",
     b"too large\r\n" + b"a" * 10 + b"\r\n'" + b"a" * 10 + b"'\r\n"),
    ("read(n) of characters larger than the heap", b"sys.stdin.read, %d" % SIZE, BIG + b"next\r",
     b"too large\r\nnext\r\n'next'\r\n"),
    ("getpass() of a password larger than the heap", b"getpass.getpass, 'pw: '", BIG + b"\rnext\r",
     b"pw: too large\r\nnext\r\n'next'\r\n"),
    ("read(n) with a byte no character starts with", b"sys.stdin.read, 2", b"\xffanext\r",
     b"not UTF-8\r\nnext\r\n'next'\r\n"),
)

# Takes all of the heap but 16 KiB, as a command of either REPL.
HOG = b"hog = []\ntry:\n while True: hog.append(bytearray(4096))\nexcept MemoryError:\n pass\ndel hog[:4]\n"


def friendly_repl(board):
    board.send(b"\x05" + HOG.replace(b"\n", b"\r") + b"\x04")
    board.read_until(b"\r\n>>> ")
    for name, opening, text, echo, end, prompts in FRIENDLY:
        board.send(opening)
        board.send_all(text + end)
        expect_dropped(name, board.read_until(b"\r\n>>> "), echo, PROMPT * prompts + rb"\r\n" + ERROR + rb">>> ")
        board.send(CHECK + b"\r")
        expect_exactly("the prompt after " + name, board.read_until(b"\r\n>>> "), CHECK + b"\r\nFalse 2\r\n>>> ")
    board.send(b"\x05" + READER + b"\x04")
    board.read_until(b"\r\n")
    for name in ("input()", "sys.stdin.readline()"):
        board.send_all(b"x = '" + BIG + b"'\r")
        expect_exactly(name, board.read_until(b"too large\r\n")[-11:], b"too large\r\n")
        board.send(b"next\r")
        expect_exactly("the read after " + name, board.read_until(b"'next'\r\n")[-14:], b"next\r\n'next'\r\n")
    board.read_until(b">>> ")
    board.send(b"\x05" + TEXT_READER + b"\x04")
    board.read_until(b"\r\nchars ")
    chars = int(board.read_until(b"\r\n")[:-2])
    board.send_all(WIDE * chars + b"next\r")
    expect_exactly("sys.stdin.read(n)", board.read_until(b">>> "), b"too large\r\nnext\r\n'next'\r\n>>> ")
    board.send(b"\x05" + SIZED_READER + b"\x04")
    board.read_until(b"\r\n>>> ")
    for name, read, typed, shown in SIZED_READS:
        call = b"sized(" + read + b")"
        board.send(call + b"\r")
        board.read_until(call + b"\r\n")
        board.send_all(typed)
        expect_exactly(name, board.read_until(b">>> "), shown + b">>> ")


# Takes every block of the heap it can, down to the smallest allocation, or
# gives it back; fill(read) then calls read() in the same frame, so that
# the read finds no room for its first buffer: it drops what is typed up to
# the end of the line, unseen, and raises MemoryError.  The heap is filled or
# given back, as the attribute z.fill_the_heap or z.release_the_heap is
# looked up: Tab completing that name runs it at the prompt, without an
# entry whose code would stay behind in the heap.
FULL_HEAP = (b"keep = fill_the_heap = release_the_heap = None\r"
             b"def fill(read=None):\r    global keep\r    n = 1 << 16\r    while n:\r        try:\r"
             b"            keep = (keep, bytearray(n))\r        except MemoryError:\r            n //= 2\r"
             b"    while True:\r        try:\r            keep = (keep, None)\r        except MemoryError:\r"
             b"            break\r"
             b"    if read:\r        try:\r            read()\r        except MemoryError:\r            keep = None\r"
             b"            print('too large')\r"
             b"class Keys:\r    def __getattr__(self, name):\r        global keep\r"
             b"        if name == 'fill_the_heap':\r            fill()\r        else:\r            keep = None\r"
             b"        return 0\r"
             b"z = Keys()\r")
# An entry of 20 KB that leaves nothing of that size behind once it has run.
LONG = b"len('y')  # " + b"y" * 20000
# Lines that fill their buffer (32 + 24k bytes, as typing grows it from the
# 32 bytes it keeps after a dropped entry) once Tab has completed the name at
# their end, which fills the heap first: one complete, one that a
# continuation line follows.
LIMIT = 32 + 24 * 80
FILLED_BY_TAB = b" z.fill_the_hea"


def at_the_limit(text):
    return text + b"x" * (LIMIT - len(text) - len(FILLED_BY_TAB) - 1) + FILLED_BY_TAB


AT_THE_LIMIT = at_the_limit(b"print('Enter at the limit', 123)  # ")
CONTINUED = at_the_limit(b"if 1:  # ")


def full_heap(board):
    """Keys with the heap full, filled by Tab at the end of a line typed into
    the buffer a dropped entry left small: Ctrl-A, Ctrl-B or Ctrl-E on the
    continuation line of a line that fills its buffer ends the drop at once;
    Enter on a line that fills its buffer takes the entry, so the next line
    is a new one; Up recalling an entry the heap cannot hold rings the bell
    and leaves the line as it was."""
    board.send(b"\x02")
    board.read_until(b">>> ")
    board.send(b"\x05" + FULL_HEAP + b"\x04")
    board.read_until(b"\r\n>>> ")
    for read, prompt in ((b"input", b""), (b"getpass.getpass", b"Password: ")):
        call = b"import getpass; fill(" + read + b")"
        board.send(call + b"\r")
        board.read_until(call + b"\r\n")
        board.send(b"print('ran')\r")
        expect_exactly("%s on a full heap" % read.decode(), board.read_until(b">>> "),
                       prompt + b"too large\r\n>>> ")
        board.send(CHECK + b"\r")
        expect_exactly("the prompt after %s on a full heap" % read.decode(), board.read_until(b"\r\n>>> "),
                       CHECK + b"\r\nFalse 2\r\n>>> ")
    board.send_all(LONG + b"\r")
    board.read_until(b"\r\n1\r\n>>> ")
    board.send_all(b"x = '" + BIG + b"'\r")
    expect_dropped("an entry before the heap is filled", board.read_until(b"\r\n>>> "), b"x = '" + BIG,
                   rb"\r\n" + ERROR + rb">>> ")
    for key in b"\x01\x02\x05":
        board.send_all(CONTINUED + b"\t\r" + bytes([key]))
        expect_matching("Ctrl-%c on a full continuation line" % (key + 64), board.read_until(b"\r\n>>> "),
                        re.escape(CONTINUED) + rb"p\r\n\r\n" + ERROR + rb">>> ")
    # Taken, whether or not the full heap can compile it.
    board.send_all(AT_THE_LIMIT + b"\t\r")
    expect_matching("Enter at the limit", board.read_until(b"\r\n>>> "),
                    re.escape(AT_THE_LIMIT) + rb"p\r\n(Enter at the limit 123|" + ERROR[:-4] + rb")\r\n>>> ")
    board.send(b"z.fill_the_hea\t\x1b[A\x03")
    expect_exactly("Up without room", board.read_until(b"\r\n>>> "), b"z.fill_the_heap\a\r\n>>> ")
    board.send(b"z.release_the_hea\t\x03")
    expect_exactly("the heap given back", board.read_until(b"\r\n>>> "), b"z.release_the_heap\r\n>>> ")
    board.send(CHECK + b"\r")
    expect_exactly("the prompt after a full heap", board.read_until(b"\r\n>>> "), CHECK + b"\r\nFalse 2\r\n>>> ")


def raw_repl(board):
    board.send(b"\x01")
    board.read_until(b"raw REPL; CTRL-B to exit\r\n>")
    board.send(HOG + b"\x04")
    expect_exactly("the heap taken in the raw REPL", board.read_until(b"\x04>"), b"OK\x04\x04>")
    program = assignments(b"\n")
    board.send_all(program + b"\x04")
    expect_dropped("a raw REPL command", board.read_until(b"\x04>"), b"", rb"OK\x04" + ERROR + rb"\x04>")
    board.send(CHECK + b"\x04")
    expect_exactly("the raw REPL after a command", board.read_until(b"\x04>"), b"OKFalse 2\r\n\x04\x04>")
    # Ended by Ctrl-A or Ctrl-B, a dropped command answers as one ended by
    # Ctrl-D, then the key starts the raw REPL again or leaves it.
    board.send_all(program + b"\x01")
    expect_dropped("a raw REPL command ended by Ctrl-A", board.read_until(b"CTRL-B to exit\r\n>"), b"",
                   rb"OK\x04" + ERROR + rb"\x04raw REPL; CTRL-B to exit\r\n>")
    board.send_all(program + b"\x02")
    expect_dropped("a raw REPL command ended by Ctrl-B", board.read_until(b">>> "), b"",
                   rb"OK\x04" + ERROR + rb"\x04\r\n[^\x04]*\r\n>>> ")
    board.send(b"\x01")
    board.read_until(b"raw REPL; CTRL-B to exit\r\n>")
    board.send(CHECK + b"\x04")
    expect_exactly("the raw REPL after a command ended by a key", board.read_until(b"\x04>"),
                   b"OKFalse 2\r\n\x04\x04>")
    # Ctrl-C drops a command as it is read, also one being dropped: the next
    # command is read whole.
    board.send_all(program + b"\x03" + CHECK + b"\x04")
    expect_exactly("a raw REPL command after Ctrl-C", board.read_until(b"\x04>"), b"OKFalse 2\r\n\x04\x04>")
    # The board ends the paste early with 0x04, which raw_paste acknowledges.
    raw_paste(board, program)
    expect_dropped("a raw paste", board.read_until(b"\x04>"), b"", rb"\x04" + ERROR + rb"\x04>")
    board.send(CHECK + b"\x04")
    expect_exactly("the raw REPL after a raw paste", board.read_until(b"\x04>"), b"OKFalse 2\r\n\x04\x04>")


if __name__ == "__main__":
    at_the_prompt((friendly_repl, raw_repl, full_heap), resets=8)
