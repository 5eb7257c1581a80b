# Every method and property of every class of the built-in modules, handed
# a self that is not one of its objects: a method taken from the class's
# dict and called on an int and on an object of another native class, a
# property copied into a Python class and read and written there.  Each
# must raise TypeError before it touches a record; what does anything else
# is listed by name, so a crash, a new member or a lost check shows in the
# transcript.  The class's own object and an object of a Python subclass
# must still be taken.
import displayio

# Every built-in module of the board (help("modules")) whose classes are
# bindings of this system; the language's own types are left out.
BUILTIN = """aesio analogio async_spi audiobusio audiocore audiodelays audiofilters audiofreeverb audiomixer
audiomp3 bitbangio bitmapfilter bitmaptools board busdisplay busio codeop digitalio displayio epaperdisplay
fontio fourwire framebufferio getpass gifio hashlib hostnetwork i2cdisplaybus ipaddress jpegio keypad
keypad_demux locale lvfontio microcontroller msgpack nvm os pwmio rainbowio rotaryio rtc sdcardio
sharpdisplay socketpool ssl storage supervisor synthio terminalio tilepalettemapper time touchio traceback
vandrell_bus_device.i2c_device vandrell_bus_device.spi_device vectorio warnings watchdog zephyr_display
zlib""".split()

# A class's dict hands out its native methods as functions that check their
# self first, so the kit's own context-manager rows (shared by many classes)
# are called like any method.  Members that would end or reset the board even
# when called rightly would be left out here (none so far: reset and reload
# are module functions).


def module(name):
    found = __import__(name)
    for part in name.split(".")[1:]:
        found = getattr(found, part)
    return found


def outcome(fn):
    try:
        result = fn()
        if hasattr(result, "send"):  # an asynchronous method: run it
            result.send(None)
        return "works"
    except TypeError:
        return "TypeError"
    except Exception as e:
        return type(e).__name__


def refused(fn):
    """The outcome of fn called with 0 to 3 further arguments: TypeError when
    every call raises it, else the first other outcome."""
    for n in range(4):
        got = outcome(lambda: fn(*([0] * n)))
        if got != "TypeError":
            return "%s(%d args)" % (got, n)
    return "TypeError"


class Holder:
    pass


STRANGERS = (5, displayio.Palette(2), Holder())
OTHER = displayio.Bitmap(2, 2, 2)  # the stranger for Palette itself

def check(key, cls):
    """One line: the members of cls that do anything but refuse a foreign
    self, then its static and class methods."""
    others = []
    statics = []
    strangers = [s for s in STRANGERS if type(s) is not cls] + ([OTHER] if cls is displayio.Palette else [])
    for name in sorted(cls.__dict__):
        member = cls.__dict__[name]
        if isinstance(member, (type, cls)):  # a nested class, a member value
            continue
        if isinstance(member, property):
            Holder.p = member
            holder = Holder()
            got = outcome(lambda: holder.p)
            if got not in ("TypeError", "AttributeError"):  # AttributeError: write-only
                others.append(name + " " + got)
            got = outcome(lambda: setattr(holder, "p", 0))
            if got not in ("TypeError", "AttributeError"):  # AttributeError: read-only
                others.append(name + "= " + got)
            del Holder.p
        elif isinstance(member, (staticmethod, classmethod)):
            statics.append(name)
        elif callable(member):
            for stranger in strangers:
                got = refused(lambda *args: member(stranger, *args))
                if got != "TypeError":
                    others.append("%s(%s) %s" % (name, type(stranger).__name__, got))
    line = key + " " + (", ".join(others) if others else "all refuse")
    if statics:
        line += "; static or class methods: " + ", ".join(statics)
    print(line)


# The language's own types, which module attributes may be.
LANGUAGE = (str, bytes, int, float, bool, tuple, list, dict, type(None), type(displayio), type(check), type(len))

print("-- members given a foreign self")
checked = []
instances = []
for module_name in BUILTIN:
    mod = module(module_name)
    for name in sorted(dir(mod)):
        value = getattr(mod, name)
        if isinstance(value, type) and not name.startswith("_"):
            checked.append(value)
            check(module_name + "." + name, value)
        elif not isinstance(value, type) and not isinstance(value, LANGUAGE):
            instances.append((module_name + "." + name, type(value)))
print(len(checked), "classes")
# Classes a program meets only through an object a module holds
# (supervisor.runtime, board.DISPLAY ...).
for key, cls in instances:
    if cls not in checked and cls.__dict__:  # a native function's type has no members
        checked.append(cls)
        check("type(%s)" % key, cls)

print("-- the class's own objects")
bitmap = displayio.Bitmap(2, 2, 4)
displayio.Bitmap.__dict__["fill"](bitmap, 3)
print("own object", bitmap[0])


class MyBitmap(displayio.Bitmap):
    pass


mine = MyBitmap(2, 2, 4)
displayio.Bitmap.__dict__["fill"](mine, 2)
print("Python subclass through the dict", mine[1])
mine.fill(1)
print("Python subclass as a method", mine[1], mine.width)


class Half(displayio.Bitmap):
    def __init__(self):
        pass  # no super().__init__(): no native part yet


print("subclass without its native part", outcome(lambda: displayio.Bitmap.__dict__["fill"](Half(), 1)))
print("the board lives")
