#!/usr/bin/env python3
"""Writes precompiled .qly modules from a small assembly text.

The board only reads .qly files; they come from an outside tool.  This is
such a tool for tests: it knows the file format and the bytecode encodings
independently of the firmware's own emitter and loader.

Assembly:
    .file NAME                    source file name (entry 0 of the string table)
    .code NAME key=value ...      a code object; nested .code blocks are its
                                  children, numbered in order of appearance
        locals=N stack=N exc=N pos=N kwonly=N def=N flags=N
        args=a,b,c cells=0,2      parameter names (local order), cell locals
    LABEL:                        a jump target
    .line N                       the following code belongs to source line N
    .byte 0x60                    a raw byte (for malformed code)
    OPCODE [operands]             e.g. load_const_small_int 5, jump L1,
                                  unwind_jump L1 0x81, binary_op ADD,
                                  load_const_obj 1.5, make_closure 0 2
    .end
"""
import argparse
import ast
import os
import sys

OPS = {
    "load_const_string": (0x10, "qstr"), "load_name": (0x11, "qstr"), "load_global": (0x12, "qstr"),
    "load_attr": (0x13, "qstr"), "load_method": (0x14, "qstr"), "load_super_method": (0x15, "qstr"),
    "store_name": (0x16, "qstr"), "store_global": (0x17, "qstr"), "store_attr": (0x18, "qstr"),
    "delete_name": (0x19, "qstr"), "delete_global": (0x1A, "qstr"), "import_name": (0x1B, "qstr"),
    "import_from": (0x1C, "qstr"),
    "make_closure": (0x20, "child_byte"), "make_closure_defargs": (0x21, "child_byte"),
    "load_const_small_int": (0x22, "sint"), "load_const_obj": (0x23, "obj"),
    "load_fast_n": (0x24, "uint"), "load_deref": (0x25, "uint"), "store_fast_n": (0x26, "uint"),
    "store_deref": (0x27, "uint"), "delete_fast": (0x28, "uint"), "delete_deref": (0x29, "uint"),
    "build_tuple": (0x2A, "uint"), "build_list": (0x2B, "uint"), "build_map": (0x2C, "uint"),
    "build_set": (0x2D, "uint"), "build_slice": (0x2E, "uint"), "store_comp": (0x2F, "uint"),
    "unpack_sequence": (0x30, "uint"), "unpack_ex": (0x31, "uint"), "make_function": (0x32, "child"),
    "make_function_defargs": (0x33, "child"), "call_function": (0x34, "call"),
    "call_function_var_kw": (0x35, "call"), "call_method": (0x36, "call"), "call_method_var_kw": (0x37, "call"),
    "unwind_jump": (0x40, "unwind"), "jump": (0x42, "jump"), "pop_jump_if_true": (0x43, "jump"),
    "pop_jump_if_false": (0x44, "jump"), "jump_if_true_or_pop": (0x45, "jump"),
    "jump_if_false_or_pop": (0x46, "jump"), "setup_with": (0x47, "jump"), "setup_except": (0x48, "jump"),
    "setup_finally": (0x49, "jump"), "pop_except_jump": (0x4A, "jump"), "for_iter": (0x4B, "jump"),
    "load_const_false": (0x50, None), "load_const_none": (0x51, None), "load_const_true": (0x52, None),
    "load_null": (0x53, None), "load_build_class": (0x54, None), "load_subscr": (0x55, None),
    "store_subscr": (0x56, None), "dup_top": (0x57, None), "dup_top_two": (0x58, None), "pop_top": (0x59, None),
    "rot_two": (0x5A, None), "rot_three": (0x5B, None), "with_cleanup": (0x5C, None), "end_finally": (0x5D, None),
    "get_iter": (0x5E, None), "get_iter_stack": (0x5F, None), "store_map": (0x62, None),
    "return_value": (0x63, None), "raise_last": (0x64, None), "raise_obj": (0x65, None),
    "raise_from": (0x66, None), "yield_value": (0x67, None), "yield_from": (0x68, None),
    "import_star": (0x69, None),
    # forms that pick the one-byte opcode when the argument allows it
    "load_fast": (None, "fast"), "store_fast": (None, "fast"), "load_int": (None, "int"),
    "unary_op": (0xD0, "unary"), "binary_op": (0xD7, "binary"),
}
UNARY = ["POSITIVE", "NEGATIVE", "INVERT", "NOT"]
BINARY = ["LESS", "MORE", "EQUAL", "LESS_EQUAL", "MORE_EQUAL", "NOT_EQUAL", "IN", "IS", "EXCEPTION_MATCH",
          "INPLACE_OR", "INPLACE_XOR", "INPLACE_AND", "INPLACE_LSHIFT", "INPLACE_RSHIFT", "INPLACE_ADD",
          "INPLACE_SUBTRACT", "INPLACE_MULTIPLY", "INPLACE_MAT_MULTIPLY", "INPLACE_FLOOR_DIVIDE",
          "INPLACE_TRUE_DIVIDE", "INPLACE_MODULO", "INPLACE_POWER", "OR", "XOR", "AND", "LSHIFT", "RSHIFT", "ADD",
          "SUBTRACT", "MULTIPLY", "MAT_MULTIPLY", "FLOOR_DIVIDE", "TRUE_DIVIDE", "MODULO", "POWER"]


