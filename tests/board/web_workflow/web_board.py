"""The board with its web service, for the web tests: an image with a
seeded /settings.toml (password and a free port on 127.0.0.1), the board
started in real time (the service is polled every tick, so unpaced
simulated time would run away from the host's clients), its console
collected in the background, and curl run against it.

Used by the *_test.py scripts of this folder and by bench/web_throughput.
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import board_harness as bh  # noqa: E402
import made_once  # noqa: E402
import run_bound  # noqa: E402  (on the path board_harness sets)

PASSWORD = "brass and copper"


def import_websocket():
    """The websocket client module: Debian's python3-websocket, also when
    the tests run on another Python 3 than the system's."""
    try:
        import websocket
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import websocket
    return websocket


# The ports handed out for boards stay bound here for the test's life.  A
# port let go between its pick and the board's listen can be picked again
# by another test running beside this one: its board would then answer
# this test's clients (and reset them when it ends), and this board listen
# on nothing.  Held, no other pick or connection on the machine takes it;
# the board's socket shares the address (both with SO_REUSEADDR) and is
# the only one listening on it.
_held_ports = []


def free_port():
    """A free port on 127.0.0.1, kept from everyone but a board (whose
    sockets reuse addresses) until the test ends."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    _held_ports.append(s)
    return s.getsockname()[1]


def settings_toml(password=PASSWORD, port=None, extra=""):
    text = ""
    if password is not None:
        text += 'BRASSWICK_WEB_API_PASSWORD = "%s"\n' % password
    if port is not None:
        text += "BRASSWICK_WEB_API_PORT = %d\n" % port
    return (text + extra).encode()


class WebBoard:
    """A running board; use as a context manager.  Once `close_after` has
    appeared on the console (None: never), the console is closed, which ends
    the board."""

    close_after = None

    def __init__(self, brasswick, bk_flash, files, password=PASSWORD, port=None, settings=None, args=(), made=None):
        self.brasswick = brasswick
        self.bk_flash = bk_flash
        self.port = port or free_port()
        self.password = password
        self.tmp = tempfile.TemporaryDirectory(prefix="web-")
        self.image = os.path.join(self.tmp.name, "flash.bin")
        files = dict(files)
        files.setdefault("/settings.toml", settings if settings is not None else
                         settings_toml(password, self.port))
        if made is not None:
            # A drive made already with the files every case shares: only
            # these go on a copy of it.
            made_once.copy_with(bk_flash, made, self.image, files)
        else:
            bh.make_image(bk_flash, self.image, files)
        self.args = list(args)

    def __enter__(self):
        cmd = [os.path.abspath(self.brasswick), "-flash=" + self.image, "-uart_stdinout"] + self.args
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=self.tmp.name, env=bh.ENV)
        # Read as they come (a program printing megabytes is read as fast
        # as it prints), so that the board never waits on a full pipe; its
        # standard error is shown when the test fails (a warning, a
        # sanitizer's report).
        self.reader = bh.StreamReader(self.proc.stdout.fileno(), self._closing)
        self.error_reader = bh.StreamReader(self.proc.stderr.fileno())
        return self

    def __exit__(self, *exc):
        if exc[0] is not None:
            state = "running" if self.proc.poll() is None else "ended with %d" % self.proc.returncode
            sys.stderr.write("The board on port %d (%s) wrote on its standard error:\n%s\n" %
                             (self.port, state, self.errors[-4000:].decode("utf-8", "replace")))
        self.stop()
        self.tmp.cleanup()

    @property
    def console(self):
        """All the console has shown so far, read up to this moment."""
        return self.reader.taken()

    @property
    def errors(self):
        return self.error_reader.taken()

    def stop(self):
        bh.kill_board(self.proc)

    def _closing(self, data, chunk):
        """On the reader's thread, under its lock: closes the console once
        close_after has shown."""
        if self.close_after is None:
            return False
        if data.find(self.close_after, max(0, len(data) - len(chunk) - len(self.close_after))) < 0:
            return False
        self.proc.stdout.close()
        return True

    def read_to_the_end(self):
        """After the board's end: takes all it wrote (its exit comes before
        the readers take the pipes' last bytes)."""
        self.reader.settle()
        self.error_reader.settle()

    def transcript(self):
        return bh.TITLE.sub(b"", self.console)

    def wait_console(self, text, after=0):
        """Waits until text appears in the transcript after offset `after`;
        answers the offset just past it.  Bounded by run_bound: a board that
        a loaded machine makes slow is waited for."""
        bound = run_bound.Bound(self.proc.pid, "the board", bh.CPU_SECONDS)
        seen = len(self.reader.data)
        try:
            while True:
                # Before the console is read: all the board wrote before its end.
                ended = self.proc.poll() is not None
                at = self.transcript().find(text, after)
                if at >= 0:
                    return at + len(text)
                if ended:
                    break
                grew, seen = len(self.reader.data) - seen, len(self.reader.data)
                bound.check(grew)
                time.sleep(0.02)
            problem = "the board ended"
        except run_bound.Exceeded as e:
            problem = str(e)
        raise AssertionError("never saw %r (%s); console:\n%r" % (text, problem, self.transcript()[-3000:]))

    def send_console(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def wait(self, condition, what, shown=None, every=0.05):
        """Polls condition() until it holds, as long as the board computes
        or writes (bh.wait_for): fails naming `what`, with shown() or the
        console's last bytes."""
        bh.wait_for(self.proc, condition, "the web board", what, every=every,
                    shown=shown or (lambda: repr(self.transcript()[-2000:])), settle=self.reader.settle)

    def end_status(self):
        """The board's exit status, once the end asked for has come."""
        return bh.end_status(self.proc, "the web board")

    def wait_listening(self):
        def listens():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                return False
        self.wait(listens, "a listener on port %d" % self.port)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def curl(self, path, *options, auth=True, data_file=None):
        """Runs curl; answers (status, headers as a dict of lower-case
        names, body bytes, raw head text)."""
        head = os.path.join(self.tmp.name, "head.txt")
        body = os.path.join(self.tmp.name, "body.bin")
        cmd = ["curl", "-s", "-S", "--max-time", "60", "-D", head, "-o", body]
        if auth:
            cmd += ["-u", ":" + self.password]
        if data_file is not None:
            cmd += ["--data-binary", "@" + data_file]
        cmd += list(options) + [self.url(path)]
        proc = subprocess.run(cmd, capture_output=True)
        if proc.returncode != 0:
            raise AssertionError("%s failed (%d): %s" % (cmd, proc.returncode, proc.stderr.decode()))
        with open(head, "rb") as f:
            raw = f.read().decode("latin-1")
        with open(body, "rb") as f:
            data = f.read()
        # The last head is the final reply's (after a 100 Continue).
        last = raw.strip("\r\n").split("\r\n\r\n")[-1]
        lines = last.split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return status, headers, data, raw

    def raw_request(self, data, read_timeout=10):
        """Sends bytes on a fresh connection; answers everything the board
        sent until it closed the connection."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=read_timeout) as s:
            s.sendall(data)
            reply = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return reply
                reply += chunk

    def drive_get(self, path):
        return bh.drive_get(self.bk_flash, self.image, path)


def vnc_board(args, files):
    """A WebBoard whose display stream also listens on a plain TCP port;
    answers (board, that port)."""
    port, vnc_port = free_port(), free_port()
    settings = settings_toml(PASSWORD, port, "BRASSWICK_WEB_VNC_PORT = %d\n" % vnc_port)
    return WebBoard(args.brasswick, args.bk_flash, files, port=port, settings=settings), vnc_port


def fsck_clean(image):
    proc = subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)
    if proc.returncode != 0:
        raise AssertionError("fsck.fat -n found errors:\n" + proc.stdout + proc.stderr)


def check(cond, message):
    if not cond:
        raise AssertionError(message)
