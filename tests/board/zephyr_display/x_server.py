"""A private X server (Xvfb) for the display window's tests."""
import random
import socket
import subprocess
import tempfile
import time

import board_harness as bh


def accepts_clients(env):
    return subprocess.run(["xwininfo", "-root"], env=env, capture_output=True).returncode == 0


class XServer:
    """Xvfb on a free display number of its own, once a client can connect; `env` is the
    board's environment with DISPLAY naming it (and no other display
    system).  A server that takes no client (its number taken meanwhile by
    another on this shared machine) is replaced, for up to a minute; what
    the failed ones said is in the error.  The server does not reset when
    its last client leaves (-noreset): a board started just after another
    ended would find it resetting, refusing clients, and run headless."""

    def __init__(self):
        tries = []
        give_up = time.monotonic() + 60
        while time.monotonic() < give_up:
            # A number drawn from far above those servers that pick their own
            # take (the lowest free): one this test stopped is not taken by
            # another test's server, which a board given it would then use.
            number = str(random.randrange(1000, 30000))
            log = tempfile.TemporaryFile()
            self.proc = subprocess.Popen(["Xvfb", ":" + number, "-screen", "0", "640x480x24",
                                          "-nolisten", "tcp", "-noreset"], stderr=log)
            self.env = dict(bh.ENV, DISPLAY=":" + number)
            self.env.pop("WAYLAND_DISPLAY", None)
            self.env.pop("SDL_VIDEODRIVER", None)
            deadline = time.monotonic() + 10
            while number.isdigit() and self.proc.poll() is None and time.monotonic() < deadline:
                if accepts_clients(self.env):
                    log.close()
                    return
                time.sleep(0.1)
            self.stop()
            log.seek(0)
            said = log.read().decode(errors="replace")[-400:]
            log.close()
            tries.append("display %r, exit %r: %s" % (number, self.proc.returncode, said))
            time.sleep(0.5)
        raise AssertionError("Xvfb took no client:\n" + "\n".join(tries))

    def stop(self, hold=False):
        """Ends the server; with `hold`, its number stays taken until the
        `with` block ends."""
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
            if hold:
                self.hold_number()

    def hold_number(self):
        """Keeps the stopped server's display number from the X servers
        other tests start meanwhile, so a board still given this DISPLAY
        finds no server rather than another test's.  A server that picks its
        own number (-displayfd) skips a number whose socket name is taken and
        ignores lock files: the hold is that name, bound and never listened
        on, so a client's connection there is refused."""
        hold = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            hold.bind("\0/tmp/.X11-unix/X" + self.env["DISPLAY"].lstrip(":"))
        except OSError:
            hold.close()  # another server took the number first
            return
        self.held = hold

    def release_number(self):
        hold = getattr(self, "held", None)
        if hold is not None:
            hold.close()
            self.held = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        self.release_number()
