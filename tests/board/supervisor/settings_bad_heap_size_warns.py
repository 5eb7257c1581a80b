# A malformed heap size in /settings.toml warns at each interpreter start
# and the default size serves; a safe-mode delay of 0 closes the window at
# once; keys after a section header are not seen.
print("running")
# board: file /settings.toml
BRASSWICK_HEAP_START_SIZE = "big"
BRASSWICK_SAFE_MODE_DELAY = 0
[section]
BRASSWICK_PYSTACK_SIZE = oops
