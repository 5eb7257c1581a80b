# storage.erase_filesystem() formats the drive afresh and resets the board:
# the re-executed start finds the factory drive (its code.py says hello),
# and fsck.fat accepts the image.
# board: fsck
# board: args --port-resets=4
# board: show-file /code.py
# board: show-file /extra/data.txt
import os
import storage

print("before:", sorted(os.listdir("/")), os.listdir("/extra"))
storage.erase_filesystem()
print("not reached")
# board: file /extra/data.txt
user data
