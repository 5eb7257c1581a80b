#!/usr/bin/env python3
"""The built-in pages in a headless Chromium, driven through its DevTools
protocol: the file browser lists the drive, a file uploaded through the page
reaches the drive and one the board refuses shows the reason its reply
gives, opened at an address with the password in it the file browser says
why it lists nothing, and the serial page shows the REPL's answer to a line
typed into it, and keys typed on the display page reach the REPL.
Screenshots of the pages are taken and checked to be PNG
images of the window's size; the checks read the pages' DOM.

Usage: browser_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

websocket = wb.import_websocket()

BROWSER = shutil.which("chromium-headless-shell") or shutil.which("chromium")
# Uploads the board refuses: (name, size, what the file browser says).
REFUSED_UPLOADS = (
    ("what?.txt", 10, "400 Bad Request: The volume cannot hold that name (a character of \" * : < > ? \\ |, a "
     "control character, a final dot or space, or too long)."),
    ("huge.bin", 3 << 20, "413 Payload Too Large: The volume has not enough free space for the file."),
)


class Browser:
    """One headless browser with one page, spoken to over DevTools."""

    def __init__(self, tmp):
        profile = os.path.join(tmp, "profile")
        # It picks its own DevTools port and names it in its profile's
        # DevToolsActivePort: a port picked here and let go could be taken
        # meanwhile by a test beside this one.  Nothing but the board is
        # reached: no first-run work, updates, sync or background requests.
        self.proc = subprocess.Popen([BROWSER, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                      "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync", "--window-size=1000,800",
                                      "--remote-debugging-port=0", "--user-data-dir=" + profile, "about:blank"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.ws = None
        deadline = time.monotonic() + 30
        while True:
            try:
                with open(os.path.join(profile, "DevToolsActivePort")) as f:
                    port = int(f.readline())
                targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % port, timeout=2))
                page = [t for t in targets if t["type"] == "page"][0]
                break
            except (OSError, IndexError, ValueError):
                if time.monotonic() > deadline:
                    self.close()
                    raise AssertionError("the browser did not start")
                time.sleep(0.1)
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30, suppress_origin=True)
        self.next_id = 0
        # The page's events (once Page.enable) that arrived since the last
        # navigation began, for the navigations to wait on.
        self.events = []

    def receive(self):
        message = json.loads(self.ws.recv())
        if message.get("method", "").startswith("Page."):
            self.events.append(message)
        return message

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = self.receive()
            if message.get("id") == self.next_id:
                wb.check("error" not in message, "%s: %r" % (method, message))
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout=20):
        deadline = time.monotonic() + timeout
        while not self.evaluate(expression):
            wb.check(time.monotonic() < deadline, "the page never showed " + what)
            time.sleep(0.1)

    # Chromium answers a command still pending when the page's document is
    # replaced with "Inspected target navigated or closed", and it answers
    # Page.navigate once the response has arrived, before the new document
    # takes the old one's place.  So a navigation is followed by waiting for
    # its document to arrive (Page.frameNavigated), and no command is sent to
    # the page meanwhile.
    def wait_navigated(self, loader, what, timeout=30):
        """Waits until the main frame has committed a new document (that of
        navigation `loader`, or any for None)."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                frame = event["params"].get("frame", {})
                if (event["method"] == "Page.frameNavigated" and "parentId" not in frame and
                        loader in (None, frame["loaderId"])):
                    return frame
            remaining = deadline - time.monotonic()
            wb.check(remaining > 0, "the page never opened " + what)
            self.ws.settimeout(remaining)
            try:
                self.receive()
            except websocket.WebSocketTimeoutException:
                pass
            finally:
                self.ws.settimeout(30)

    def navigate(self, url):
        """Opens `url` and returns once its document is the page's (at
        once for a move within the document, which replaces nothing)."""
        self.events = []
        result = self.call("Page.navigate", url=url)
        wb.check("errorText" not in result, "%s: %r" % (url, result))
        if "loaderId" in result:
            self.wait_navigated(result["loaderId"], url)

    def click_away(self, element, what):
        """Clicks `element` (an expression), a link or button that opens
        another document, and returns once that document is the page's.
        The click runs in a task of its own after the evaluation has been
        answered, so the navigation finds no command pending."""
        self.events = []
        found = self.evaluate("(() => { const target = %s; if (!target) return false; "
                              "setTimeout(() => target.click()); return true; })()" % element)
        wb.check(found, "the page has no " + what)
        self.wait_navigated(None, what)

    def open_files(self, board):
        """Sends the password with every request and opens the file
        browser at the drive's root."""
        credential = base64.b64encode((":" + wb.PASSWORD).encode()).decode()
        self.call("Network.enable")
        self.call("Network.setExtraHTTPHeaders", headers={"Authorization": "Basic " + credential})
        self.call("Page.enable")
        self.navigate(board.url("/fs/"))
        self.wait_for("document.getElementById('files') && "
                      "document.getElementById('files').innerText.includes('code.py')", "the listing")

    def screenshot(self, path):
        data = base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])
        with open(path, "wb") as f:
            f.write(data)
        wb.check(data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG screenshot")
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        wb.check((width, height) == (1000, 800), "screenshot of %dx%d" % (width, height))

    def close(self):
        """Ends the browser with all its helper processes (its own session)."""
        if self.ws is not None:
            self.ws.close()
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


def main():
    args = wb.bh.script_args()
    if BROWSER is None:
        print("no headless Chromium (tools/install-deps.sh installs it)")
        return 1
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": b"print('ready')\n"}) as board, \
            tempfile.TemporaryDirectory() as tmp:
        board.wait_console(b"ready")
        board.wait_listening()
        browser = Browser(tmp)
        try:
            browser.open_files(board)
            listing = browser.evaluate("document.getElementById('files').innerText")
            wb.check("settings.toml" in listing and "lib/" in listing, listing)
            # Upload through the page's own form.
            browser.evaluate("""(() => {
                const data = new DataTransfer();
                data.items.add(new File(["print('from the browser')\\n"], "browser.py"));
                document.getElementById('upload').files = data.files;
                document.getElementById('send').click();
            })()""")
            browser.wait_for("document.getElementById('files').innerText.includes('browser.py')", "the upload")
            browser.screenshot(os.path.join(tmp, "files.png"))
            wb.check(board.curl("/fs/browser.py")[2] == b"print('from the browser')\n", "uploaded content")
            # A refused upload shows the reason the board's reply gives.
            for name, size, said in REFUSED_UPLOADS:
                browser.evaluate("""(() => {
                    const data = new DataTransfer();
                    data.items.add(new File([new Uint8Array(%d)], %s));
                    document.getElementById('upload').files = data.files;
                    document.getElementById('send').click();
                })()""" % (size, json.dumps(name)))
                browser.wait_for("document.getElementById('status').textContent.startsWith(%s)" %
                                 json.dumps("Upload of %s failed" % name), "the refusal of " + name)
                shown = browser.evaluate("document.getElementById('status').textContent")
                wb.check(shown == "Upload of %s failed: %s" % (name, said), shown)
            # Opened at an address with the password in it, the browser sends
            # none of the page's requests: the page says why and where to go.
            plain = board.url("/fs/")
            browser.navigate(plain.replace("://", "://:%s@" % urllib.parse.quote(wb.PASSWORD)))
            browser.wait_for("!!document.getElementById('credentials')", "why the listing is empty")
            note = browser.evaluate("document.getElementById('credentials').innerText")
            wb.check("password" in note and plain in note, note)
            # The serial console page.
            browser.navigate(board.url("/bk/serial/"))
            browser.wait_for("document.getElementById('state') && "
                             "document.getElementById('state').textContent == 'connected'", "the connection")
            browser.evaluate("""(() => {
                const line = document.getElementById('line');
                line.value = '';
                socket.send('\\r');
            })()""")
            browser.wait_for("document.getElementById('output').textContent.includes('>>> ')", "the prompt")
            browser.evaluate("""(() => {
                const line = document.getElementById('line');
                line.value = 'print(6*7)';
                line.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));
            })()""")
            browser.wait_for("document.getElementById('output').textContent.includes('42\\n>>> ')", "the answer")
            wb.check(not browser.evaluate("document.getElementById('output').textContent.includes('\\x1b')"),
                     "the serial page hides the console's escape sequences")
            browser.screenshot(os.path.join(tmp, "serial.png"))
            # The display page: keys typed on its picture reach the REPL.
            after = len(board.transcript())
            browser.navigate(board.url("/bk/display/"))
            browser.wait_for("document.getElementById('state') && "
                             "document.getElementById('state').textContent == 'connected'", "the display stream")
            browser.evaluate("""(() => {
                const canvas = document.getElementById('screen');
                for (const key of [...'print(7*8)', 'Enter']) {
                    canvas.dispatchEvent(new KeyboardEvent('keydown', {key: key}));
                    canvas.dispatchEvent(new KeyboardEvent('keyup', {key: key}));
                }
            })()""")
            board.wait_console(b"56", after=after)
            wb.check(browser.evaluate("document.getElementById('state').textContent") == "connected",
                     "the display page stays connected")
            browser.screenshot(os.path.join(tmp, "display.png"))
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