def uint(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, (v & 0x7F) | 0x80)
        v >>= 7
    return bytes(out)


def sint(v):
    groups = []
    while True:
        groups.insert(0, v & 0x7F)
        v >>= 7
        if v in (0, -1):
            break
    if v == -1 and not groups[0] & 0x40:
        groups.insert(0, 0x7F)
    elif v == 0 and groups[0] & 0x40:
        groups.insert(0, 0)
    return bytes([g | 0x80 for g in groups[:-1]] + [groups[-1]])


def signature(n_state, n_exc, flags, n_pos, n_kwonly, n_def):
    s, e, f, a, k, d = n_state - 1, n_exc, flags, n_pos, n_kwonly, n_def
    z = (s & 0xF) << 3 | (e & 1) << 2 | (a & 3)
    s, e, a = s >> 4, e >> 1, a >> 2
    out = []
    while s or e or f or a or k or d:
        out.append(z | 0x80)
        z = (f & 1) << 6 | (s & 3) << 4 | (k & 1) << 3 | (a & 1) << 2 | (e & 1) << 1 | (d & 1)
        s, e, f, a, k, d = s >> 2, e >> 1, f >> 1, a >> 1, k >> 1, d >> 1
    out.append(z)
    return bytes(out)


def size_field(n_info, n_cell):
    out = []
    while n_info > 63 or n_cell > 1:
        out.append(0x80 | (n_info & 0x3F) << 1 | (n_cell & 1))
        n_info >>= 6
        n_cell >>= 1
    out.append((n_info & 0x3F) << 1 | (n_cell & 1))
    return bytes(out)


def line_table(points):
    """Entries for (offset, line) points, from line 1 at offset 0."""
    out = []
    last_off, last_line = 0, 1
    for off, line in points:
        if line <= last_line:
            continue
        b, l = off - last_off, line - last_line
        while b or l:
            if l >= 7 and b <= 15:
                n = min(l, 2047)
                out += [0x80 | ((n >> 4) & 0x70) | b, n & 0xFF]
                b, l = 0, l - n
            else:
                nb = min(b, 31)
                nl = 0 if b > 31 else min(l, 3)
                out.append(nb | nl << 5)
                b, l = b - nb, l - nl
        last_off, last_line = off, line
    return bytes(out)


class Module:
    def __init__(self, static_qstrs):
        self.static = {s: i + 1 for i, s in enumerate(static_qstrs)}
        self.qstrs = []
        self.consts = []

    def qstr(self, name):
        if name not in self.qstrs:
            self.qstrs.append(name)
        return self.qstrs.index(name)

    def const(self, value):
        key = (type(value).__name__, repr(value))
        keys = [(type(c).__name__, repr(c)) for c in self.consts]
        if key not in keys:
            self.consts.append(value)
            keys.append(key)
        return keys.index(key)


