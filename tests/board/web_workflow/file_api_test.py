#!/usr/bin/env python3
"""The file API and the device JSON with curl: every status code and header
of the replies, uploads and downloads of text and binary files, listings
parsed as JSON (names with quotes escaped), moves, deletes and directories,
a file named where a folder is meant and the reverse refused with a reason;
after the session fsck.fat accepts the drive and the password appears
nowhere on the console or in /boot_out.txt; the status bar shows the
service's address and port.  A client that connects and
sends nothing is dropped after the idle time-out.

Usage: file_api_test.py --brasswick EXE --bk-flash EXE
"""
import gzip
import json
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_board as wb  # noqa: E402

BAD_NAME = (b'The volume cannot hold that name (a character of " * : < > ? \\ |, a control character, a final '
            b'dot or space, or too long).')
CORS = {"access-control-allow-credentials": "true", "vary": "Origin, Accept, Upgrade",
        "access-control-allow-origin": "*"}


def expect(reply, status, headers=None, body=None):
    got_status, got_headers, got_body, raw = reply
    wb.check(got_status == status, "status %d, expected %d:\n%s" % (got_status, status, raw))
    for name, value in (headers or {}).items():
        wb.check(got_headers.get(name) == value, "header %s is %r, expected %r:\n%s" %
                 (name, got_headers.get(name), value, raw))
    if body is not None:
        wb.check(got_body == body, "body %r, expected %r" % (got_body[:200], body[:200]))
    return reply


def listing(board, path):
    status, headers, body, raw = board.curl("/fs" + path, "-H", "Accept: application/json")
    wb.check(status == 200, raw)
    wb.check(headers.get("transfer-encoding") == "chunked" and headers.get("content-type") == "application/json", raw)
    return json.loads(body)


def names(board, path):
    return {f["name"]: (f["directory"], f["file_size"]) for f in listing(board, path)["files"]}


def check_pages_and_device_json(board):
    status, headers, body, raw = board.curl("/", auth=False)
    wb.check(status == 200 and headers["content-encoding"] == "gzip" and headers["content-type"] == "text/html" and
             headers["cache-control"] == "max-age=31536000" and headers["vary"] == "Accept", raw)
    wb.check(int(headers["content-length"]) == len(body), raw)
    welcome = gzip.decompress(body)
    wb.check(welcome.startswith(b"<!DOCTYPE html>"), "the page decodes")
    for page in (b"/fs/", b"/bk/serial/", b"/code/", b"/bk/display/"):
        wb.check(b'href="%s"' % page in welcome, "the welcome page links %r" % page)
    expect(board.curl("/favicon.ico", auth=False), 200, {"content-type": "image/vnd.microsoft.icon"})
    # The display viewer: its script is public, its page needs the password.
    status, headers, body, raw = expect(board.curl("/display.js", auth=False), 200,
                                        {"content-type": "text/javascript", "content-encoding": "gzip"})
    wb.check(b'"/bk/display/"' in gzip.decompress(body), "the script opens the display websocket")
    status, headers, body, raw = expect(board.curl("/bk/display/"), 200,
                                        {"content-type": "text/html", "content-encoding": "gzip"})
    display_page = gzip.decompress(body)
    wb.check(b'src="/display.js"' in display_page, "the display page loads its script")
    wb.check(b"board's own display is not streamed" in display_page and b"bus or a framebuffer" in display_page,
             "the display page says which display it shows")
    # Pages that send requests first load the script that explains a refusal
    # from an address with a password in it.
    status, headers, body, raw = expect(board.curl("/page.js", auth=False), 200, {"content-type": "text/javascript"})
    wb.check(b"here.password" in gzip.decompress(body), "page.js looks for a password in the address")
    for page in ("/", "/fs/", "/edit/"):
        text = gzip.decompress(board.curl(page, auth=page != "/")[2])
        wb.check(b'<script src="/page.js" defer></script><script src=' in text, "%s loads page.js first" % page)
    expect(board.curl("/nothing.html", auth=False), 404, dict(CORS, **{"content-length": "0"}), b"")
    expect(board.curl("/", "-X", "POST", auth=False), 405)
    expect(board.curl("/bk/version.json", "-X", "POST", auth=False), 405)
    # The file API answers a method it does not serve, on a file or a folder,
    # and nothing changes.
    for method, path in (("COPY", "/fs/code.py"), ("POST", "/fs/code.py"), ("PROPFIND", "/fs/"), ("PATCH", "/fs/lib/")):
        expect(board.curl(path, "-X", method, "-H", "X-Destination: /fs/copy.py"), 405)
    wb.check("copy.py" not in names(board, "/"), "a method not served changed the drive")
    status, headers, body, raw = board.curl("/bk/version.json", auth=False)
    version = json.loads(body)
    wb.check(len(version.pop("UID")) == 64, body)
    wb.check(version == {"web_api_version": 4, "version": "11.0.0-alpha.3", "build_date": "2026-11-12",
                         "board_name": "Native simulator - native_sim", "mcu_name": "native",
                         "board_id": "native_native_sim_asan", "creator_id": 4617, "creation_id": 12,
                         "hostname": "", "port": board.port, "ip": "127.0.0.1"}, body)
    expect(board.curl("/bk/devices.json", auth=False), 200, body=b'{"total": 0, "devices": []}')
    status, headers, body, raw = board.curl("/bk/diskinfo.json", auth=False)
    disks = json.loads(body)
    wb.check(len(disks) == 1 and disks[0]["root"] == "/" and disks[0]["block_size"] > 0 and
             disks[0]["writable"] is True and 0 < disks[0]["free"] < disks[0]["total"], body)
    expect(board.curl("/bk/nothing", auth=False), 404)


