#!/usr/bin/env python3
"""The web service against hostile and unusual requests: paths too long for
the service are refused with 414 and act on nothing; a PUT without one plain
length (chunked, signed, hexadecimal, wrapping, doubled, missing) is refused
with the file unchanged; the longest FAT names (765 bytes of UTF-8) go
through PUT, listing, GET, MOVE and DELETE with valid JSON; a Host naming
another site (DNS rebinding) or an empty one is refused with 403, and none
or two with 400; a bare CR or LF in the
head is refused with 400 and never repeated; every reply says
"Connection: close", so Python's http.client reusing one connection works.

Usage: hardening_test.py --brasswick EXE --bk-flash EXE
"""
import base64
import http.client
import json
import os
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

CREDENTIAL = "Basic " + base64.b64encode((":" + wb.PASSWORD).encode()).decode()
LONG_DIR = "d" * 251
ORIGINAL = b"original contents\n"


def status_of(reply):
    wb.check(reply.startswith(b"HTTP/1.1 "), "not an HTTP reply: %r" % reply[:200])
    return int(reply[9:12])


def request(board, method, path, headers="", body=b""):
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: %s\r\n%s\r\n" % (method, path, CREDENTIAL, headers)
    return board.raw_request(head.encode() + body)


def listing(board, path):
    status, headers, body, raw = board.curl("/fs" + path, "-H", "Accept: application/json")
    wb.check(status == 200, raw)
    return {f["name"]: f for f in json.loads(body.decode("utf-8"))["files"]}


def drive_file(board, path):
    status, headers, body, raw = board.curl("/fs" + path)
    return body if status == 200 else None


