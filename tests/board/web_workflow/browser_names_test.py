#!/usr/bin/env python3
"""The file browser pages in a headless Chromium open every name a FAT
volume holds as itself: a folder "100%" lists its files, and Edit of a file
whose name holds "%", a literal "%41" or "%00", "#", spaces or letters beyond
ASCII opens that file's text, and Save writes that file and no other.

Usage: browser_names_test.py --brasswick EXE --bk-flash EXE
"""
import json
import os
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402
import web_board as wb  # noqa: E402

FOLDER = "100%"
NAMES = ["50% done.txt", "x%41.py", "a%00b.txt", "#1 and 2.txt", "sp\u00e4\u00dfe \u00fc.txt"]
INNER = "in #2 50%.txt"


def text_of(name):
    return "the text of %s\n" % name


def listed(name):
    """The page's expression: the listing shows a link named `name`."""
    return "[...document.querySelectorAll('#files a')].some(a => a.textContent == %s)" % json.dumps(name)


def root_names(board):
    status, _, body, raw = board.curl("/fs/", "-H", "Accept: application/json")
    wb.check(status == 200, raw)
    return sorted(f["name"] for f in json.loads(body)["files"])


def main():
    args = wb.bh.script_args()
    if bt.BROWSER is None:
        print("no headless Chromium (tools/install-deps.sh installs it)")
        return 1
    files = {"/code.py": b"print('ready')\n", "/%s/%s" % (FOLDER, INNER): text_of(INNER).encode()}
    files.update({"/" + name: text_of(name).encode() for name in NAMES})
    with wb.WebBoard(args.brasswick, args.bk_flash, files) as board, tempfile.TemporaryDirectory() as tmp:
        board.wait_console(b"ready")
        board.wait_listening()
        before = root_names(board)
        browser = bt.Browser(tmp)
        try:
            browser.open_files(board)
            # The folder's own link lists it.
            browser.evaluate("[...document.querySelectorAll('#files a')].find(a => a.textContent == %s).click()" %
                             json.dumps(FOLDER + "/"))
            browser.wait_for("document.getElementById('path').textContent == %s" % json.dumps("/%s/" % FOLDER),
                             "the folder %s" % FOLDER)
            browser.wait_for(listed(INNER), "%r in its folder" % INNER)
            # Edit and Save of each file, through the rows' own buttons.
            for folder, name in [("/%s/" % FOLDER, INNER)] + [("/", n) for n in NAMES]:
                # A new document each time: a move within the one shown (the
                # same folder written with other escapes) would list it again
                # after the wait below, clearing the rows meanwhile.
                browser.navigate("about:blank")
                browser.navigate(board.url("/fs/#" + folder))
                browser.wait_for("document.getElementById('path').textContent == %s" % json.dumps(folder) +
                                 " && " + listed(name), "%r listed" % name)
                browser.click_away("[...document.querySelectorAll('#files tr')].find(r => r.cells[0].textContent == "
                                   "%s)?.querySelector('button')" % json.dumps(name), "Edit of %r" % name)
                browser.wait_for("location.pathname == '/edit/' && document.getElementById('text') && "
                                 "document.getElementById('text').value == %s" % json.dumps(text_of(name)),
                                 "the text of %r in the editor" % name)
                wb.check(browser.evaluate("document.getElementById('path').textContent") == folder + name,
                         "the editor names another file")
                browser.evaluate("document.getElementById('text').value = %s; "
                                 "document.getElementById('save').click()" % json.dumps("saved " + name))
                browser.wait_for("document.getElementById('status').textContent == 'saved'", "the save of %r" % name)
                path = "/fs" + "/".join(urllib.parse.quote(part, safe="") for part in (folder + name).split("/"))
                wb.check(board.curl(path, "-g")[2] == ("saved " + name).encode(), "Save of %r" % name)
            wb.check(root_names(board) == before, "the pages made or lost files: %r" % root_names(board))
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