def check_authentication_and_preflight(board):
    for path in ("/fs/", "/edit/", "/bk/serial/", "/bk/display/"):
        expect(board.curl(path, auth=False), 401, {"www-authenticate": 'Basic realm="Brasswick"'})
    reply = board.curl("/fs/", "-u", ":wrong", auth=False)
    expect(reply, 401)
    status, headers, body, raw = board.curl("/fs/", "-X", "OPTIONS", auth=False)
    wb.check(raw == "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n"
             "Access-Control-Expose-Headers: Access-Control-Allow-Methods\r\n"
             "Access-Control-Allow-Headers: X-Timestamp, X-Destination, Content-Type, Authorization\r\n"
             "Access-Control-Allow-Methods:GET, OPTIONS, PUT, DELETE, MOVE\r\n"
             "Connection: close\r\n"
             "Access-Control-Allow-Credentials: true\r\nVary: Origin, Accept, Upgrade\r\n"
             "Access-Control-Allow-Origin: *\r\n\r\n", "the preflight reply:\n" + raw)
    # Origins: localhost and the board itself pass, another site is refused.
    expect(board.curl("/fs/", "-H", "Origin: http://evil.example:81", "-H", "Accept: application/json"), 403,
           {"access-control-allow-origin": "http://evil.example:81"})
    expect(board.curl("/bk/devices.json", "-H", "Origin: https://evil.example", auth=False), 403)
    expect(board.curl("/bk/devices.json", "-H", "Origin: null", auth=False), 403)
    expect(board.curl("/bk/devices.json", "-H", "Origin: http://localhost:3000", auth=False), 200,
           {"access-control-allow-origin": "http://localhost:3000"})
    origin = "http://127.0.0.1:%d" % board.port
    expect(board.curl("/bk/devices.json", "-H", "Origin: " + origin, auth=False), 200,
           {"access-control-allow-origin": origin})
    expect(board.curl("/", "-H", "Host: brasswick.local:80", auth=False), 404)
    # A client that connects and sends nothing holds the service only until
    # its head's deadline (10 s on the board's clock; curl waits 60 s).
    with socket.create_connection(("127.0.0.1", board.port)):
        expect(board.curl("/bk/devices.json", auth=False), 200)
    # Protocol errors get the bare 501 and nothing is acted on.
    not_implemented = b"HTTP/1.1 501 Not Implemented\r\nConnection: close\r\n\r\n"
    wb.check(board.raw_request(b"GET / HTTP/1.0\r\n\r\n") == not_implemented, "HTTP/1.0")
    credential = "Basic " + __import__("base64").b64encode((":" + wb.PASSWORD).encode()).decode()
    reply = board.raw_request(("PUT /fs/never.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: %s\r\n"
                               "Content-Length:3\r\n\r\nabc" % credential).encode())
    wb.check(reply == not_implemented, reply)
    wb.check("never.txt" not in names(board, "/"), "a broken head writes nothing")


