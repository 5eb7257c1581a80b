# A boot.py that leaves the collected heap full: the supervisor still
# compares and writes /boot_out.txt without a heap block (the second start
# finds the file to compare), and the run goes on.
# board: runs 2
# board: show-file /boot_out.txt
print("code.py runs")
# board: file /boot.py
hog = None
try:
    while True:
        hog = [hog, bytearray(1000)]
except MemoryError:
    pass
try:
    while True:
        hog = [hog]
except MemoryError:
    pass
print("heap full")
