#!/usr/bin/env python3
"""The pages in a headless Chromium never write over what they failed to
read.  The browser's requests to /fs/ are held, refused or answered with an
error status through DevTools: the editor says "load failed: ..." for any
failed load but 404, and its Save stays disabled (a click sends no PUT, the
file on the drive stays as it was) until a load has answered; only 404 opens
a new file.  One save runs at a time; a file's bytes are saved back as they
were read when its text is unchanged, and a file that is not UTF-8 text is
not shown; another file named after "#" opens as itself, once a Save under
way has ended.  The file browser shows no rows of another
folder once a listing has failed, nor an earlier listing that answers after
a later one, so its Rename and Delete act on nothing it does not show.

Usage: browser_load_failures_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import json
import os
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402
import web_board as wb  # noqa: E402

ORIGINAL = b"print('ready')\n# kept\n"
# Files whose bytes the editor shows and saves as they are, or refuses to
# show (None) because text would not hold them.
BYTES = [
    ("/bom.py", b"\xef\xbb\xbfprint('marked')\n", "print('marked')\n"),
    ("/crlf.py", b"a = 1\r\nb = 2\r\n", "a = 1\nb = 2\n"),
    ("/empty.py", b"", ""),
    ("/marked.py", b"\xef\xbb\xbfs = '\xf0\x9f\x98\x80'\r\nb = 2", "s = '\U0001F600'\nb = 2"),
    ("/mixed.py", b"a = 1\r\nb = 2\nc = 3\r\n", "a = 1\nb = 2\nc = 3\n"),
    ("/cr.py", b"a = 1\rb = 2\r\n", "a = 1\nb = 2\n"),
    ("/latin.txt", b"caf\xe9\n", None),
    ("/split.txt", b"\xe2\x82 \xac\n", None),
]
OTHER = b"print('the other file')\n"

# Ways a GET fails: the network's error (Fetch.failRequest's reason) or an
# answer with an error status; and what the page then says.
FAILURES = [
    ({"errorReason": "ConnectionRefused"}, "network error"),
    ({"errorReason": "ConnectionReset"}, "network error"),
    ({"responseCode": 503}, "503"),
    ({"responseCode": 500}, "500"),
]


class InterceptingBrowser(bt.Browser):
    """A browser whose requests to /fs/ pause for the test: `failing` (a path)
    fails each GET of that path as `failure` says (a network error, or a
    status with `failure`'s "body"), `holding` (a method and a path) keeps
    those requests waiting in `held`; everything else goes on to the board.
    `sent` lists (method, path) of every request to /fs/ the page made."""

    def __init__(self, tmp):
        super().__init__(tmp)
        self.failing = self.holding = self.failure = None
        self.held = []
        self.sent = []
        # The answers to these commands are not waited for; their ids lie
        # far from those of the commands that are.
        self.own_id = 1 << 30

    def intercept(self):
        self.call("Fetch.enable", patterns=[{"urlPattern": "*/fs/*", "requestStage": "Request"}])

    def command(self, method, **params):
        self.own_id += 1
        self.ws.send(json.dumps({"id": self.own_id, "method": method, "params": params}))

    def receive(self):
        message = super().receive()
        if message.get("method") == "Fetch.requestPaused":
            params = message["params"]
            method = params["request"]["method"]
            path = urllib.parse.unquote(urllib.parse.urlsplit(params["request"]["url"]).path)
            self.sent.append((method, path))
            if (method, path) == self.holding:
                self.held.append(params["requestId"])
            elif method == "GET" and path == self.failing and "errorReason" in self.failure:
                self.command("Fetch.failRequest", requestId=params["requestId"], **self.failure)
            elif method == "GET" and path == self.failing:
                answer = dict(self.failure)
                self.fulfill(params["requestId"], answer.pop("body", b"failed\n"), **answer)
            else:
                self.command("Fetch.continueRequest", requestId=params["requestId"])
        return message

    def fulfill(self, request, body, responseCode, type="text/plain"):
        self.command("Fetch.fulfillRequest", requestId=request, responseCode=responseCode,
                     responseHeaders=[{"name": "Content-Type", "value": type},
                                      {"name": "Content-Length", "value": str(len(body))}],
                     body=base64.b64encode(body).decode())

    def settle(self, seconds=1.0):
        """Lets the page run (and its requests arrive) for a while."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.evaluate("1")
            time.sleep(0.05)

    def open_editor(self, board, path):
        """Opens a new editor document (a move from the same address to
        itself would keep the old one)."""
        self.navigate("about:blank")
        self.navigate(board.url("/edit/#" + path))

    def editor_state(self):
        return self.evaluate("({status: document.getElementById('status').textContent, "
                             "disabled: document.getElementById('save').disabled})")

    def try_save(self, text, puts=1):
        """Types `text` into the editor (None: leaves it as it is), clicks
        Save and answers the PUTs the click sent: waits for the `puts` the
        caller expects (a loaded host may take seconds to send them), then
        lets the page run on for any more."""
        before = len(self.sent)
        typed = "" if text is None else "document.getElementById('text').value = %s; " % json.dumps(text)
        self.evaluate(typed + "document.getElementById('save').click()")

        def sent_puts():
            return [request for request in self.sent[before:] if request[0] == "PUT"]
        deadline = time.monotonic() + 30
        while len(sent_puts()) < puts and time.monotonic() < deadline:
            self.evaluate("1")
            time.sleep(0.05)
        self.settle()
        return sent_puts()


def check_editor(browser, board):
    """The editor after failed and held loads, then after good ones."""
    for failure, said in FAILURES:
        browser.failing, browser.failure = "/fs/code.py", failure
        browser.open_editor(board, "/code.py")
        browser.wait_for("document.getElementById('status').textContent.startsWith('load failed: ')",
                         "the failed load (%r)" % failure)
        state = browser.editor_state()
        wb.check(said in state["status"] and state["disabled"], "after a failed load (%r): %r" % (failure, state))
        wb.check(browser.try_save("", puts=0) == [], "Save after a failed load (%r) sent a PUT" % failure)
        wb.check(board.curl("/fs/code.py")[2] == ORIGINAL, "the file changed after a failed load (%r)" % failure)
    browser.failing = None
    # While the load has not answered, Save is off too; once it has, the
    # file's own text is shown and saved.
    browser.holding = ("GET", "/fs/code.py")
    browser.open_editor(board, "/code.py")
    deadline = time.monotonic() + 20
    while not browser.held:
        wb.check(time.monotonic() < deadline, "the editor sent no GET")
        browser.settle(0.1)
    state = browser.editor_state()
    wb.check(state["disabled"], "Save is on before the load answered: %r" % state)
    wb.check(browser.try_save("", puts=0) == [], "Save before the load answered sent a PUT")
    browser.holding = None
    browser.command("Fetch.continueRequest", requestId=browser.held.pop())
    browser.wait_for("document.getElementById('text').value == %s" % json.dumps(ORIGINAL.decode()),
                     "the file's text")
    wb.check(not browser.editor_state()["disabled"], "Save stays off after a load")
    wb.check(browser.try_save("print('edited')\n") == [("PUT", "/fs/code.py")], "Save after a load")
    browser.wait_for("document.getElementById('status').textContent == 'saved'", "the save")
    wb.check(board.curl("/fs/code.py")[2] == b"print('edited')\n", "the save did not reach the drive")
    # Only 404 makes a new file.
    browser.open_editor(board, "/new.py")
    browser.wait_for("document.getElementById('status').textContent == 'new file'", "a new file")
    wb.check(browser.try_save("print('new')\n") == [("PUT", "/fs/new.py")], "Save of a new file")
    browser.wait_for("document.getElementById('status').textContent == 'saved'", "the save of the new file")
    wb.check(board.curl("/fs/new.py")[2] == b"print('new')\n", "the new file")


def wait_saved(browser):
    browser.wait_for("document.getElementById('status').textContent == 'saved' && "
                     "!document.getElementById('save').disabled", "the save")


def check_saves(browser, board):
    """Saves one after another; files kept byte for byte or not shown; a new
    address opens its own file."""
    # A second Save while the first PUT is under way sends nothing: two PUTs
    # may reach the board in either order, leaving the older text.
    browser.open_editor(board, "/code.py")
    browser.wait_for("!document.getElementById('save').disabled", "the load")
    browser.holding = ("PUT", "/fs/code.py")
    wb.check(browser.try_save("first\n") == [("PUT", "/fs/code.py")], "the first Save")
    wb.check(browser.try_save("second\n", puts=0) == [], "a second Save sent a PUT while the first was under way")
    browser.holding = None
    for request in browser.held:
        browser.command("Fetch.continueRequest", requestId=request)
    browser.held = []
    wait_saved(browser)
    wb.check(board.curl("/fs/code.py")[2] == b"first\n", "the first save")
    wb.check(browser.try_save("second\n") == [("PUT", "/fs/code.py")], "Save once the first is done")
    wait_saved(browser)
    wb.check(board.curl("/fs/code.py")[2] == b"second\n", "the second save")
    for path, data, shown in BYTES:
        browser.open_editor(board, path)
        if shown is None:
            browser.wait_for("document.getElementById('status').textContent == 'load failed: not UTF-8 text'",
                             "why %s is not shown" % path)
            wb.check(browser.try_save("", puts=0) == [], "Save of %s that is not text sent a PUT" % path)
        else:
            browser.wait_for("!document.getElementById('save').disabled", "the load of %s" % path)
            text = browser.evaluate("document.getElementById('text').value")
            wb.check(text.lstrip("\ufeff") == shown, "%s shown as %r" % (path, text))
            wb.check(browser.try_save(text) == [("PUT", "/fs" + path)], "Save of %s" % path)
            wait_saved(browser)
        wb.check(board.curl("/fs" + path)[2] == data, "%s changed: %r" % (path, board.curl("/fs" + path)[2]))
    # Lines added to a file whose lines end in "\r\n" end so too, also those
    # pasted with "\r\n" or "\r".
    browser.open_editor(board, "/crlf.py")
    browser.wait_for("!document.getElementById('save').disabled", "the load of /crlf.py")
    browser.evaluate("text.focus(); text.setSelectionRange(text.value.length, text.value.length)")
    browser.call("Input.insertText", text="c = 3\r\nd = 4\re = 5\n")
    wb.check(browser.try_save(None) == [("PUT", "/fs/crlf.py")], "Save of /crlf.py")
    wait_saved(browser)
    wb.check(board.curl("/fs/crlf.py")[2] == b"a = 1\r\nb = 2\r\nc = 3\r\nd = 4\r\ne = 5\r\n",
             "lines added to /crlf.py: %r" % board.curl("/fs/crlf.py")[2])
    # A Save under way when another name is typed after "#" finishes
    # before that file opens: leaving the page would cancel its PUT unseen.
    # A Save that then fails says so, under the name of the file it was for.
    for answer, kept in [(None, b"print('whole')\n" * 500), (507, b"print('whole')\n" * 500)]:
        browser.open_editor(board, "/code.py")
        browser.wait_for("!document.getElementById('save').disabled", "the load")
        browser.holding = ("PUT", "/fs/code.py")
        wb.check(browser.try_save("print('whole')\n" * 500 if answer is None else "lost\n") ==
                 [("PUT", "/fs/code.py")], "the Save before the move")
        browser.events = []
        browser.evaluate("setTimeout(() => { location.hash = '#/other.py'; })")
        browser.settle()
        shown = browser.editor_state()
        wb.check(shown["status"] == "saving" and shown["disabled"], "the page left its Save: %r" % shown)
        browser.holding = None
        request = browser.held.pop()
        if answer is None:
            browser.command("Fetch.continueRequest", requestId=request)
            browser.wait_navigated(None, "the editor of /other.py after the Save")
            browser.wait_for("document.getElementById('text').value == %s" % json.dumps(OTHER.decode()),
                             "the other file")
        else:
            browser.fulfill(request, b"", answer)
            browser.wait_for("document.getElementById('status').textContent == 'save failed: 507 Insufficient "
                             "Storage' && !document.getElementById('save').disabled", "the failed Save")
            wb.check(browser.evaluate("location.hash") == "#/code.py", "the failed Save's file not named")
        wb.check(board.curl("/fs/code.py")[2] == kept, "/code.py after a Save and a move: %r" %
                 board.curl("/fs/code.py")[2][:40])
        wb.check(board.curl("/fs/other.py")[2] == OTHER, "a Save wrote the file named after it began")
    # Another file's name typed after "#" opens that file, and Save writes
    # the text shown to the file named.
    browser.open_editor(board, "/code.py")
    browser.wait_for("!document.getElementById('save').disabled", "the load")
    browser.events = []
    browser.evaluate("setTimeout(() => { location.hash = '#/other.py'; })")
    browser.wait_navigated(None, "the editor of /other.py")
    browser.wait_for("document.getElementById('text').value == %s" % json.dumps(OTHER.decode()), "the other file")
    wb.check(browser.evaluate("document.getElementById('path').textContent") == "/other.py", "the editor's name")
    wb.check(browser.try_save("print('changed')\n") == [("PUT", "/fs/other.py")], "Save of the other file")
    wait_saved(browser)
    wb.check(board.curl("/fs/code.py")[2] == b"print('whole')\n" * 500, "Save wrote the file no longer named")


def check_file_browser(browser):
    """A failed listing of a folder leaves no rows of the one shown before."""
    for failure, said in FAILURES[0::2]:
        browser.failing, browser.failure = "/fs/lib/", failure
        browser.evaluate("document.getElementById('status').textContent = ''; location.hash = '#/lib/'")
        browser.wait_for("document.getElementById('status').textContent.startsWith('Listing failed: ')",
                         "the failed listing (%r)" % failure)
        shown = browser.evaluate("({status: document.getElementById('status').textContent, "
                                 "rows: document.getElementById('files').rows.length, "
                                 "path: document.getElementById('path').textContent})")
        wb.check(said in shown["status"] and shown["rows"] == 0 and shown["path"] == "/lib/",
                 "after a failed listing (%r): %r" % (failure, shown))
        browser.failing = None
        browser.evaluate("location.hash = '#/'")
        browser.wait_for("document.getElementById('files').innerText.includes('code.py')", "the root again")
    # Of two listings of one folder, the later one is shown even when the
    # earlier one (the folder before a change) answers last.
    browser.holding = ("GET", "/fs/")
    browser.evaluate("list(); list(); true")
    while len(browser.held) < 2:
        browser.settle(0.1)
    browser.holding = None
    earlier, later = browser.held
    browser.held = []
    browser.command("Fetch.continueRequest", requestId=later)
    browser.wait_for("document.getElementById('files').innerText.includes('code.py')", "the later listing")
    stale = {"free": 1, "total": 2, "block_size": 512, "writable": True,
             "files": [{"name": "gone.py", "directory": False, "file_size": 1, "modified_ns": 0}]}
    browser.fulfill(earlier, json.dumps(stale).encode(), 200, "application/json")
    browser.settle()
    shown = browser.evaluate("document.getElementById('files').innerText")
    wb.check("code.py" in shown and "gone.py" not in shown, "the earlier listing was shown last: %r" % shown)


def main():
    args = wb.bh.script_args()
    if bt.BROWSER is None:
        print("no headless Chromium (tools/install-deps.sh installs it)")
        return 1
    with wb.WebBoard(args.brasswick, args.bk_flash, dict({"/code.py": ORIGINAL, "/other.py": OTHER},
                                                       **{path: data for path, data, _ in BYTES})) as board, \
            tempfile.TemporaryDirectory() as tmp:
        board.wait_console(b"ready")
        board.wait_listening()
        browser = InterceptingBrowser(tmp)
        try:
            browser.open_files(board)
            browser.intercept()
            check_file_browser(browser)
            check_editor(browser, board)
            check_saves(browser, board)
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