def check_files(board, tmp):
    text = b"print('uploaded')\n"
    text_file = os.path.join(tmp, "text.py")
    with open(text_file, "wb") as f:
        f.write(text)
    binary = bytes(range(256)) * 800 + os.urandom(3000)
    binary_file = os.path.join(tmp, "data.bin")
    with open(binary_file, "wb") as f:
        f.write(binary)
    expect(board.curl("/fs/lib/up.py", "-X", "PUT", data_file=text_file), 201, dict(CORS, **{"content-length": "0"}))
    expect(board.curl("/fs/lib/up.py", "-X", "PUT", "-H", "X-Timestamp: 1700000000123", data_file=text_file), 204)
    expect(board.curl("/fs/lib/up.py"), 200, {"content-type": "text/plain;charset=UTF-8",
                                              "content-length": str(len(text))}, text)
    modified = [f for f in listing(board, "/lib/")["files"] if f["name"] == "up.py"][0]["modified_ns"]
    wb.check(abs(modified - 1700000000123 * 1000000) <= 2 * 10**9, "X-Timestamp sets the time: %d" % modified)
    # Expect: 100-continue first answers 100 with the CORS block, then 201.
    status, headers, body, raw = board.curl("/fs/data.bin", "-X", "PUT", "-H", "Expect: 100-continue",
                                            data_file=binary_file)
    wb.check(raw.startswith("HTTP/1.1 100 Continue\r\nAccess-Control-Allow-Credentials: true\r\n") and
             status == 201, raw)
    expect(board.curl("/fs/data.bin"), 200, {"content-type": "application/octet-stream"}, binary)
    # Percent escapes name files with spaces and UTF-8 names; FAT refuses a quote.
    expect(board.curl("/fs/with%20space.txt", "-X", "PUT", data_file=text_file), 201)
    expect(board.curl("/fs/caf%C3%A9.txt", "-X", "PUT", data_file=text_file), 201)
    expect(board.curl("/fs/say%22hi%22.txt", "-X", "PUT", data_file=text_file), 400, body=BAD_NAME)
    root = names(board, "/")
    wb.check(root.get("with space.txt") == (False, len(text)) and root.get("caf\u00e9.txt") == (False, len(text)) and
             'say"hi".txt' not in root and
             root.get("data.bin") == (False, len(binary)) and root.get("lib") == (True, 0), root)
    wb.check(listing(board, "/lib/")["files"][0]["name"] == "up.py", "subdirectory listing")
    # Too large: 413, or 417 with Expect (the body never sent); the old file stays.
    drive = listing(board, "/")
    too_big = drive["total"] * drive["block_size"]
    head = "PUT /fs/data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic %s\r\nContent-Length: %d\r\n" % (
        __import__("base64").b64encode((":" + wb.PASSWORD).encode()).decode(), too_big)
    reply = board.raw_request((head + "Expect: 100-continue\r\n\r\n").encode())
    wb.check(reply.startswith(b"HTTP/1.1 417 Expectation Failed\r\n"), reply)
    reply = board.raw_request((head + "\r\n").encode() + b"\0" * too_big)
    wb.check(reply.startswith(b"HTTP/1.1 413 Payload Too Large\r\n") and
             reply.endswith(b"\r\n\r\nThe volume has not enough free space for the file."), reply)
    reply = board.raw_request((head.replace("data.bin", "new_big.bin") + "Expect: 100-continue\r\n\r\n").encode())
    wb.check(reply.startswith(b"HTTP/1.1 417"), reply)
    expect(board.curl("/fs/data.bin"), 200, body=binary)
    wb.check("new_big.bin" not in names(board, "/"), "a refused new file does not stay")
    # A file as large as the free space allows goes up and comes back whole.
    drive = listing(board, "/")
    fill = os.urandom((drive["free"] - 1) * drive["block_size"])
    fill_file = os.path.join(tmp, "fill.bin")
    with open(fill_file, "wb") as f:
        f.write(fill)
    expect(board.curl("/fs/fill.bin", "-X", "PUT", data_file=fill_file), 201)
    expect(board.curl("/fs/fill.bin"), 200, {"content-length": str(len(fill))}, fill)
    expect(board.curl("/fs/fill.bin", "-X", "DELETE"), 204)
    # Moves.
    expect(board.curl("/fs/with%20space.txt", "-X", "MOVE", "-H", "X-Destination: /fs/lib/moved.txt"), 201)
    expect(board.curl("/fs/data.bin", "-X", "MOVE", "-H", "X-Destination: /fs/lib/moved.txt"), 412)
    expect(board.curl("/fs/missing.txt", "-X", "MOVE", "-H", "X-Destination: /fs/other.txt"), 404)
    expect(board.curl("/fs/data.bin", "-X", "MOVE"), 400)
    expect(board.curl("/fs/lib/moved.txt"), 200, body=text)
    # Directories: three levels at once, again, then deleted with their contents.
    expect(board.curl("/fs/a/b/c/", "-X", "PUT"), 201)
    expect(board.curl("/fs/a/b/c/", "-X", "PUT"), 204)
    expect(board.curl("/fs/a/b/c/f.txt", "-X", "PUT", data_file=text_file), 201)
    wb.check(listing(board, "/a/b/c/")["files"][0]["name"] == "f.txt", "nested upload")
    wb.check(listing(board, "/a/b/c/")["block_size"] > 0, "listing figures")
    # A folder does not move into itself or a folder below it, however the
    # destination spells it: 409 with the reason, the tree where it was.
    for destination in ("/fs/a/a", "/fs/a/b/c/a", "/fs/A/B/a", "/fs/a//b/a"):
        expect(board.curl("/fs/a/", "-X", "MOVE", "-H", "X-Destination: " + destination), 409,
               body=b"A folder can't be moved into itself.")
    wb.check(listing(board, "/a/b/c/")["files"][0]["name"] == "f.txt", "the refused moves left the tree")
    # A file where a folder is meant (a final "/") and a folder where a file
    # is meant: refused with the reason, nothing changes.
    file_there, folder_there = b"A file is there, not a folder.", b"A folder is there, not a file."
    for method, path, options, reason in (
            ("PUT", "/fs/a/b/c/f.txt/", (), file_there),
            ("GET", "/fs/a/b/c/f.txt/", ("-H", "Accept: application/json"), file_there),
            ("DELETE", "/fs/a/b/c/f.txt/", (), file_there),
            ("MOVE", "/fs/a/b/c/f.txt/", ("-H", "X-Destination: /fs/a/g/"), file_there),
            ("PUT", "/fs/a/b/c", ("--data-binary", "@" + text_file), folder_there),
            ("PUT", "/fs/a/b", ("--data-binary", "@" + text_file, "-H", "Expect: 100-continue"), folder_there)):
        expect(board.curl(path, "-X", method, *options), 409, body=reason)
    wb.check(names(board, "/a/b/c/") == {"f.txt": (False, len(text))} and set(names(board, "/a/")) == {"b"},
             "a refused request changed the tree: %r" % names(board, "/a/"))
    expect(board.curl("/fs/a/", "-X", "DELETE"), 204)
    expect(board.curl("/fs/a/b/", "-H", "Accept: application/json"), 404)
    expect(board.curl("/fs/missing.txt", "-X", "DELETE"), 404)
    expect(board.curl("/fs/caf%C3%A9.txt", "-X", "DELETE"), 204)
    # Pages behind the file API.
    status, headers, body, raw = board.curl("/fs/")
    wb.check(status == 200 and b"directory.js" in gzip.decompress(body), raw)
    expect(board.curl("/fs/lib/"), 404)
    expect(board.curl("/fs/nothing.txt"), 404)
    return binary


