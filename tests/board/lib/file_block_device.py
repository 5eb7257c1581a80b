# A block device that keeps its blocks in an open file (an image file on
# the drive), for programs that mount a FAT volume over a file.


class FileBlockDevice:
    def __init__(self, f, blocks=128):
        self.f = f
        self.blocks = blocks

    def readblocks(self, block, buf):
        self.f.seek(block * 512)
        self.f.readinto(buf)

    def writeblocks(self, block, buf):
        self.f.seek(block * 512)
        self.f.write(buf)

    def ioctl(self, op, arg):
        if op == 4:
            return self.blocks
        if op == 5:
            return 512
