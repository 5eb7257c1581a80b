# Without a retained-memory file (as run.sh starts the board), the
# safe-mode start asked for by on_next_reset(SAFE_MODE) still follows the
# reset: a software reset keeps what the program asked for.  That start
# spends it: a reset from its REPL starts normally.  A watchdog's reset
# keeps no request, as it keeps none in the retained-memory file.
# board: args --port-resets=10
# board: send-after "Press any key" "\r"
# board: send-after ">>> " "import microcontroller; microcontroller.reset()\r"
# board: stderr-has "posix: exiting after 10 port resets"
import microcontroller, time
from watchdog import WatchDogMode
reason = microcontroller.cpu.reset_reason
print(reason)
if reason != microcontroller.ResetReason.WATCHDOG:
    microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)
if reason == microcontroller.ResetReason.POWER_ON:
    microcontroller.reset()
elif reason == microcontroller.ResetReason.SOFTWARE:
    microcontroller.watchdog.timeout = 1
    microcontroller.watchdog.mode = WatchDogMode.RESET
    time.sleep(10)
