# getpass reads the typed line without echo; backspace takes back a byte and
# the carriage return ends it.
# board: send-after "Password: " "ab\x7fc\r"
import getpass

print(repr(getpass.getpass()))
