# keypad_demux.DemuxKeyMatrix: 2^n rows by m columns, or m by 2^n with
# transpose; its constructor checks; address pins driven, columns pulled.
import digitalio
import keypad_demux
import microcontroller

p = microcontroller.pin
addr = (p.P_01, p.P_02, p.P_03)
cols = (p.P_04, p.P_05)
m = keypad_demux.DemuxKeyMatrix(addr, cols)
print(m.key_count, m.key_number_to_row_column(15), m.row_column_to_key_number(5, 1), len(m.events))
m.deinit()
t = keypad_demux.DemuxKeyMatrix(addr, cols, transpose=True)
print(t.key_count, t.row_column_to_key_number(1, 5), t.key_number_to_row_column(13))
for f in (lambda: t.row_column_to_key_number(2, 0), lambda: t.row_column_to_key_number(0, 8)):
    try:
        f()
    except ValueError as e:
        print("ValueError", e)
t.deinit()
t.deinit()
for label, f in (("shared pin", lambda: keypad_demux.DemuxKeyMatrix(addr, (p.P_03,))),
                 ("duplicate address", lambda: keypad_demux.DemuxKeyMatrix((p.P_01, p.P_01), cols)),
                 ("threshold 128", lambda: keypad_demux.DemuxKeyMatrix(addr, cols, debounce_threshold=128)),
                 ("max_events 0", lambda: keypad_demux.DemuxKeyMatrix(addr, cols, max_events=0)),
                 ("deinitialised", lambda: t.events)):
    try:
        f()
    except Exception as e:
        print(label, type(e).__name__, e)
with keypad_demux.DemuxKeyMatrix(addr, cols, columns_to_anodes=False) as d:
    print(d.key_count)
print(digitalio.DigitalInOut(p.P_01).value)
