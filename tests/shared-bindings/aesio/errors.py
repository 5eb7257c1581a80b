# The checks of aesio.AES, each in its order: key, then mode, then IV; the
# length checks of encrypt_into and decrypt_into.
import aesio

KEY = bytes(16)


def attempt(what, call):
    try:
        call()
        print(what, "accepted")
    except (ValueError, TypeError, NotImplementedError) as e:
        print(what, type(e).__name__ + ":", e)


attempt("15-byte key, bad mode", lambda: aesio.AES(bytes(15), 3))
attempt("mode 3", lambda: aesio.AES(KEY, 3))
attempt("8-byte IV", lambda: aesio.AES(KEY, aesio.MODE_CBC, bytes(8)))
attempt("IV None", lambda: aesio.AES(KEY, aesio.MODE_CBC, None))
attempt("IV 5 (no buffer)", lambda: aesio.AES(KEY, aesio.MODE_CBC, 5))
attempt("IV a list", lambda: aesio.AES(KEY, aesio.MODE_CBC, IV=[0] * 16))
attempt("counter and segment_size", lambda: aesio.AES(KEY, aesio.MODE_CTR, bytes(16), counter=7, segment_size=128))
a = aesio.AES(KEY)
attempt("rekey with 17 bytes", lambda: a.rekey(bytes(17)))
attempt("rekey with a 15-byte IV", lambda: a.rekey(KEY, bytes(15)))
attempt("rekey with IV 1.5", lambda: a.rekey(KEY, 1.5))


def set_mode(value):
    a.mode = value


attempt("mode = 4", lambda: set_mode(4))
print("mode still", a.mode)
attempt("different lengths", lambda: a.encrypt_into(bytes(16), bytearray(32)))
attempt("ECB on 32 bytes", lambda: a.encrypt_into(bytes(32), bytearray(32)))
a.mode = aesio.MODE_CBC
attempt("CBC on 20 bytes", lambda: a.decrypt_into(bytes(20), bytearray(20)))
attempt("CBC into bytes", lambda: a.encrypt_into(bytes(16), bytes(16)))
a.mode = aesio.MODE_CTR
attempt("CTR on 5 bytes", lambda: a.encrypt_into(bytes(5), bytearray(5)))
