#!/usr/bin/env python3
"""Compresses the message catalogue into constant records.

Each distinct message text becomes a record: its expanded length in one byte,
then a bit stream of canonical Huffman codes, most significant bit first.  A
code stands for a character, a word of a shared word list, or an escape that
names a constant interned string by its 11-bit number.  Which of three code
tables applies is chosen by the class of the byte appended last.

The compressor:
  1. picks the word list greedily, estimating what each candidate fragment
     saves from per-context character costs;
  2. splits every text into symbols with a shortest-path search over the
     estimated code lengths, builds length-limited canonical codes from the
     resulting counts, and repeats with the real code lengths while the total
     shrinks;
  3. emits the tables and one record per distinct text.

Outputs: a header with a QL_MSG_<name> macro per message and the
QL_MSG_TABLE_ENTRIES list, and the source holding tables and records.  The
header depends only on the catalogue's names and texts, so adding an
interned string rebuilds the tables without recompiling every user.
"""
import argparse
import ast
import heapq
import math
import re
import sys
from typing import NamedTuple

from genutil import write_if_changed

SYMBOL_QSTR = 1
QSTR_BITS = 11
WORD_BASE = 128
MAX_WORDS = 107
MIN_WORD_LEN = 2
MAX_WORD_LEN = 11
MAX_CODE_LEN = 13
MAX_TEXT_LEN = 255
N_TABLES = 3
# Code table used after each character class: start or space; lower case,
# upper case and non-ASCII; digit, percent sign and other characters.
CLASS_MAP = (0, 1, 1, 2, 2, 2, 1)
# Improvement rounds of the symbol split; the total settles after two or three.
MAX_ROUNDS = 6
# Word selection prices a word's code as if one symbol in WORD_BITS_SCALE
# times the character count were that word; overpricing short, frequent
# fragments a little leaves room for longer words and gave the smallest
# records on large catalogues.
WORD_BITS_SCALE = 3.0
# Bits assumed for the escape's own code before any table exists.
ESCAPE_CODE_ESTIMATE = 6

LINE_RE = re.compile(r'^([A-Za-z_][A-Za-z0-9_]*)\s+"((?:[^"\\]|\\.)*)"\s*$')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}
ALLOWED_CONTROLS = "\n\r\t"


class CatalogueError(Exception):
    pass


# --- reading the inputs --------------------------------------------------------

def unescape(body):
    out = []
    i = 0
    while i < len(body):
        ch = body[i]
        if ch == "\\":
            esc = body[i + 1]
            if esc not in ESCAPES:
                raise CatalogueError("unsupported escape \\%s (use \\n \\r \\t \\\\ \\\")" % esc)
            out.append(ESCAPES[esc])
            i += 2
            continue
        out.append(ch)
        i += 1
    return "".join(out)


def parse_catalogue(lines, path="<catalogue>"):
    """Answers [(name, text)] in catalogue order, or raises CatalogueError
    naming the file and line of the first bad entry."""
    messages = []
    seen = {}
    for lineno, line in enumerate(lines, 1):
        where = "%s:%d: " % (path, lineno)
        s = line.strip()
        if not s or s.startswith("#"):
            continue
        m = LINE_RE.match(s)
        if not m:
            raise CatalogueError(where + 'expected NAME "TEXT"')
        name = m.group(1)
        try:
            text = unescape(m.group(2))
        except CatalogueError as e:
            raise CatalogueError(where + "message %s: %s" % (name, e)) from None
        if name in seen:
            raise CatalogueError(where + "duplicate message name %s (first on line %d)" % (name, seen[name]))
        for ch in text:
            if ord(ch) > 126 or (ord(ch) < 32 and ch not in ALLOWED_CONTROLS):
                raise CatalogueError(where + "message %s: character U+%04X is not printable ASCII"
                                     % (name, ord(ch)))
        if len(text) > MAX_TEXT_LEN:
            raise CatalogueError(where + "message %s is %d bytes long; the limit is %d"
                                 % (name, len(text), MAX_TEXT_LEN))
        seen[name] = lineno
        messages.append((name, text))
    return messages


def read_catalogue(path):
    try:
        with open(path, encoding="utf-8") as f:
            return parse_catalogue(f, path)
    except UnicodeDecodeError as e:
        raise CatalogueError("%s: not UTF-8 text (%s)" % (path, e)) from None


