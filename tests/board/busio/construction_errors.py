# Every way a bus refuses to be built, with its exact exception; a refused
# bus claims nothing, so the last SPI bus can still be built.
import async_spi
import board
import busio
from microcontroller import pin

P = pin


def attempt(label, make):
    try:
        bus = make()
    except Exception as e:
        print(label, "->", type(e).__name__, e)
    else:
        print(label, "-> built", type(bus).__name__)
        bus.deinit()


cases = [
    ("I2C on pins", lambda: busio.I2C(P.P_01, P.P_02)),
    ("I2C on a non-pin", lambda: busio.I2C(1, P.P_02)),
    ("SPI clock only", lambda: busio.SPI(P.P_03)),
    ("SPI half duplex", lambda: busio.SPI(P.P_03, MOSI=P.P_04, half_duplex=True)),
    ("UART no pins", lambda: busio.UART()),
    ("UART pin twice", lambda: busio.UART(P.P_05, P.P_05)),
    ("UART rts is rx", lambda: busio.UART(P.P_05, P.P_06, rts=P.P_06)),
    ("UART timeout 101", lambda: busio.UART(P.P_05, timeout=101)),
    ("UART timeout -1.5", lambda: busio.UART(P.P_05, timeout=-1.5)),
    ("UART bits 4", lambda: busio.UART(P.P_05, bits=4)),
    ("UART bits 7", lambda: busio.UART(P.P_05, bits=7)),
    ("UART stop 3", lambda: busio.UART(P.P_05, stop=3)),
    ("UART buffer 0", lambda: busio.UART(P.P_05, receiver_buffer_size=0)),
    ("UART rs485", lambda: busio.UART(P.P_05, rs485_dir=P.P_07)),
    ("UART timeout 100.5", lambda: busio.UART(P.P_05, timeout=100.5)),
    ("async SPI half duplex", lambda: async_spi.SPI(P.P_03, MOSI=P.P_04, half_duplex=False)),
    ("async SPI clock only", lambda: async_spi.SPI(P.P_03)),
]
for label, make in cases:
    attempt(label, make)

# The board has one SPI device: a second bus on pins waits for the first's deinit.
first = busio.SPI(P.P_03, MOSI=P.P_04)
attempt("second SPI", lambda: busio.SPI(P.P_08, MISO=P.P_09))
attempt("async SPI while busio holds it", lambda: async_spi.SPI(P.P_08, MISO=P.P_09))
first.deinit()
attempt("SPI after deinit", lambda: busio.SPI(P.P_08, MISO=P.P_09))
print(busio.UART.Parity.EVEN, busio.UART.Parity.ODD)
