"""Drives made once per test and copied per case: a table of cases whose
drives differ in a file or two (/code.py) makes the rest once (bk-flash
mkfs and a put per file, perhaps mkfs.fat for a nested image) and puts only
those on each copy."""
import os
import shutil
import subprocess

import board_harness as bh


def copy_with(bk_flash, made, image, files):
    """Copies the flash image `made` to `image` and puts `files` ({drive
    path: bytes}, their folders on `made` already) there; answers `image`."""
    shutil.copyfile(made, image)
    host = image + ".put"
    for path, data in files.items():
        with open(host, "wb") as f:
            f.write(data)
        subprocess.run([bk_flash, image, "put", host, path], check=True, capture_output=True, env=bh.ENV)
    if files:
        os.remove(host)
    return image


def copy_with_code(bk_flash, made, image, code):
    """copy_with() for a drive that differs in its program alone."""
    return copy_with(bk_flash, made, image, {"/code.py": code})