class Code:
    def __init__(self, name, opts):
        self.name = name
        self.opts = opts
        self.items = []      # (kind, value): op, label, line, byte
        self.children = []


def parse(text):
    file_name = None
    stack = []
    top = None
    for lineno, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        try:
            if line.startswith(".file"):
                file_name = line.split(None, 1)[1]
            elif line.startswith(".code"):
                parts = line.split()
                opts = dict(p.split("=", 1) for p in parts[2:])
                code = Code(parts[1], opts)
                if stack:
                    stack[-1].children.append(code)
                else:
                    top = code
                stack.append(code)
            elif line == ".end":
                stack.pop()
            elif line.startswith(".line"):
                stack[-1].items.append(("line", int(line.split()[1])))
            elif line.startswith(".byte"):
                stack[-1].items.append(("byte", int(line.split()[1], 0)))
            elif line.endswith(":"):
                stack[-1].items.append(("label", line[:-1]))
            else:
                parts = line.split(None, 1)
                if parts[0] not in OPS:
                    raise ValueError("unknown opcode " + parts[0])
                stack[-1].items.append(("op", (parts[0], parts[1] if len(parts) > 1 else "")))
        except (ValueError, IndexError) as e:
            sys.exit("line %d: %s" % (lineno, e))
    if top is None or file_name is None:
        sys.exit("need .file and .code")
    return file_name, top


def encode_op(mod, name, arg, labels, offset, sizes, index):
    """Bytes of one instruction; jump sizes come from sizes[index]."""
    opcode, kind = OPS[name]
    args = arg.split()
    if kind is None:
        return bytes([opcode])
    if kind == "fast":
        n = int(args[0])
        base = 0xB0 if name == "load_fast" else 0xC0
        if n < 16:
            return bytes([base + n])
        return bytes([0x24 if name == "load_fast" else 0x26]) + uint(n)
    if kind == "int":
        v = int(args[0])
        if -16 <= v < 48:
            return bytes([0x80 + v])
        return bytes([0x22]) + sint(v)
    if kind == "unary":
        return bytes([opcode + UNARY.index(args[0])])
    if kind == "binary":
        return bytes([opcode + BINARY.index(args[0])])
    if kind == "qstr":
        return bytes([opcode]) + uint(mod.qstr(args[0]))
    if kind == "sint":
        return bytes([opcode]) + sint(int(args[0]))
    if kind == "obj":
        return bytes([opcode]) + uint(mod.const(ast.literal_eval(arg)))
    if kind in ("uint", "child"):
        return bytes([opcode]) + uint(int(args[0], 0))
    if kind == "child_byte":
        return bytes([opcode]) + uint(int(args[0])) + bytes([int(args[1], 0)])
    if kind == "call":
        p, k = int(args[0]), int(args[1]) if len(args) > 1 else 0
        return bytes([opcode]) + uint(p | k << 8)
    # jumps: offset relative to the end of the offset bytes
    signed = opcode < 0x45
    long_form = sizes[index]
    if labels is None:  # sizing only
        return bytes(1 + (2 if long_form else 1) + (1 if kind == "unwind" else 0))
    after = offset + 1 + (2 if long_form else 1)
    rel = labels.get(args[0], 0) - after
    if long_form:
        v = rel + (0x4000 if signed else 0)
        if not 0 <= v <= 0x7FFF:
            raise ValueError("jump too far")
        out = bytes([opcode, (v & 0x7F) | 0x80, v >> 7])
    else:
        out = bytes([opcode, rel + 0x40 if signed else rel])
    if kind == "unwind":
        out += bytes([int(args[1], 0)])
    return out


def fits_short(opcode, rel):
    return -64 <= rel <= 63 if opcode < 0x45 else 0 <= rel <= 127


