# What the supervisor module answers and how it refuses: each case prints
# its result or its exception.  A record set before a refused call survives
# it, so other.py runs after the Ctrl-D.
# board: args --port-resets=3
# board: send-after "Use CTRL-D to reload.\r\n" "\x04"
import supervisor

runtime = supervisor.runtime


def brightness(value):
    runtime.rgb_status_brightness = value
    return runtime.rgb_status_brightness


def autoreload(value):
    runtime.autoreload = value
    return runtime.autoreload


def ble(value):
    runtime.ble_workflow = value


supervisor.set_next_code_file("other.py")
cases = [
    ("get_setting NUM", lambda: supervisor.get_setting("NUM")),
    ("get_setting TEXT", lambda: supervisor.get_setting("TEXT")),
    ("get_setting FLAG", lambda: supervisor.get_setting("FLAG")),
    ("get_setting RATE", lambda: supervisor.get_setting("RATE")),
    ("get_setting ABSENT", lambda: supervisor.get_setting("ABSENT", 5)),
    ("get_setting by keyword", lambda: supervisor.get_setting(key="ABSENT", default=[])),
    ("get_setting INSIDE", lambda: supervisor.get_setting("INSIDE")),
    ("get_setting BARE", lambda: supervisor.get_setting("BARE")),
    ("get_setting BADESC", lambda: supervisor.get_setting("BADESC")),
    ("get_setting 5", lambda: supervisor.get_setting(5)),
    ("set_next_code_file missing", lambda: supervisor.set_next_code_file("missing.py")),
    ("set_next_code_file 5", lambda: supervisor.set_next_code_file(5)),
    ("working_directory /nope", lambda: supervisor.set_next_code_file("code.py", working_directory="/nope")),
    ("working_directory 3", lambda: supervisor.set_next_code_file("code.py", working_directory=3)),
    ("ticks_ms is int", lambda: type(supervisor.ticks_ms())),
    ("usb_connected", lambda: runtime.usb_connected),
    ("serial_connected", lambda: runtime.serial_connected),
    ("serial_bytes_available", lambda: runtime.serial_bytes_available),
    ("safe_mode_reason", lambda: runtime.safe_mode_reason),
    ("ble_workflow", lambda: runtime.ble_workflow),
    ("ble_workflow = True", lambda: ble(True)),
    ("brightness 128", lambda: brightness(128)),
    ("brightness 256", lambda: brightness(256)),
    ("brightness -1", lambda: brightness(-1)),
    ("autoreload = 0", lambda: autoreload(0)),
    ("autoreload = 'yes'", lambda: autoreload("yes")),
    ("display", lambda: runtime.display),
    ("audio", lambda: runtime.audio),
    ("run_reason = 1", lambda: setattr(runtime, "run_reason", 1)),
    ("SafeModeReason", lambda: supervisor.SafeModeReason),
    ("reset_terminal 320 240", lambda: supervisor.reset_terminal(320, 240)),
    ("reset_terminal 'a' 240", lambda: supervisor.reset_terminal("a", 240)),
    ("set_usb_identification", lambda: supervisor.set_usb_identification("x")),
    ("status_bar.console", lambda: supervisor.status_bar.console),
    ("RunReason members", lambda: [supervisor.RunReason.STARTUP, supervisor.RunReason.AUTO_RELOAD,
                                   supervisor.RunReason.SUPERVISOR_RELOAD, supervisor.RunReason.REPL_RELOAD]),
]
for name, case in cases:
    try:
        print(name, "->", repr(case()))
    except Exception as e:
        print(name, "raises", type(e).__name__, repr(str(e)))
# board: file /other.py
import supervisor

print("other.py runs; the record is cleared now")
supervisor.set_next_code_file(None)
# board: file /settings.toml
NUM = 5
TEXT = "a\tb"
FLAG = true
RATE = 2.5
BARE = abc
BADESC = "\uZZZZ"
[section]
INSIDE = 1
