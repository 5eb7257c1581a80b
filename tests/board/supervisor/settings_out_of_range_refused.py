# Numeric settings beyond their bounds are refused with one line naming the
# key, and the board starts: a heap of 15 bytes (which once aborted every
# start) runs with the default size, a web port that is none starts no
# service, and a safe-mode window one past the longest (which single
# precision once rounded to the longest, so that code.py never ran) is the
# default one.  The settings file's UTF-8 byte-order mark does not hide its
# first key.
print("started")
# board: file /settings.toml
﻿BRASSWICK_HEAP_START_SIZE = 15
BRASSWICK_WEB_API_PASSWORD = "pw"
BRASSWICK_WEB_API_PORT = 70000
BRASSWICK_SAFE_MODE_DELAY = 4294967297
