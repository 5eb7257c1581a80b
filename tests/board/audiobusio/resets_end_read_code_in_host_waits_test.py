#!/usr/bin/env python3
"""A reset or a reload the program asks for while code a sound source's
read runs on the output's thread and waits for ever: the board starts again.

The read code (a hook inside the sound's volume, tests/board/lib/
audio_read_hook.py) waits in a blocking socket call on a host peer that
never answers: a send to a peer that accepts and never reads (the send
buffer filled first), a recv or a poll for its bytes, an accept nobody
connects to, a connect to a listener whose queue is full; or in sleeps
that never end.
The program then asks for microcontroller.reset(), supervisor.reload() or
a reset into safe mode: the read code is ended where it waits, and the
next start shows on the console, whose every byte is checked.  The boards
run unpaced; nothing is timed on the host.

Usage: resets_end_read_code_in_host_waits_test.py --brasswick EXE --bk-flash EXE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402
import peers  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")

# The first run starts the sound, sets the hook, waits until the read code
# has reached its wait and asks for the end; the next start says why it ran.
PROGRAM = b"""
import board
import hostnetwork
import microcontroller
import select
import socketpool
import supervisor
import time
from audio_read_hook import mount_sound, sleep

if supervisor.runtime.run_reason == supervisor.RunReason.SUPERVISOR_RELOAD:
    print("started again: reload")
elif microcontroller.cpu.reset_reason == microcontroller.ResetReason.SOFTWARE:
    print("started again: reset")
else:
    pool = socketpool.SocketPool(hostnetwork.HostNetwork())
    s = pool.socket()
    waiting = []

    def hook():
        WAIT
        print("never: the wait ended")

    def enter(name):
        waiting.append(name)
        print("read code waits in", name)

    device, sound = mount_sound()
    i2s = board.I2SOUT()
    i2s.play(sound(), loop=True)
    time.sleep(0.05)
    device.hook = hook
    while not waiting:
        time.sleep(0.01)
    # The read code runs on until its wait, which it reaches within a tick.
    time.sleep(0.1)
    print("asking")
    ASK
    print("never: the program goes on")
"""

# The read code of each wait.
WAITS = {
    "send": b"""s.connect(("127.0.0.1", PORT))
        s.setblocking(False)
        try:
            while True:
                s.send(bytes(4096))
        except OSError:
            pass
        s.setblocking(True)
        enter("send")
        while True:
            s.send(bytes(4096))""",
    "recv": b"""s.connect(("127.0.0.1", PORT))
        enter("recv")
        s.recv_into(bytearray(16))""",
    "poll": b"""s.connect(("127.0.0.1", PORT))
        p = select.poll()
        p.register(s, select.POLLIN)
        enter("poll")
        p.poll()""",
    "accept": b"""s.bind(("127.0.0.1", PORT))
        s.listen(1)
        enter("accept")
        s.accept()""",
    "connect": b"""enter("connect")
        s.connect(("127.0.0.1", PORT))""",
    "sleep": b"""enter("sleep")
        sleep()""",
}
# The host peer (peers.py) each wait is on: PORT is its port.
PEERS = {"send": "tcp-silent", "recv": "tcp-silent", "poll": "tcp-silent", "accept": "port", "connect": "tcp-full", "sleep": None}

ASKS = {
    "microcontroller.reset()": b"microcontroller.reset()",
    "supervisor.reload()": b"supervisor.reload()",
    "a reset into safe mode": (b"microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n"
                               b"    microcontroller.reset()"),
}

START = (b"\x1b[2K\x1b[0G\x1b[2K\x1b[0GVandrell Brasswick 11.0.0-alpha.3 on 2026-11-12; Native simulator - "
         b"native_sim with native (Zephyr)\r\nBoard ID:native_native_sim_asan\r\nUID:<UID>\r\n")
CODE = b"\x1b[2K\x1b[0Gcode.py output:\r\n"
DONE = b"\r\nCode done running.\r\n"
SAFE_MODE = (b"\x1b[2K\x1b[0G\x1b[2K\x1b[0G\x1b[2K\x1b[0GAuto-reload is off.\r\n"
             b"Running in safe mode! Not running saved code.\r\n\r\n"
             b"You are in safe mode because:\r\n"
             b"The `microcontroller` module was used to boot into safe mode.\r\n"
             b"Press reset to exit safe mode.\r\n\r\n"
             b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n")


def expected(wait, ask):
    first = CODE + b"in read\r\nread code waits in %s\r\nasking\r\n" % wait.encode()
    if ask == "supervisor.reload()":
        # A reload runs the program again in the same start.
        return START + first + DONE + b"soft reboot\r\n" + CODE + b"started again: reload\r\n" + DONE
    if ask == "microcontroller.reset()":
        return START + first + START + CODE + b"started again: reset\r\n" + DONE
    return START + first + SAFE_MODE


def run_case(args, tmp, case, wait, ask):
    image = os.path.join(tmp, "flash-%d.bin" % case)
    retained = os.path.join(tmp, "retained-%d.bin" % case)
    peer = peers.Peer(PEERS[wait]) if PEERS[wait] is not None else None
    try:
        hook = WAITS[wait]
        if peer is not None:
            hook = hook.replace(b"PORT", str(peer.port).encode())
        files = {"/code.py": PROGRAM.replace(b"WAIT", hook).replace(b"ASK", ASKS[ask])}
        for name in ("audio_read_hook.py", "ram_block_device.py"):
            with open(os.path.join(LIB, name), "rb") as f:
                files["/lib/" + name] = f.read()
        bh.make_image(args.bk_flash, image, files)
        # The safe-mode reason lives in retained memory across the reset.
        with open(retained, "wb") as f:
            f.write(bytes(8))
        # Each start counts a reset, and so does each run's clean-up.
        resets = 3 if ask == "supervisor.reload()" else 4
        try:
            run = bh.run_board(args.brasswick, image, ["--port-resets=%d" % resets, "--retained-memory=" + retained],
                               cwd=tmp)
        except bh.HarnessError as e:
            return "%s, %s: %s" % (wait, ask, e)
    finally:
        if peer is not None:
            peer.stop()
    got = run.transcript()
    want = expected(wait, ask)
    if got != want or run.exit_code != 0:
        print("%s, %s: exit status %d" % (wait, ask, run.exit_code))
        bh.show_difference(want, got)
        return "%s, %s: the console or the status differs (above)" % (wait, ask)
    return None


def main():
    args = bh.script_args()
    cases = [(wait, ask) for wait in WAITS for ask in ASKS]
    return bh.run_table(args, cases, lambda tmp, number, case: run_case(args, tmp, number, *case),
                        lambda case: "%-8s %-24s" % case)


if __name__ == "__main__":
    sys.exit(main())