def read_qstrs(path):
    """Answers {text: number} for the constant interned strings an escape can
    name (numbers below 2048, non-empty texts; the lowest number wins)."""
    numbers = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f):
            if number >= 1 << QSTR_BITS:
                break
            text = ast.literal_eval(line)
            if text and text not in numbers:
                numbers[text] = number
    return numbers


# --- character classes -----------------------------------------------------------

def char_class(byte):
    if byte == 0x20:
        return 0
    if 0x61 <= byte <= 0x7A:
        return 1
    if 0x41 <= byte <= 0x5A:
        return 2
    if 0x30 <= byte <= 0x39:
        return 3
    if byte == 0x25:
        return 5
    if byte >= 0x80:
        return 6
    return 4


TABLE_AFTER = [CLASS_MAP[char_class(b)] for b in range(256)]
START_TABLE = CLASS_MAP[0]


def contexts(text):
    """The code table in force before each position of the text: it depends
    only on the byte before, whatever symbol produced it."""
    return [START_TABLE] + [TABLE_AFTER[ord(c)] for c in text[:-1]]


# --- length-limited canonical codes ---------------------------------------------

def limited_code_lengths(weights, max_len=MAX_CODE_LEN):
    """Optimal prefix-code lengths no longer than max_len bits (package-merge).
    `weights` is a list of (weight, key) with distinct sortable keys; answers
    {key: length}.  A lone symbol gets a one-bit code."""
    n = len(weights)
    if n == 0:
        return {}
    if n == 1:
        return {weights[0][1]: 1}
    if n > 1 << max_len:
        raise ValueError("%d symbols do not fit in %d-bit codes" % (n, max_len))
    leaves = sorted(weights)
    # A package is (weight, tuple of leaf indices it contains, with repeats).
    originals = [(w, (i,)) for i, (w, _) in enumerate(leaves)]
    packages = originals
    for _ in range(max_len - 1):
        paired = [(packages[i][0] + packages[i + 1][0], packages[i][1] + packages[i + 1][1])
                  for i in range(0, len(packages) - 1, 2)]
        packages = list(heapq.merge(originals, paired, key=lambda p: p[0]))
    lengths = [0] * n
    for _, members in packages[:2 * n - 2]:
        for i in members:
            lengths[i] += 1
    return {leaves[i][1]: lengths[i] for i in range(n)}


def canonical_codes(lengths_by_value):
    """Canonical codes for {symbol value: length}: answers (counts per length
    1..MAX_CODE_LEN, values in code order, {value: (code, length)})."""
    order = sorted(lengths_by_value, key=lambda v: (lengths_by_value[v], v))
    counts = [0] * MAX_CODE_LEN
    codes = {}
    code = 0
    length = 1
    for v in order:
        while length < lengths_by_value[v]:
            code <<= 1
            length += 1
        codes[v] = (code, length)
        counts[length - 1] += 1
        code += 1
    return counts, order, codes


# --- choosing the word list -------------------------------------------------------

def substrings(segment):
    for length in range(MIN_WORD_LEN, min(MAX_WORD_LEN, len(segment)) + 1):
        for i in range(len(segment) - length + 1):
            yield segment[i:i + length]


def char_costs(texts):
    """Estimated bits of each character in each table, and without context."""
    counts = [{} for _ in range(N_TABLES)]
    overall = {}
    for text in texts:
        for table, ch in zip(contexts(text), text):
            counts[table][ch] = counts[table].get(ch, 0) + 1
            overall[ch] = overall.get(ch, 0) + 1
    total = sum(overall.values()) or 1
    free = {ch: math.log2(total / c) for ch, c in overall.items()}
    per_table = []
    for table_counts in counts:
        t_total = sum(table_counts.values())
        # A character never seen in a table would need a long code there.
        per_table.append({ch: math.log2(t_total / c) for ch, c in table_counts.items()})
    return per_table, free


