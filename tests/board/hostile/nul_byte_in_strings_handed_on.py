# A str that native code hands on as a C string (to the host's resolver and
# sockets, the TLS library, the settings, the filesystem) would end at its
# first NUL and name something else: "127.0.0.1\x00evil" would resolve
# 127.0.0.1.  Each site refuses such a string with ValueError "embedded
# null byte", as the os path functions do.
# board: lib report
import hashlib
import hostnetwork
import os
import socketpool
import ssl
import storage
import supervisor

import lvfontio
from report import attempt

pool = socketpool.SocketPool(hostnetwork.HostNetwork())
tcp = pool.socket()
udp = pool.socket(pool.AF_INET, pool.SOCK_DGRAM)
context = ssl.create_default_context()
vfs = storage.getmount("/")


def set_label():
    vfs.label = "A\x00B"


CASES = (
    ("getaddrinfo", lambda: pool.getaddrinfo("127.0.0.1\x00evil", 80)),
    ("connect", lambda: tcp.connect(("127.0.0.1\x00evil", 80))),
    ("bind", lambda: udp.bind(("127.0.0.1\x00evil", 0))),
    ("sendto", lambda: udp.sendto(b"x", ("127.0.0.1\x00evil", 9))),
    ("server_hostname", lambda: context.wrap_socket(pool.socket(), server_hostname="localhost\x00evil")),
    ("cadata", lambda: context.load_verify_locations(cadata="-----BEGIN CERTIFICATE-----\x00")),
    ("getenv", lambda: os.getenv("BRASSWICK_TERMINAL_SCALE\x00x")),
    ("hashlib.new", lambda: hashlib.new("sha256\x00x")),
    ("set_next_code_file", lambda: supervisor.set_next_code_file("code.py\x00x")),
    ("working_directory", lambda: supervisor.set_next_code_file("code.py", working_directory="/\x00x")),
    ("storage.mount", lambda: storage.mount(vfs, "/x\x00y")),
    ("storage.umount", lambda: storage.umount("/\x00x")),
    ("storage.remount", lambda: storage.remount("/\x00x", readonly=False)),
    ("storage.getmount", lambda: storage.getmount("/\x00x")),
    ("OnDiskFont", lambda: lvfontio.OnDiskFont("/font.bin\x00x")),
    ("VfsFat.open", lambda: vfs.open("/a.txt\x00b", "w")),
    ("VfsFat.ilistdir", lambda: list(vfs.ilistdir("/\x00x"))),
    ("VfsFat.mkdir", lambda: vfs.mkdir("/d\x00x")),
    ("VfsFat.rmdir", lambda: vfs.rmdir("/d\x00x")),
    ("VfsFat.chdir", lambda: vfs.chdir("/\x00x")),
    ("VfsFat.remove", lambda: vfs.remove("/code.py\x00x")),
    ("VfsFat.rename from", lambda: vfs.rename("/code.py\x00x", "/b")),
    ("VfsFat.rename to", lambda: vfs.rename("/code.py", "/b\x00x")),
    ("VfsFat.stat", lambda: vfs.stat("/code.py\x00x")),
    ("VfsFat.utime", lambda: vfs.utime("/code.py\x00x", (0, 0))),
    ("VfsFat.label", set_label),
)
for name, call in CASES:
    attempt(name + ":", call)
print("the drive keeps its files:", sorted(os.listdir("/")))
