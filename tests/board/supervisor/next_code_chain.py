# The next-code chain: code.py names ok.py to run next, sticky on success,
# so ok.py runs on each Ctrl-D until it names fail.py without options; the
# record lapses after fail.py's error, and code.py, running again, shows
# that error as the previous traceback.
# board: args --port-resets=6
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import supervisor

previous = supervisor.get_previous_traceback()
print("previous traceback:", repr(previous))
if previous is None:
    supervisor.set_next_code_file("ok.py", sticky_on_success=True)
# board: file /ok.py
import os
import supervisor

print("ok.py in", os.getcwd())
try:
    os.stat("/lib/ran_once")
    print("second run: the record stayed")
    supervisor.set_next_code_file("/lib/fail.py", working_directory="/lib")
except OSError:
    open("/lib/ran_once", "w").close()
# board: file /lib/fail.py
import os

print("fail.py in", os.getcwd())
raise ValueError("fail.py gave up")
