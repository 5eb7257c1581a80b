# supervisor.runtime.run_reason: STARTUP on the first run after power-up,
# SUPERVISOR_RELOAD after supervisor.reload() (which stops the program and
# runs it again at once), REPL_RELOAD after a Ctrl-D in the wait loop.
# board: args --port-resets=4
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import supervisor

reason = supervisor.runtime.run_reason
print(reason, type(reason) is supervisor.RunReason)
if reason is supervisor.RunReason.STARTUP:
    supervisor.reload()
    while True:
        pass
