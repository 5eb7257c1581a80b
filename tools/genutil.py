"""Helpers shared by the build's generators."""


def write_if_changed(path, text):
    # Unchanged outputs keep their time stamp, so dependants are not rebuilt.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
