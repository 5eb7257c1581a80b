"""A private X server (Xvfb) for the display window's tests."""
import os
import subprocess
import time

import board_harness as bh


def accepts_clients(env):
    return subprocess.run(["xwininfo", "-root"], env=env, capture_output=True).returncode == 0


class XServer:
    """Xvfb on a free display number, once a client can connect; `env` is the
    board's environment with DISPLAY naming it (and no other display
    system).  A server that takes no client (its number taken meanwhile by
    another on this shared machine) is replaced."""

    def __init__(self):
        for _ in range(10):
            read_fd, write_fd = os.pipe()
            self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24",
                                          "-nolisten", "tcp"], pass_fds=[write_fd], stderr=subprocess.DEVNULL)
            os.close(write_fd)
            number = os.read(read_fd, 64).decode().strip()
            os.close(read_fd)
            self.env = dict(bh.ENV, DISPLAY=":" + number)
            self.env.pop("WAYLAND_DISPLAY", None)
            self.env.pop("SDL_VIDEODRIVER", None)
            deadline = time.monotonic() + 10
            while number.isdigit() and self.proc.poll() is None and time.monotonic() < deadline:
                if accepts_clients(self.env):
                    return
                time.sleep(0.1)
            self.stop()
            time.sleep(0.5)
        raise AssertionError("Xvfb took no client")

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
        other tests start meanwhile (a lock naming this live process), so a
        board still given this DISPLAY finds no server rather than another
        test's."""
        number = self.env["DISPLAY"].lstrip(":")
        lock = "/tmp/.X%s-lock" % number
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except OSError:
            return
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        self.held_lock = lock

    def release_number(self):
        lock = getattr(self, "held_lock", None)
        if lock is not None:
            try:
                os.unlink(lock)
            except OSError:
                pass
            self.held_lock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        self.release_number()
