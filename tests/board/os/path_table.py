# How os resolves paths: relative ones against the current directory, ".."
# segments normalised (even through directories that do not exist), "."
# segments and doubled or trailing slashes kept otherwise; a failed chdir
# leaves the current directory alone.
import os

os.mkdir("/b")
os.mkdir("/b/c")
print("getcwd before any chdir:", os.getcwd())
for path in ["/lib", "..", "b", "c/", "/b/c/../..", "a/../b", "/a/../b", "/nope/x/../../lib", "/../..",
             "/lib/.", "./b", "/b//c", "/b/c/", "/missing", "/missing/c", "/code.py", "b/../../lib/..", "/"]:
    try:
        os.chdir(path)
        result = os.getcwd()
    except OSError as e:
        result = "OSError %d, still %s" % (e.errno, os.getcwd())
    print("chdir(%r) -> %s" % (path, result))
os.chdir("/lib")
print("listdir('..') from /lib lists /:", os.listdir("..") == os.listdir("/"))
print("listdir('/lib/') == listdir('/lib'):", os.listdir("/lib/") == os.listdir("/lib"))
os.chdir("/b")
with open("rel.txt", "w") as f:
    f.write("x")
print("relative file lands in /b:", os.listdir("/b"), os.stat("c/../rel.txt")[6])
os.rename("rel.txt", "c/moved.txt")
print("relative rename:", os.listdir("/b/c"))
print("listdir() is the current directory:", os.listdir())
