# A program's root group and auto-refresh setting last only for its run:
# the display is kept across the reload and shows the console again, with
# auto-refresh on.
# board: args --port-resets=3
import board
import displayio
import supervisor

d = board.DISPLAY
print("console", d.root_group is displayio.BRASSWICK_TERMINAL, "auto", d.auto_refresh, "kept", d is supervisor.runtime.display)
if supervisor.runtime.run_reason != supervisor.RunReason.SUPERVISOR_RELOAD:
    d.root_group = displayio.Group()
    d.auto_refresh = False
    print("console", d.root_group is displayio.BRASSWICK_TERMINAL, "auto", d.auto_refresh)
    supervisor.reload()
