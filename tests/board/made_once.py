"""Drives made once per test and copied per case: a table of cases whose
drives differ only in /code.py makes the rest once (bk-flash mkfs and a put
per file, perhaps mkfs.fat for a nested image) and puts only the program on
each copy."""
import os
import shutil
import subprocess

import board_harness as bh


def copy_with_code(bk_flash, made, image, code):
    """Copies the flash image `made` to `image` and puts `code` (bytes) there
    as /code.py; answers `image`."""
    shutil.copyfile(made, image)
    program = image + ".code.py"
    with open(program, "wb") as f:
        f.write(code)
    subprocess.run([bk_flash, image, "put", program, "/code.py"], check=True, capture_output=True, env=bh.ENV)
    os.remove(program)
    return image