def choose_words(texts, pieces, word_bits_scale):
    """Greedy word list over `pieces`, the parts of each text that interned-
    string escapes leave: repeatedly takes the fragment with the largest
    estimated saving, then removes its occurrences from the text left to
    cover.  A fragment's saving only falls as others are taken, so stale
    heap entries are upper bounds and are re-scored when they surface."""
    per_table, free = char_costs(texts)
    total_chars = sum(len(t) for t in texts) or 1
    unseen = math.log2(total_chars) + 2

    def char_bits(word):
        bits = free[word[0]]
        for prev, ch in zip(word, word[1:]):
            bits += per_table[TABLE_AFTER[ord(prev)]].get(ch, unseen)
        return bits

    bits_of = {}

    def score(word, count):
        if count < 2:
            return 0.0
        if word not in bits_of:
            bits_of[word] = char_bits(word)
        code_bits = max(1.0, math.log2(total_chars * word_bits_scale / count))
        return count * (bits_of[word] - code_bits) - 8 * (len(word) + 1)

    segments = {}
    for text, parts in zip(texts, pieces):
        segments[text] = [p for p in parts if len(p) >= MIN_WORD_LEN]
    counts = {}
    for parts in segments.values():
        for seg in parts:
            for sub in substrings(seg):
                counts[sub] = counts.get(sub, 0) + 1
    heap = []
    for sub, count in counts.items():
        s = score(sub, count)
        if s > 0:
            heap.append((-s, sub))
    heapq.heapify(heap)

    words = []
    while heap and len(words) < MAX_WORDS:
        neg, word = heapq.heappop(heap)
        current = score(word, counts.get(word, 0))
        if current <= 0:
            continue
        if current < -neg:
            heapq.heappush(heap, (-current, word))
            continue
        words.append(word)
        for key, parts in segments.items():
            if not any(word in seg for seg in parts):
                continue
            new_parts = []
            for seg in parts:
                if word not in seg:
                    new_parts.append(seg)
                    continue
                for sub in substrings(seg):
                    counts[sub] -= 1
                for piece in seg.split(word):
                    if len(piece) >= MIN_WORD_LEN:
                        new_parts.append(piece)
                        for sub in substrings(piece):
                            counts[sub] += 1
            segments[key] = new_parts
    return words


# --- splitting texts into symbols -------------------------------------------------
#
# A text is split into characters (str of length 1), words (longer str) and
# escapes (Escape).  In a code table every escape shares one entry, keyed
# ESCAPE; characters and words are keyed by their text.

class Escape(NamedTuple):
    number: int
    length: int


ESCAPE = None


def symbol_order(key):
    """Total order over code-table keys, used to break ties reproducibly."""
    if key is ESCAPE:
        return (0, "")
    return (1 if len(key) == 1 else 2, key)


def find_matches(text, words, qstrs, qstr_lengths):
    """For each position, the (length, symbol) choices beyond the single
    character: words and interned-string escapes that match there."""
    word_lengths = sorted({len(w) for w in words})
    word_set = set(words)
    matches = []
    n = len(text)
    for i in range(n):
        here = []
        for length in word_lengths:
            if i + length <= n and text[i:i + length] in word_set:
                here.append((length, text[i:i + length]))
        for length in qstr_lengths:
            number = qstrs.get(text[i:i + length]) if i + length <= n else None
            if number is not None:
                here.append((length, Escape(number, length)))
        matches.append(here)
    return matches


def split_text(text, ctx, matches, costs):
    """Cheapest symbol sequence for the text, where costs[table](key) gives
    the bits of a symbol's code in that table.  The table in force at each
    position is fixed by the text itself, so a shortest path over positions
    finds the optimum."""
    n = len(text)
    best = [math.inf] * (n + 1)
    back = [None] * (n + 1)
    best[0] = 0.0
    for i in range(n):
        base = best[i]
        cost = costs[ctx[i]]
        c = base + cost(text[i])
        if c < best[i + 1]:
            best[i + 1] = c
            back[i + 1] = (i, text[i])
        for length, symbol in matches[i]:
            if isinstance(symbol, Escape):
                c = base + cost(ESCAPE) + QSTR_BITS
            else:
                c = base + cost(symbol)
            if c < best[i + length]:
                best[i + length] = c
                back[i + length] = (i, symbol)
    symbols = []
    i = n
    while i > 0:
        i, symbol = back[i]
        symbols.append(symbol)
    symbols.reverse()
    return symbols


