#!/usr/bin/env python3
"""Generates the constant interned-string pools.

Inputs: py/qstrdefs.txt (the fixed-number strings and extra texts) and the
source files, scanned for QL_QSTR_<name>.  A name stands for its text with
letters, digits and "_" as they are and every other character spelled as an
underscored word (see ESCAPES); names whose text has such characters must be
listed in qstrdefs.txt, so that every name decodes in exactly one way.

Outputs:
  qstrdefs.generated.h  the enumeration of QL_QSTR_ names and their numbers
  qstrdata.generated.h  hashes, text blobs and offsets of the two pools
  qstrlist.txt          every constant text in number order (one Python
                        literal per line), for the message compressor
"""
import argparse
import ast
import re
import sys

from genutil import write_if_changed

ESCAPES = {
    " ": "space", "#": "hash", "%": "percent", "*": "star", "-": "hyphen", ".": "dot",
    "/": "slash", ":": "colon", "<": "lt", ">": "gt", "{": "brace_open", "}": "brace_close",
    ",": "comma", "=": "equal", "(": "paren_open", ")": "paren_close", "[": "bracket_open",
    "]": "bracket_close", "!": "bang", "@": "at", "+": "plus", "&": "amp", "|": "pipe",
    "^": "caret", "~": "tilde", "?": "question", "\\": "backslash", "'": "quote",
    '"': "dquote", ";": "semicolon", "$": "dollar", "`": "backtick",
}
NAME_RE = re.compile(r"\bQL_QSTR_(\w*)")
ESCAPED_RE = re.compile(r"_(%s|0x[0-9a-f]{2})_" % "|".join(ESCAPES.values()))
# Enumeration members that are not strings.
RESERVED = {"null", "number_of", "number_of_static", "start_of_main"}


def encode_name(text):
    out = []
    for ch in text:
        if ch.isascii() and (ch.isalnum() or ch == "_"):
            out.append(ch)
        elif ch in ESCAPES:
            out.append("_%s_" % ESCAPES[ch])
        else:
            out.extend("_0x%02x_" % b for b in ch.encode("utf-8"))
    return "".join(out)


def compute_hash(data):
    h = 5381 & 0xFF
    for b in data:
        h = ((h * 33) ^ b) & 0xFF
    return h or 1


def read_defs(path):
    sections = {"static": [], "main": []}
    current = None
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                current = line.strip("[]")
                continue
            try:
                sections[current].append(ast.literal_eval(line))
            except (KeyError, ValueError, SyntaxError):
                sys.exit("%s:%d: bad entry %r" % (path, lineno, line))
    return sections


def scan_sources(paths):
    names = set()
    for path in paths:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                names.update(NAME_RE.findall(f.read()))
        except OSError:
            pass
    return names




def c_string(data):
    out = []
    for b in data:
        if 32 <= b < 127 and chr(b) not in '"\\?':
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def pool_arrays(suffix, entries):
    blobs, offsets, hashes = [], [], []
    off = 0
    for t in entries:
        data = b"" if t is None else t.encode("utf-8")
        offsets.append(off)
        hashes.append(0 if t is None else compute_hash(data))
        blobs.append(data + b"\0")
        off += len(data) + 1
    offsets.append(off)
    if off > 0xFFFF:
        sys.exit("constant string blob too large for 16-bit offsets")
    s = "static const qstr_hash_t ql_qstr_const_hashes%s[] = {%s};\n" % (suffix, ", ".join(map(str, hashes)))
    s += "static const qstr_offset_t ql_qstr_const_offsets%s[] = {%s};\n" % (suffix, ", ".join(map(str, offsets)))
    s += "static const char ql_qstr_const_blob%s[] =\n" % suffix
    s += "\n".join("    " + c_string(b) for b in blobs) + ";\n"
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--defs", required=True)
    ap.add_argument("--out-enum", required=True)
    ap.add_argument("--out-data", required=True)
    ap.add_argument("--out-list", required=True)
    ap.add_argument("--sources", required=True, help="file holding the ';'-separated source paths")
    args = ap.parse_args()

    defs = read_defs(args.defs)
    static = defs["static"]
    known = {encode_name(t): t for t in static + defs["main"]}
    with open(args.sources) as f:
        sources = [p.strip() for p in f.read().split(";") if p.strip()]
    texts = set(defs["main"])
    for name in scan_sources(sources):
        if name in RESERVED:
            continue
        if name in known:
            texts.add(known[name])
        elif ESCAPED_RE.search(name):
            sys.exit("QL_QSTR_%s: looks like an escaped text; list the text in %s" % (name, args.defs))
        else:
            texts.add(name)
    static_set = set(static)
    main_pool = sorted((t for t in texts if t not in static_set), key=lambda t: t.encode("utf-8"))
    for t in static + main_pool:
        if len(t.encode("utf-8")) > 255:
            sys.exit("interned string too long: %r" % t)
    # Number 0 is the null string: empty text, stored hash 0.
    static_pool = [None] + static

    enum = ["// Generated by tools/makeqstrdata.py; do not edit.\n#pragma once\n",
            "enum : qstr {\n    QL_QSTRnull,\n"]
    enum += ["    QL_QSTR_%s,\n" % encode_name(t) for t in static]
    enum.append("    QL_QSTRnumber_of_static,\n    QL_QSTRstart_of_main = QL_QSTRnumber_of_static - 1,\n")
    enum += ["    QL_QSTR_%s,\n" % encode_name(t) for t in main_pool]
    enum.append("    QL_QSTRnumber_of,\n};\n")
    write_if_changed(args.out_enum, "".join(enum))

    data = "// Generated by tools/makeqstrdata.py; do not edit.\n#pragma once\n"
    data += "#define QL_QSTR_CONST_STATIC_COUNT %d\n" % len(static_pool)
    data += "#define QL_QSTR_CONST_MAIN_COUNT %d\n" % len(main_pool)
    data += pool_arrays("_static", static_pool) + pool_arrays("", main_pool)
    write_if_changed(args.out_data, data)
    write_if_changed(args.out_list, "".join(repr("" if t is None else t) + "\n" for t in static_pool + main_pool))


if __name__ == "__main__":
    main()
