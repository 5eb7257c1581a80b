# Code a sound source's read runs on the output's thread asks for a reset,
# catches the SystemExit that ends it and waits on for ever inside the
# sound's volume, catching every end: the program, outside every call on a
# volume of its own, is stopped all the same, the files it holds open on
# the drive and on the card are written whole, and the board starts again.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: sd-card 1024
# board: sd-fsck
# board: fsck
# board: args --port-resets=5
import board
import microcontroller
import os
import sdcardio
import storage
import time
from microcontroller import pin

from audio_read_hook import mount_sound, sleep_catching

storage.mount(storage.VfsFat(sdcardio.SDCard(board.SPI(), pin.P_10)), "/sd")
if microcontroller.cpu.reset_reason == microcontroller.ResetReason.SOFTWARE:
    print("started again:", os.stat("/sd/card.txt")[6], os.stat("/drive.txt")[6])
else:
    card = open("/sd/card.txt", "w")
    card.write("c" * 2000)
    drive = open("/drive.txt", "w")
    drive.write("d" * 2000)
    asked = []

    def hook():
        asked.append(True)
        try:
            microcontroller.reset()
        except SystemExit:
            print("read code: SystemExit")
        sleep_catching()

    device, sound = mount_sound()
    i2s = board.I2SOUT()
    i2s.play(sound(), loop=True)
    time.sleep(0.05)
    device.hook = hook
    while True:
        time.sleep(0.1)
        if asked:
            print("never: the program goes on")