def main():
    args = wb.bh.script_args()
    with wb.WebBoard(args.brasswick, args.bk_flash, {"/code.py": b"print('ready')\n"}) as board:
        board.wait_console(b"ready")
        board.wait_listening()
        title = b"\x1b]0;\xf0\x9f\x90\x8d127.0.0.1:%d " % board.port
        wb.check(title in board.console, "the status bar shows the address and port:\n%r" % board.console[:600])
        check_pages_and_device_json(board)
        check_authentication_and_preflight(board)
        binary = check_files(board, board.tmp.name)
        # The drive is written back about a second after the last change.
        board.wait(lambda: board.drive_get("/data.bin") == binary and board.drive_get("/lib/moved.txt") is not None,
                   "the uploads in the image", every=0.2)
        # A kill could land in a write-back still under way: the clean end
        # writes back all and then ends.
        board.proc.terminate()
        board.wait(lambda: board.proc.poll() is not None, "the board's end after SIGTERM")
        wb.check(board.proc.returncode == 143, "the board ended badly: %r" % board.transcript()[-1000:])
        board.read_to_the_end()
        wb.fsck_clean(board.image)
        for where, data in (("console", board.transcript()), ("/boot_out.txt", board.drive_get("/boot_out.txt"))):
            wb.check(wb.PASSWORD.encode() not in data, "the password shows on the " + where)
    return 0


if __name__ == "__main__":
    sys.exit(main())