def coded(ctx, symbols):
    """(table, key) of each symbol of a split text."""
    pos = 0
    for symbol in symbols:
        if isinstance(symbol, Escape):
            yield ctx[pos], ESCAPE
            pos += symbol.length
        else:
            yield ctx[pos], symbol
            pos += len(symbol)


def build_tables(splits, ctxs):
    """Code lengths per table ({key: bits}) from the symbol counts of a split."""
    freqs = [{} for _ in range(N_TABLES)]
    for symbols, ctx in zip(splits, ctxs):
        for table, key in coded(ctx, symbols):
            freqs[table][key] = freqs[table].get(key, 0) + 1
    tables = []
    for table_freqs in freqs:
        key_of = {symbol_order(k): k for k in table_freqs}
        lengths = limited_code_lengths([(w, symbol_order(k)) for k, w in table_freqs.items()])
        tables.append({key_of[order]: n for order, n in lengths.items()})
    return tables


def record_bits(splits, ctxs, tables):
    """Total size of the records' bit streams, each padded to whole bytes."""
    total = 0
    for symbols, ctx in zip(splits, ctxs):
        bits = sum(tables[t][key] + (QSTR_BITS if key is ESCAPE else 0) for t, key in coded(ctx, symbols))
        total += bits + (-bits % 8)
    return total


def table_costs(tables):
    """Cost functions from real code lengths.  A symbol missing from a table
    would get one of its longest codes if it were added."""
    funcs = []
    for table in tables:
        missing = max(table.values(), default=0) + 2
        funcs.append(lambda key, table=table, missing=missing: table.get(key, missing))
    return funcs


def estimated_costs(texts, words):
    """Cost functions before any table exists: characters by their frequency
    in each context, every word alike, an escape's code as a short one."""
    per_table, free = char_costs(texts)
    unseen = math.log2(sum(len(t) for t in texts) + 1) + 2
    word_bits = math.log2(len(words) + 2) + 4
    funcs = []
    for table in per_table:
        def cost(key, table=table):
            if key is ESCAPE:
                return ESCAPE_CODE_ESTIMATE
            if len(key) == 1:
                return table.get(key, free.get(key, unseen))
            return word_bits
        funcs.append(cost)
    return funcs


def escape_free_pieces(text, ctx, matches, costs):
    """The parts of a text left over once the interned strings worth an
    escape are taken out."""
    pieces = [""]
    for symbol in split_text(text, ctx, matches, costs):
        if isinstance(symbol, Escape):
            pieces.append("")
        else:
            pieces[-1] += symbol
    return pieces


def compress(messages, qstrs, word_bits_scale=WORD_BITS_SCALE):
    """Answers the compressed form of the catalogue: a dict with the distinct
    texts in first-appearance order, the word list, the code lengths of each
    table by key and the split of every text into symbols."""
    texts = list(dict.fromkeys(text for _, text in messages))
    # Only interned strings that occur in some message matter.
    joined = "\0".join(texts)
    usable = {t: n for t, n in qstrs.items() if len(t) >= 2 and t in joined}
    qstr_lengths = sorted({len(t) for t in usable})
    ctxs = [contexts(t) for t in texts]

    # Words are chosen for the text that escapes do not already cover.
    costs = estimated_costs(texts, [])
    pieces = [escape_free_pieces(t, c, find_matches(t, [], usable, qstr_lengths), costs)
              for t, c in zip(texts, ctxs)]
    words = choose_words(texts, pieces, word_bits_scale)

    # Split with estimated costs, then again with the code lengths that split
    # produced, while the total shrinks.
    matches = [find_matches(t, words, usable, qstr_lengths) for t in texts]
    costs = estimated_costs(texts, words)
    best = None
    for _ in range(MAX_ROUNDS):
        splits = [split_text(t, c, m, costs) for t, c, m in zip(texts, ctxs, matches)]
        tables = build_tables(splits, ctxs)
        bits = record_bits(splits, ctxs, tables)
        if best is not None and bits >= best[0]:
            break
        best = (bits, splits, tables)
        costs = table_costs(tables)
    _, splits, tables = best

    used = {s for symbols in splits for s in symbols if isinstance(s, str) and len(s) > 1}
    return {"texts": texts, "words": sorted(used, key=lambda w: (len(w), w)),
            "splits": splits, "tables": tables, "ctxs": ctxs}


