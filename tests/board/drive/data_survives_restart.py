# What a program writes and closes is on the drive at the next start.
# board: runs 2
# board: show-file /count.txt
try:
    with open("/count.txt") as f:
        n = int(f.read())
except OSError:
    n = 0
print("run", n)
with open("/count.txt", "w") as f:
    f.write(str(n + 1))
