# A collection made inside play()'s first pull of a source whose read runs
# Python code (a block device's readblocks) keeps what the frames that
# called play() hold: the REPL's line, which leaving the REPL frees, is
# still its own.
# board: lib ram_block_device
# board: lib audio_read_hook
# board: args --port-resets=3
# board: send-after "reload.\r\n" "\r"
# board: send-after ">>> " "import board, gc; from audio_read_hook import mount_sound; device, sound = mount_sound(); i2s = board.I2SOUT()\r"
# board: send-after ">>> " "f = [1]; seen = []; s = sound(); device.hook = lambda: (seen.append(f[0]), gc.collect()); i2s.play(s); f[0] = 0; print('pulled in play()', seen)\r"
# board: send-after ">>> " "\x04"
print("run")
