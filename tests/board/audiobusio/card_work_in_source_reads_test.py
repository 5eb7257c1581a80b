#!/usr/bin/env python3
"""Code a sound's read runs on the output's thread appends to a file on the
SD card at every read, while the program prints on: the program keeps its
turns, and SIGTERM, SIGINT or SIGHUP end the board cleanly (its end's
bound never cuts it), paced or not, with the web service on or off, the
card whole for fsck.fat -n.

Usage: card_work_in_source_reads_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402
import peers  # noqa: E402

LIB = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "lib")

PROGRAM = b"""\
import board, sdcardio, storage, time
from microcontroller import pin
from audio_read_hook import mount_sound
storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
device, sound = mount_sound()
reads = 0
def work():
    global reads
    reads += 1
    for _ in range(APPENDS):
        with open("/sd/log.txt", "a") as f:
            f.write("read %d\\n" % reads)
    device.hook = work
device.hook = work
i2s = board.I2SOUT()
i2s.play(sound(), loop=True)
print("PLAYING")
n = 0
while True:
    n += 1
    print("program", n)
    time.sleep(0.05)
"""

# (appends per read, paced in real time, end signal, web service on)
ROWS = [(2, True, signal.SIGTERM, False), (2, True, signal.SIGINT, False), (2, True, signal.SIGHUP, False),
        (8, False, signal.SIGTERM, False), (8, False, signal.SIGTERM, True), (8, True, signal.SIGINT, True)]
# The program's lines beside the read code: a starved program prints none;
# a loaded host may give it only a few a second.
PROGRAM_LINES_WITHIN_S = 20


def web_status(port, path):
    """The status of a GET of `path` on the board's web service, or the error."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
            auth = base64.b64encode(b":brass").decode()
            s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\nConnection: close\r\n\r\n"
                       % (path, auth)).encode())
            head = s.recv(64)
        return int(head.split()[1])
    except (OSError, IndexError, ValueError) as e:
        return repr(e)


def program_lines(proc, wanted, seconds):
    """How many of the program's lines the console shows, read until there
    are `wanted` or `seconds` of host time have passed."""
    out = b""
    deadline = time.monotonic() + seconds
    while out.count(b"program ") < wanted and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.1)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                break
            out += chunk
    return out.count(b"program ")


def main():
    args = bh.script_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="board-") as tmp:
        for appends, paced, signo, web in ROWS:
            name = "%d appends per read, %s, %s%s" % (appends, "paced" if paced else "unpaced", signo.name,
                                                     ", web service on" if web else "")
            image = os.path.join(tmp, "flash.bin")
            card = os.path.join(tmp, "card.img")
            files = {"/code.py": PROGRAM.replace(b"APPENDS", str(appends).encode())}
            held = peers.held_port()
            port = held.getsockname()[1]
            if web:
                files["/settings.toml"] = ('BRASSWICK_WEB_API_PASSWORD = "brass"\nBRASSWICK_WEB_API_PORT = %d\n'
                                           % port).encode()
            for lib in ("ram_block_device.py", "audio_read_hook.py"):
                with open(os.path.join(LIB, lib), "rb") as f:
                    files["/lib/" + lib] = f.read()
            bh.make_image(args.bk_flash, image, files)
            if os.path.exists(card):
                os.remove(card)
            subprocess.run(["mkfs.fat", "-C", card, "4096"], check=True, capture_output=True)
            cmd = [os.path.abspath(args.brasswick), "-flash=" + image, "-uart_stdinout", "--display_headless",
                   "--sd-card=" + card] + ([] if paced else ["-no-rt"])
            proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=tmp, env=bh.ENV)
            try:
                bh.read_console_until(proc, b"PLAYING\r\n", name)
                printed = program_lines(proc, 3, PROGRAM_LINES_WITHIN_S)
                if printed < 3:
                    failures.append("%s: the program printed %d lines in %d s beside the read code"
                                    % (name, printed, PROGRAM_LINES_WITHIN_S))
                if web:
                    # The service answers beside both threads' work (the log
                    # the read code keeps open may be busy), and the end
                    # comes just after its reads of the card's log.
                    for path, answers in (("/bk/version.json", (200,)), ("/fs/sd/log.txt", (200, 503))):
                        status = web_status(port, path)
                        if status not in answers:
                            failures.append("%s: the web service answered %s for %s" % (name, status, path))
                proc.send_signal(signo)
                bh.end_status(proc, name)
                if proc.returncode != 128 + signo:
                    failures.append("%s: status %s" % (name, proc.returncode))
                # The fault held the end until its bound cut it, which says
                # so in one line; the host's load only makes a clean end slow.
                cut = [line for line in proc.stderr.read().decode(errors="replace").splitlines()
                       if line.startswith("brasswick: the end ")]
                if cut:
                    failures.append("%s: the end was cut: %s" % (name, cut[0]))
            finally:
                bh.kill_board(proc)
                held.close()
            fsck = subprocess.run(["fsck.fat", "-n", card], capture_output=True, text=True)
            if fsck.returncode != 0:
                failures.append("%s: fsck.fat -n on the card:\n%s" % (name, fsck.stdout))
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