def check_long_paths(board):
    # A path that fits names exactly what it says: only a.txt goes.
    wb.check(request(board, "PUT", "/fs/%s/" % LONG_DIR).startswith(b"HTTP/1.1 201"), "making the long directory")
    for name in ("a.txt", "b.txt"):
        wb.check(request(board, "PUT", "/fs/%s/%s" % (LONG_DIR, name), "Content-Length: 2\r\n", b"hi")
                 .startswith(b"HTTP/1.1 201"), "setting up the long directory")
    reply = request(board, "DELETE", "/fs/%s/a.txt" % LONG_DIR)
    wb.check(status_of(reply) == 204, reply)
    wb.check(set(listing(board, "/%s/" % LONG_DIR)) == {"b.txt"}, "DELETE of a file deleted its directory")
    # Uploads work in a folder whose path is as long as a request's allows
    # (the file aside lives beside the target), and list and read back.
    deep = ""
    while len(deep) + 1 + 250 + 10 < 3072 - len("/fs/"):
        deep += "/" + chr(ord("e") + len(deep) // 251) * 250
        wb.check(request(board, "PUT", "/fs%s/" % deep).startswith(b"HTTP/1.1 201"), "making %d bytes" % len(deep))
        reply = request(board, "PUT", "/fs%s/f.txt" % deep, "Content-Length: 4\r\n", b"deep")
        wb.check(status_of(reply) == 201, "a PUT %d bytes deep: %r" % (len(deep), reply))
        wb.check(drive_file(board, deep + "/f.txt") == b"deep", "read back %d bytes deep" % len(deep))
    wb.check(set(listing(board, deep + "/")) == {"f.txt"}, "the deepest folder holds only its file")
    # A path longer than the service keeps is refused whole; cut, the
    # DELETE would name the directory and the PUT a file in the root.
    padding = "/" * (3072 - len("/fs/") - len(LONG_DIR))
    reply = request(board, "DELETE", "/fs/" + padding + LONG_DIR + "/b.txt")
    wb.check(status_of(reply) == 414 and reply.startswith(b"HTTP/1.1 414 URI Too Long\r\n"), reply)
    padding = "/" * (3072 - len("/fs/") - len("short.txt"))
    reply = request(board, "PUT", "/fs/" + padding + "short.txt" + "x" * 40, "Content-Length: 2\r\n", b"hi")
    wb.check(status_of(reply) == 414, reply)
    reply = request(board, "GET", "/" + "p" * 4000)
    wb.check(status_of(reply) == 414, reply)
    root = listing(board, "/")
    wb.check(LONG_DIR in root and "short.txt" not in root, "a refused path acted: %s" % sorted(root))
    wb.check(set(listing(board, "/%s/" % LONG_DIR)) == {"b.txt"}, "a refused DELETE deleted")


def check_put_lengths(board):
    wb.check(request(board, "PUT", "/fs/keep.txt", "Content-Length: %d\r\n" % len(ORIGINAL), ORIGINAL)
             .startswith(b"HTTP/1.1 201"), "setting up keep.txt")
    cases = [
        ("Content-Length: -5\r\n", b"abcde", 400),
        ("Content-Length: +5\r\n", b"abcde", 400),
        ("Content-Length: 0x10\r\n", b"0123456789abcdef", 400),
        ("Content-Length: 4294967297\r\n", b"x", 400),
        ("Content-Length: 5\r\nContent-Length: 1\r\n", b"abcde", 400),
        ("Transfer-Encoding: chunked\r\n", b"5\r\nabcde\r\n0\r\n\r\n", 411),
        ("", b"", 411),
    ]
    for headers, body, status in cases:
        reply = request(board, "PUT", "/fs/keep.txt", headers, body)
        wb.check(status_of(reply) == status, "%r answered %r" % (headers, reply[:80]))
        wb.check(b"Connection: close\r\n" in reply, reply)
        wb.check(drive_file(board, "/keep.txt") == ORIGINAL, "%r changed keep.txt" % headers)
    # What curl sends from a pipe: a chunked upload.
    proc = subprocess.run(["curl", "-s", "-S", "--max-time", "30", "-u", ":" + wb.PASSWORD, "-o", os.devnull,
                           "-w", "%{http_code}", "-T", "-", board.url("/fs/keep.txt")],
                          input=b"from a pipe\n", capture_output=True)
    wb.check(proc.stdout == b"411", "curl -T - got %r %r" % (proc.stdout, proc.stderr))
    wb.check(drive_file(board, "/keep.txt") == ORIGINAL, "a chunked PUT changed keep.txt")


def check_long_names(board):
    names = ["\u00e9" * 130, "\u20ac" * 255, "\u00e9" * 120 + "\U0001f40d" * 3]
    for i, name in enumerate(names):
        data = ("file %d\n" % i).encode()
        status, headers, body, raw = board.curl("/fs/" + urllib.parse.quote(name), "-X", "PUT",
                                                "--data-binary", data.decode())
        wb.check(status == 201, "PUT of a %d-byte name: %s" % (len(name.encode()), raw))
    root = listing(board, "/")
    for i, name in enumerate(names):
        wb.check(name in root and root[name]["file_size"] == len("file %d\n" % i),
                 "the %d-byte name is not whole in the listing" % len(name.encode()))
        wb.check(drive_file(board, "/" + urllib.parse.quote(name)) == ("file %d\n" % i).encode(), "GET " + name)
    moved = "\u00fc" * 250
    status, headers, body, raw = board.curl("/fs/" + urllib.parse.quote(names[1]), "-X", "MOVE", "-H",
                                            "X-Destination: /fs/" + urllib.parse.quote(moved))
    wb.check(status == 201, raw)
    root = listing(board, "/")
    wb.check(moved in root and names[1] not in root, "MOVE between long names")
    for name in (names[0], names[2], moved):
        status, headers, body, raw = board.curl("/fs/" + urllib.parse.quote(name), "-X", "DELETE")
        wb.check(status == 204, raw)
    root = listing(board, "/")
    wb.check(not set(root) & set(names + [moved]), "DELETE of long names: %s" % sorted(root))


def check_hosts(board):
    port = board.port
    cases = [
        ("/bk/version.json", "rebind.attacker.example", None, 403),
        ("/bk/version.json", "rebind.attacker.example:%d" % port, "http://rebind.attacker.example:%d" % port, 403),
        ("/fs/", "rebind.attacker.example", None, 403),
        ("/bk/version.json", "localhost:%d" % port, None, 200),
        ("/bk/version.json", "127.0.0.1:%d" % port, None, 200),
        ("/bk/version.json", "brasswick.local", None, 404),
    ]
    for path, host, origin, status in cases:
        options = ["-H", "Host: " + host, "-H", "Accept: application/json"]
        if origin:
            options += ["-H", "Origin: " + origin]
        got, headers, body, raw = board.curl(path, *options)
        wb.check(got == status, "Host %s got %d:\n%s" % (host, got, raw))
        if status == 403:
            wb.check(b"UID" not in body and b"files" not in body, "a refused Host got data")
    # Without exactly one Host no board is named for certain: none or two is
    # a bad request, an empty one names no board.
    for hosts, status in (("", 400), ("Host: \r\n", 403), ("Host:\r\n", 403),
                          ("Host: rebind.attacker.example\r\nHost: 127.0.0.1\r\n", 400),
                          ("Host: 127.0.0.1\r\nHost: rebind.attacker.example\r\n", 400)):
        for path in ("/bk/version.json", "/fs/"):
            reply = board.raw_request(("GET %s HTTP/1.1\r\n%sAuthorization: %s\r\nAccept: application/json\r\n\r\n"
                                       % (path, hosts, CREDENTIAL)).encode())
            wb.check(status_of(reply) == status and b"UID" not in reply and b"files" not in reply,
                     "%r %r got %r" % (path, hosts, reply))


def check_line_breaks(board):
    for head in (b"GET /bk/devices.json HTTP/1.1\r\nOrigin: http://a.example\nX-Injected: 1\r\n\r\n",
                 b"GET /bk/devices.json HTTP/1.1\r\nOrigin: http://a.example\rX-Injected: 1\r\n\r\n",
                 b"GET /bk/devices.json HTTP/1.1\nHost: 127.0.0.1\r\n\r\n"):
        reply = board.raw_request(head)
        wb.check(reply == b"HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n", reply)


def check_connection_reuse(board):
    conn = http.client.HTTPConnection("127.0.0.1", board.port, timeout=30)
    auth = {"Authorization": CREDENTIAL}
    for i in range(5):
        conn.request("GET", "/bk/devices.json")
        reply = conn.getresponse()
        wb.check(reply.status == 200 and reply.getheader("Connection") == "close" and
                 reply.read() == b'{"total": 0, "devices": []}', "GET %d on a reused connection" % i)
        conn.request("PUT", "/fs/reuse.txt", body=b"again %d" % i, headers=auth)
        reply = conn.getresponse()
        reply.read()
        wb.check(reply.status in (201, 204) and reply.getheader("Connection") == "close", "PUT %d" % i)
        conn.request("GET", "/fs/reuse.txt", headers=auth)
        reply = conn.getresponse()
        wb.check(reply.read() == b"again %d" % i, "GET of the PUT %d" % i)
    conn.close()


def main():
    args = wb.bh.script_args()
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": b"print('ready')\n"}) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        check_long_paths(board)
        check_put_lengths(board)
        check_long_names(board)
        check_hosts(board)
        check_line_breaks(board)
        check_connection_reuse(board)
        board.stop()
        wb.fsck_clean(board.image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
