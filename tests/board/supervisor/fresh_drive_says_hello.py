# A board with no drive yet: it makes the factory drive, whose code.py says
# hello, writes /boot_out.txt and ends at the second port reset.
# board: fresh
# board: show-file /boot_out.txt
# board: stderr-has "posix: exiting after 2 port resets"
