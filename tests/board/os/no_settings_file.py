# Without /settings.toml, os.getenv and supervisor.get_setting give their
# defaults and raise nothing.
# board: delete /settings.toml
import os
import supervisor

print(os.getenv("KEY"), os.getenv("KEY", "default"), supervisor.get_setting("KEY"), supervisor.get_setting("KEY", 7))
