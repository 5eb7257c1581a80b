# After each run the watchdog stops, except in RESET mode when the run died
# of an exception: then it stays armed into the next run.  Each run names
# the next file and asks for it at once (the options apply to the run that
# starts with them, so boot.py sets up the first).
# board: args --port-resets=5
# board: file /boot.py
import supervisor

supervisor.set_next_code_file("/first.py", reload_on_error=True)
# board: file /first.py
import microcontroller
import supervisor
from watchdog import WatchDogMode

wd = microcontroller.watchdog
wd.timeout = 5
wd.mode = WatchDogMode.RESET
supervisor.set_next_code_file("/second.py", reload_on_success=True)
raise ValueError("died in RESET mode")
# board: file /second.py
import microcontroller
import supervisor
from watchdog import WatchDogMode

wd = microcontroller.watchdog
print("after the error:", wd.mode, wd.timeout)
wd.mode = WatchDogMode.RAISE
supervisor.set_next_code_file("/third.py", reload_on_success=True)
print("ends cleanly in RAISE mode")
# board: file /third.py
import microcontroller
import supervisor
from watchdog import WatchDogMode

wd = microcontroller.watchdog
print("after a clean end:", wd.mode)
wd.mode = WatchDogMode.RESET
supervisor.set_next_code_file("/fourth.py")
print("ends cleanly in RESET mode")
# board: file /fourth.py
import microcontroller

print("after a clean end in RESET mode:", microcontroller.watchdog.mode)
