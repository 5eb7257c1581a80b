# os on the drive: the root's own answers, the error numbers of refused
# operations, unlink and remove as one function, utime and statvfs.
import os


def attempt(name, fun, *args):
    try:
        print(name, args, "->", fun(*args))
    except OSError as e:
        print(name, args, "-> OSError", e.errno)


print("uname:", os.uname())
print("sysname and machine:", os.uname().sysname, "/", os.uname().machine)
print("sep:", os.sep, "unlink is remove:", os.unlink is os.remove)
open("/file.txt", "w").close()
os.mkdir("/full")
open("/full/f", "w").close()
for name, fun, args in [
    ("stat", os.stat, ("/",)),
    ("mkdir", os.mkdir, ("/",)),
    ("rmdir", os.rmdir, ("/",)),
    ("remove", os.remove, ("/",)),
    ("listdir", os.listdir, ("/sd",)),
    ("mkdir", os.mkdir, ("/lib",)),
    ("mkdir", os.mkdir, ("/no/such",)),
    ("stat", os.stat, ("/missing",)),
    ("remove", os.remove, ("/missing",)),
    ("remove", os.remove, ("/lib",)),
    ("rmdir", os.rmdir, ("/file.txt",)),
    ("rmdir", os.rmdir, ("/full",)),
    ("rename", os.rename, ("/missing", "/other")),
    ("rename", os.rename, ("/file.txt", "/lib")),
    ("listdir", os.listdir, ("/file.txt",)),
    ("chdir", os.chdir, ("/file.txt",)),
    ("unlink", os.unlink, ("/full/f",)),
    ("rmdir", os.rmdir, ("/full/",)),
    ("sync", os.sync, ()),
]:
    attempt(name, fun, *args)
# 2020-01-01 00:00:00; FAT keeps even seconds.
os.utime("/file.txt", (1577836800, 1577836800))
print("mtime after utime:", os.stat("/file.txt")[8])
st = os.statvfs("/")
print("statvfs block sizes, blocks and name length:", st[0], st[1], st[2], st[9], "free below total:", st[3] < st[2])
print("statvfs('/lib') == statvfs('/'):", os.statvfs("/lib") == os.statvfs("/"))
for bad in [5, None, b"/lib"]:
    try:
        os.listdir(bad)
        print("listdir", repr(bad), "accepted")
    except TypeError as e:
        print("listdir", repr(bad), "-> TypeError")
