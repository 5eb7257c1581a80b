# boot.py printing 600 bytes: /boot_out.txt keeps 512 bytes, the last of
# them the truncation notice and a line feed; the console shows everything.
# board: show-file /boot_out.txt
print("main")
# board: file /boot.py
for i in range(12):
    print("%02d" % i + "-" * 46)