# --- emitting ---------------------------------------------------------------------

def symbol_value(key, word_number):
    if key is ESCAPE:
        return SYMBOL_QSTR
    if len(key) == 1:
        return ord(key)
    return WORD_BASE + word_number[key]


def encode(result):
    """Answers the generated tables and the records (lists of byte values)
    from the compressed form, with symbol values and canonical codes."""
    words = result["words"]
    word_number = {w: i for i, w in enumerate(words)}
    rows, values, offsets, code_of = [], [], [0], []
    for table in result["tables"]:
        by_value = {symbol_value(k, word_number): n for k, n in table.items()}
        counts, order, codes = canonical_codes(by_value)
        rows.append(counts)
        values.extend(order)
        offsets.append(len(values))
        code_of.append(codes)
    wlencount = [0] * (MAX_WORD_LEN - MIN_WORD_LEN + 1)
    for w in words:
        wlencount[len(w) - MIN_WORD_LEN] += 1
    records = []
    for text, symbols, ctx in zip(result["texts"], result["splits"], result["ctxs"]):
        bits = []
        for (table, key), symbol in zip(coded(ctx, symbols), symbols):
            code, length = code_of[table][symbol_value(key, word_number)]
            bits.append(format(code, "0%db" % length))
            if key is ESCAPE:
                bits.append(format(symbol.number, "0%db" % QSTR_BITS))
        stream = "".join(bits)
        stream += "0" * (-len(stream) % 8)
        records.append([len(text)] + [int(stream[i:i + 8], 2) for i in range(0, len(stream), 8)])
    return {
        "class_map": list(CLASS_MAP),
        "lengths": rows,
        "values_offset": offsets,
        "values": values,
        "words": [ord(c) for w in words for c in w],
        "wlencount": wlencount,
        "records": records,
    }




def join(numbers):
    return ", ".join(map(str, numbers))


def render_source(tables):
    records = tables["records"]
    src = ["// Generated by tools/maketranslations.py; do not edit.",
           "// %d records, %d bytes." % (len(records), sum(map(len, records))),
           '#include "py/translate.h"',
           "namespace ql_translation {",
           "const uint8_t class_map[7] = {%s};" % join(tables["class_map"]),
           "const uint8_t lengths[3][13] = {%s};" % ", ".join("{%s}" % join(r) for r in tables["lengths"]),
           "const uint16_t values_offset[4] = {%s};" % join(tables["values_offset"]),
           # An empty table still needs one element to be a valid array.
           "const uint8_t values[] = {%s};" % join(tables["values"] or [0]),
           "const uint8_t words[] = {%s};" % join(tables["words"] or [0]),
           "const uint8_t wlencount[10] = {%s};" % join(tables["wlencount"]),
           "} // namespace ql_translation"]
    for number, record in enumerate(records):
        src.append("extern const uint8_t translation%d[] = {%s};" % (number, join(record)))
    return "\n".join(src) + "\n"


def render_header(messages):
    number = {}
    for _, text in messages:
        number.setdefault(text, len(number))
    hdr = ["// Generated by tools/maketranslations.py; do not edit.", "#pragma once", "#include <cstdint>"]
    hdr += ["extern const uint8_t translation%d[];" % n for n in range(len(number))]
    hdr += ["#define QL_MSG_%s (reinterpret_cast<ql_rom_error_text_t>(translation%d))" % (name, number[text])
            for name, text in messages]
    hdr.append("#define QL_MSG_TABLE_ENTRIES \\")
    hdr += ["    QL_MSG_ENTRY(%s) \\" % name for name, _ in messages]
    return "\n".join(hdr) + "\n\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--messages", required=True)
    ap.add_argument("--qstrs", required=True)
    ap.add_argument("--out-header", required=True)
    ap.add_argument("--out-source", required=True)
    args = ap.parse_args()
    try:
        messages = read_catalogue(args.messages)
    except CatalogueError as e:
        sys.exit("maketranslations: %s" % e)
    qstrs = read_qstrs(args.qstrs)
    tables = encode(compress(messages, qstrs))
    write_if_changed(args.out_header, render_header(messages))
    write_if_changed(args.out_source, render_source(tables))


if __name__ == "__main__":
    main()
