# Objects that keep another object's buffer (a sample, a WAV file's chunk
# storage, an MP3 decoder's storage, an array over a buffer, a note's
# waveform, an SPI transfer in flight) while the program resizes that
# buffer, gives a subclass instance a new native part, or deinitialises the
# bitmap that owns it.  Each holder asks for the buffer again at each use:
# it plays or reads what the buffer holds now, stops, or raises.  Nothing
# reads or writes storage the buffer has left: new arrays made over that
# storage ("intact") keep their bytes.
import array, audiocore, audiomp3, board, displayio, gc, io, struct, synthio, time
import ulab.numpy as np

RATE = 8000
i2s = board.I2SOUT()


class Bytes(bytearray):
    def __init__(self, data):
        super().__init__(data)


class Shorts(array.array):
    def __init__(self, code, items):
        super().__init__(code, items)


def tone(n):
    return array.array("h", [4000 if i % 16 < 8 else -4000 for i in range(n)])


def with_blocker(buf):
    # An allocation right after the buffer, so that growing it moves it.
    return buf, bytearray(16)


# The resizes, each done to a buffer of bytes.
def grow(buf):
    buf.extend(bytes(100000))


def empty(buf):
    buf[:] = b""


def insert_front(buf):
    buf[0:0] = bytes(10000)