def assemble(mod, code, long_jumps):
    o = code.opts
    num_locals, stack = int(o.get("locals", 0)), int(o.get("stack", 4))
    n_state = max(1, num_locals + stack)
    args = [a for a in o.get("args", "").split(",") if a]
    cells = [int(c) for c in o.get("cells", "").split(",") if c]
    n_pos, n_kwonly = int(o.get("pos", len(args))), int(o.get("kwonly", 0))
    sig = signature(n_state, int(o.get("exc", 0)), int(o.get("flags", 0)), n_pos, n_kwonly, int(o.get("def", 0)))

    # Opcodes with jump sizes settled: start long, shorten while it fits.
    n_items = len(code.items)
    sizes = [True] * n_items
    while True:
        labels, offset, points, pieces = {}, 0, [], []
        for i, (kind, value) in enumerate(code.items):
            if kind == "label":
                labels[value] = offset
            elif kind == "line":
                points.append((offset, value))
            elif kind == "byte":
                offset += 1
            else:
                offset += len(encode_op(mod, value[0], value[1], None, offset, sizes, i))
        offset, changed, ops = 0, False, b""
        for i, (kind, value) in enumerate(code.items):
            if kind == "byte":
                ops += bytes([value])
            elif kind == "op":
                piece = encode_op(mod, value[0], value[1], labels, len(ops), sizes, i)
                opcode, okind = OPS[value[0]]
                if okind in ("jump", "unwind") and sizes[i] and not long_jumps:
                    target = labels.get(value[1].split()[0], 0)
                    if fits_short(opcode, target - (len(ops) + 2)):
                        sizes[i] = False
                        changed = True
                ops += piece
        if not changed:
            break

    info = uint(mod.qstr(code.name))
    for i in range(n_pos + n_kwonly):
        info += uint(mod.qstr(args[i] if i < len(args) else "*"))
    info += line_table(points)
    blob = sig + size_field(len(info), len(cells)) + info + bytes(cells) + ops
    out = uint(len(blob) << 3 | (4 if code.children else 0)) + blob
    if code.children:
        out += uint(len(code.children))
        for child in code.children:
            out += assemble(mod, child, long_jumps)
    return out


def encode_qstr(mod, name, use_static):
    if use_static and name in mod.static and mod.static[name] < 217:
        return uint(mod.static[name] << 1 | 1)
    data = name.encode()
    return uint(len(data) << 1) + data + b"\0"


def encode_const(value):
    if value is None:
        return b"\x01"
    if value is False:
        return b"\x02"
    if value is True:
        return b"\x03"
    if value is Ellipsis:
        return b"\x04"
    if isinstance(value, str):
        data = value.encode()
        return b"\x05" + uint(len(data)) + data + b"\0"
    if isinstance(value, bytes):
        return b"\x06" + uint(len(value)) + value + b"\0"
    if isinstance(value, int):
        text = str(value).encode()
        return b"\x07" + uint(len(text)) + text
    if isinstance(value, float):
        text = repr(value).encode()
        return b"\x08" + uint(len(text)) + text
    if isinstance(value, complex):
        text = (repr(value.imag) + "j").encode()
        return b"\x09" + uint(len(text)) + text
    if isinstance(value, tuple):
        return b"\x0A" + uint(len(value)) + b"".join(encode_const(v) for v in value)
    raise ValueError("no constant kind for %r" % (value,))


def read_static_qstrs(defs_path):
    static, section = [], None
    with open(defs_path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line
            elif section == "[static]" and line.startswith('"'):
                static.append(ast.literal_eval(line))
    return static


def write_qly(text, static_qstrs, long_jumps=False, use_static=True, features=0, small_int_bits=31):
    file_name, top = parse(text)
    mod = Module(static_qstrs)
    mod.qstr(file_name)
    code = assemble(mod, top, long_jumps)
    out = bytes([ord("B"), 6, features, small_int_bits])
    out += uint(len(mod.qstrs)) + uint(len(mod.consts))
    out += b"".join(encode_qstr(mod, q, use_static) for q in mod.qstrs)
    out += b"".join(encode_const(c) for c in mod.consts)
    return out + code


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--long-jumps", action="store_true", help="write every jump in its long form")
    ap.add_argument("--qstrdefs", default=os.path.join(os.path.dirname(__file__), "..", "py", "qstrdefs.txt"))
    args = ap.parse_args()
    with open(args.input, encoding="utf-8") as f:
        data = write_qly(f.read(), read_static_qstrs(args.qstrdefs), args.long_jumps)
    with open(args.output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
