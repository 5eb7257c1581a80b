# Keys of /settings.toml read the same while the program holds as many
# files open for reading as the drive takes: a lookup neither needs nor
# keeps one of their places, so the program's next open still finds the
# table as it left it.
import os
import supervisor


def keys():
    return os.getenv("NAME"), os.getenv("COUNT"), supervisor.get_setting("COUNT"), os.getenv("ABSENT", "none")


def try_open(path):
    try:
        open(path, "rb").close()
        return "opened"
    except OSError as e:
        return "OSError %d" % e.errno


print("before", keys())
for i in range(65):
    with open("/h%d" % i, "wb") as f:
        f.write(b"h")
held = [open("/h%d" % i, "rb") for i in range(64)]
print("full", keys())
for _ in range(100):
    keys()
print("65th", try_open("/h64"))
held.pop().close()
print("one closed", keys(), try_open("/h64"))
held.append(open("/settings.toml", "rb"))
print("settings held", keys(), try_open("/h64"))
held = None
print("dropped", keys())
# board: file /settings.toml
NAME = "brass"
COUNT = 7