def halve(buf):
    buf[len(buf) // 2:] = b""


def reinit(buf):
    buf.__init__(b"\x40" * 10)


def churn(size):
    # After a collection: new arrays over the storage a resize left.
    gc.collect()
    return [bytearray(b"\x77" * size) for _ in range(min(16, 64000 // size))]


def intact(fill):
    return "intact" if all(f == b"\x77" * len(f) for f in fill) else "overwritten"


def state():
    return "playing" if i2s.playing else "stopped"


def play_sample(make, change, label, single_buffer=True):
    buf, blocker = with_blocker(make())
    sample = audiocore.RawSample(buf, sample_rate=RATE, single_buffer=single_buffer)
    i2s.play(sample, loop=True)
    time.sleep(0.05)
    change(buf)
    fill = churn(3900)
    # Past the end of the pull taken before the change.
    time.sleep(0.6)
    print(label, state())
    i2s.stop()
    # The sample plays again from the buffer as it is now.
    i2s.play(sample, loop=True)
    time.sleep(0.05)
    print(label, "again", state())
    i2s.stop()


for change in (grow, empty, insert_front, halve, reinit):
    play_sample(lambda: Bytes(b"\x80" * 4000), change, "RawSample " + change.__name__)


# A double-buffered sample whose second half went away stops at the half it
# cannot hand out.
def cut_second_half(buf):
    buf[2000:] = b""


play_sample(lambda: bytearray(b"\x80" * 4000), cut_second_half, "RawSample double", single_buffer=False)


# An array subclass given another element type by its __init__ is refused
# at the next pull.
def retype(buf):
    buf.__init__("b", [0] * 10)


play_sample(lambda: Shorts("h", [0] * 2000), retype, "RawSample retype")


def deinit_bitmap(bitmap):
    bitmap.deinit()


play_sample(lambda: displayio.Bitmap(64, 64, 256), deinit_bitmap, "RawSample bitmap deinit")


def wav(frames):
    data = bytes(tone(frames))
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE,
                                                                                      RATE * 2, 2, 16)
    return head + b"data" + struct.pack("<I", len(data)) + data


with open("/tone.wav", "wb") as f:
    f.write(wav(RATE * 2))

# The chunks go into the buffer as it is now; a buffer too short for both
# halves stops the sound.
for change in (grow, empty, halve, insert_front):
    storage, blocker = with_blocker(bytearray(512))
    with open("/tone.wav", "rb") as f:
        w = audiocore.WaveFile(f, storage)
        i2s.play(w)
        time.sleep(0.05)
        change(storage)
        fill = churn(400)
        time.sleep(0.2)
        print("WaveFile", change.__name__, state(), intact(fill))
        i2s.stop()

# The decoder keeps the storage it was given, whatever the program does
# to the buffer afterwards, also when it was given the middle of a block
# (an array over a buffer, past its first items).
MP3_FRAME = b"\xff\xfb\x90\x64" + bytes(413)
for label, change in (("grow", grow), ("empty", empty), ("array view grow", grow)):
    storage, blocker = with_blocker(bytearray(16384))
    given = storage
    if label == "array view grow":
        given = np.frombuffer(storage, dtype=np.uint8)[16:]
    m = audiomp3.MP3Decoder(io.BytesIO(MP3_FRAME * 200), given)
    i2s.play(m)
    time.sleep(0.05)
    change(storage)
    if label == "array view grow":
        # The array now reads the moved storage; only the decoder keeps
        # the old block.
        given[0]
    given = None
    fill = churn(16000)
    time.sleep(0.2)
    print("MP3Decoder", label, m.samples_decoded > 0, state(), intact(fill))
    i2s.stop()
    m = storage = blocker = fill = None


def attempt(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)


# An array over a buffer reads and writes the buffer as it is now.
data, blocker = with_blocker(bytearray(b"\x01\x02\x03\x04"))
a = np.frombuffer(data, dtype=np.uint8)
view = a[1:3]
grow(data)
fill = churn(4)
data[0] = 99
attempt("frombuffer grow", lambda: (a[0], len(a), list(view)))
a[1] = 7
print("frombuffer write", data[1], intact(fill))
halve(data)
attempt("frombuffer still holds", lambda: a[3])
data[:] = b"\x05\x06"
attempt("frombuffer shrunk", lambda: a[0])
attempt("frombuffer view shrunk", lambda: view[0])
attempt("frombuffer sum shrunk", lambda: np.sum(a))
data.extend(b"\x07\x08")
attempt("frombuffer regrown", lambda: list(a))

words = Bytes(b"\x01\x00\x02\x00")
b = np.frombuffer(words, dtype=np.int16)
reinit(words)
attempt("frombuffer reinit", lambda: list(b))

bitmap = displayio.Bitmap(8, 8, 256)
c = np.frombuffer(bitmap, dtype=np.uint8)
bitmap.deinit()
fill = churn(64)
attempt("frombuffer bitmap deinit", lambda: c[0])
def store():
    c[0] = 1


attempt("frombuffer bitmap deinit write", store)
print("frombuffer bitmap deinit", intact(fill))

# A note's waveform is read at each block; a waveform cut below two
# samples falls back to the synthesizer's own.
synth = synthio.Synthesizer(sample_rate=RATE)
wave = tone(256)
note = synthio.Note(440, waveform=wave)
synth.press(note)
i2s.play(synth)
time.sleep(0.05)
wave[1:] = array.array("h")
fill = churn(500)
time.sleep(0.1)
wave.extend(tone(300))
time.sleep(0.1)
print("waveform resized", state())
i2s.stop()
# So does an array over a buffer that no longer holds it: the sound goes
# on with the synthesizer's own waveform.
samples = bytearray(bytes(tone(256)))
note.waveform = np.frombuffer(samples, dtype=np.int16)
synth.press(note)
i2s.play(synth)
time.sleep(0.05)
samples[:] = b""
time.sleep(0.1)
print("waveform array over an emptied buffer", state())
i2s.stop()

# A buffer an SPI transfer in flight fills keeps its size until the
# transfer ends (other code runs meanwhile): a resize raises BufferError,
# and the transfer's bytes land in the buffer, nowhere else.
import async_spi
from microcontroller import pin

spi = async_spi.SPI(pin.P_10, MOSI=pin.P_11, MISO=pin.P_12)


async def receive(buf):
    async with spi.lock:
        await spi.readinto(buf, start=16, write_value=0x5A)


buf, blocker = with_blocker(bytearray(4096))
transfer = receive(buf)
transfer.send(None)
try:
    grow(buf)
    resized = "resized"
except BufferError:
    resized = "kept its size"
fill = churn(4000)
try:
    while True:
        transfer.send(None)
except StopIteration:
    pass
print("SPI readinto", resized, len(buf), hex(buf[16]), intact(fill))
print("done")
