# Pin helpers for board test programs, put on the drive as /lib/pins.py by
# the directive "# board: lib pins".
import digitalio


def states(pins):
    """For each pin, "free" when a DigitalInOut can take it, else the
    refusal's message, joined by commas."""
    out = []
    for pin in pins:
        try:
            digitalio.DigitalInOut(pin).deinit()
            out.append("free")
        except ValueError as e:
            out.append(str(e))
    return ", ".join(out)
