# A program that writes a file without closing it: the port-resets exit
# closes it and flushes the drive, so the next start reads the data.
# board: runs 2
try:
    with open("/data.txt") as f:
        print("read back:", f.read())
except OSError:
    f = open("/data.txt", "w")
    f.write("kept across the exit")
    print("written, not closed")
