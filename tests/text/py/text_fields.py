# Precision, width and fill of text fields count characters, not bytes:
# a precision never cuts a character, padding makes up whole characters,
# and any one character may fill.  Prints what CPython prints.

# (format, arguments): str.format for texts with a "{", % for the others
cases = [
    # precision
    ("{:.1}", ("€",)), ("{:.2}", ("é€x",)), ("{:.0}|{:.9}", ("é€", "é€")), ("{!r:.2}", ("é",)),
    ("%.1s", ("€",)), ("%.2r", ("é",)), ("%5.1s|", ("€é",)), ("%(k).1s", {"k": "😀x"}),
    # width
    ("%5s|%-5s|", ("é", "€")), ("%-4r|", ("é",)), ("{:^7}|{:>3}|{:<4}|", ("€", "€", "é")),
    ("%c|%3c|%-3c|", (0x20AC, 0x20AC, "a")), ("{:3c}|", (0x1F600,)), ("{:<3}|", ("€€€€",)),
    # fill, with and without the "=" alignment
    ("{:€^7}", ("ab",)), ("{:é<5}", (3,)), ("{:😀^9}", ("x",)), ("{:{}^{}}", ("a", "é", 5)),
    ("{:€=8.2f}", (-1.5,)), ("{:€>10,}", (1234567,)), ("{:€<8x}", (255,)), ("{:€^9%}", (0.5,)),
    ("{:€^8}", (1.5,)), ("{:é>5d}", (12,)), ("{:€=+10.3e}", (12.5,)), ("{:x^5}", ("€",)),
    ("{:=6}|{:*=6}|{:=+6}|{:0=6}|{:=6}", (-3, -3, 3, -3, 2.5)),
    ("{:#=8x}|{:=#8x}|{:_=10}|{:=010}", (255, -255, -12345, -5)),
    ("{:\x00<3}|{:*<3}|{:0^5}", ("a", "b", "c")),
]
for fmt, args in cases:
    text = fmt.format(*args) if "{" in fmt else fmt % args
    print(repr(fmt), repr(text), len(text))

# An f-string takes the same path.
word = "€uro"
print(f"{word:>6.2}|{word:é^8}|{word!r:.3}|")
# Bytes count bytes.
print(b"%5s|%.1s|" % (b"\xe2\x82\xac", b"\xe2\x82\xac"))


def error_kind(fn):
    try:
        fn()
    except (ValueError, TypeError) as e:
        return type(e).__name__
    return "no error"


for fmt, arg in (("{:=}", "a"), ("{:€=5}", "a"), ("{:€}", 1), ("{:é<é}", 1)):
    print(repr(fmt), error_kind(lambda: fmt.format(arg)))
for fmt, arg in (("%c", "ab"), ("%c", "é€"), ("%c", "")):
    print(repr(fmt), repr(arg), error_kind(lambda: fmt % arg))
