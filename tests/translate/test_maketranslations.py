#!/usr/bin/env python3
"""Tests of the message compressor (tools/maketranslations.py).

The generated source is read back and every record is expanded by a decoder
written independently of the compressor, the way the firmware expands it:
three canonical code tables chosen by the class of the last byte, a word
list grouped by length, and 11-bit interned-string escapes.

Usage: test_maketranslations.py MESSAGES QSTRLIST
"""
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest
import ast

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
TOOL = os.path.join(TOOLS, "maketranslations.py")
sys.path.insert(0, TOOLS)
sys.dont_write_bytecode = True  # keep the source tree clean
import maketranslations  # noqa: E402

MESSAGES = None
QSTRLIST = None
MAX_CODE_LEN = 13


# --- reading the generated files ----------------------------------------------------

def numbers(text):
    return [int(x) for x in re.findall(r"\d+", text)]


def parse_generated(source, header):
    def array(name):
        m = re.search(r"\b%s\[[^]]*\](?:\[\d+\])? = \{(.*?)\};" % name, source)
        if not m:
            raise AssertionError("generated source has no table %s" % name)
        return numbers(m.group(1))

    tables = {
        "class_map": array("class_map"),
        "values_offset": array("values_offset"),
        "values": array("values"),
        "words": array("words"),
        "wlencount": array("wlencount"),
    }
    flat = array("lengths")
    tables["lengths"] = [flat[i * 13:(i + 1) * 13] for i in range(3)]
    tables["records"] = {int(n): bytes(numbers(body)) for n, body in
                         re.findall(r"const uint8_t translation(\d+)\[\] = \{(.*?)\};", source)}
    tables["macros"] = dict(re.findall(r"#define QL_MSG_(\w+) \(reinterpret_cast<ql_rom_error_text_t>"
                                       r"\(translation(\d+)\)\)", header))
    tables["entries"] = re.findall(r"QL_MSG_ENTRY\((\w+)\)", header)
    return tables


def read_qstr_texts(path):
    with open(path, encoding="utf-8") as f:
        return [ast.literal_eval(line) for line in f]


# --- the decoder ----------------------------------------------------------------------

def char_class(last):
    if last is None or last == 0x20:
        return 0
    if 0x61 <= last <= 0x7A:
        return 1
    if 0x41 <= last <= 0x5A:
        return 2
    if 0x30 <= last <= 0x39:
        return 3
    if last == 0x25:
        return 5
    if last >= 0x80:
        return 6
    return 4


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def bit(self):
        if self.pos >= 8 * len(self.data):
            raise AssertionError("bit stream read past the end of the record")
        b = (self.data[self.pos // 8] >> (7 - self.pos % 8)) & 1
        self.pos += 1
        return b


def word_at(tables, n):
    offset = 0
    for i, count in enumerate(tables["wlencount"]):
        length = i + 2
        if n < count:
            start = offset + n * length
            return bytes(tables["words"][start:start + length])
        n -= count
        offset += count * length
    raise AssertionError("word number beyond the word list")


def put(tables, out, value):
    if 0 <= value - 128 <= 106:
        word = word_at(tables, value - 128)
        for b in word:
            put(tables, out, b)
        return word
    out.extend(chr(value).encode("utf-8"))
    return None


def decode(tables, record, qstr_texts):
    """Expands a record; answers (text bytes, [(kind, bytes)] symbols, bits read)."""
    size = record[0]
    bits = Bits(record[1:])
    out = bytearray()
    trace = []
    while len(out) < size:
        t = tables["class_map"][char_class(out[-1] if out else None)]
        row = tables["lengths"][t]
        code, n = 0, 0
        max_code = searched = row[0]
        while True:
            code = code * 2 + bits.bit()
            n += 1
            if code < max_code:
                break
            if n >= MAX_CODE_LEN:
                raise AssertionError("no code of at most 13 bits matches")
            max_code = max_code * 2 + row[n]
            searched += row[n]
        symbol = tables["values"][tables["values_offset"][t] + searched + code - max_code]
        if symbol == 1:
            q = 0
            for _ in range(11):
                q = q * 2 + bits.bit()
            text = qstr_texts[q].encode("utf-8")
            out.extend(text)
            trace.append(("qstr", text))
        else:
            word = put(tables, out, symbol)
            trace.append(("word", word) if word is not None else ("char", bytes([symbol])))
    if len(out) != size:
        raise AssertionError("record expands to %d bytes, not %d" % (len(out), size))
    return bytes(out), trace, bits.pos


def canonical_codes(row):
    """(code, length) for each position of a table's values, by the canonical rule."""
    codes = []
    first = 0
    for k, count in enumerate(row):
        length = k + 1
        codes += [(first + i, length) for i in range(count)]
        first = (first + count) * 2
    return codes


# --- running the tool -------------------------------------------------------------------

def run_tool(catalogue_text, qstrlist_path, env=None):
    with tempfile.TemporaryDirectory() as d:
        msgs = os.path.join(d, "messages.txt")
        with open(msgs, "w", encoding="utf-8") as f:
            f.write(catalogue_text)
        hdr = os.path.join(d, "messages.h")
        src = os.path.join(d, "translations.cpp")
        p = subprocess.run([sys.executable, TOOL, "--messages", msgs, "--qstrs", qstrlist_path,
                            "--out-header", hdr, "--out-source", src],
                           capture_output=True, text=True, env=env)
        if p.returncode != 0:
            return p, None, None
        with open(hdr, encoding="utf-8") as f:
            header = f.read()
        with open(src, encoding="utf-8") as f:
            source = f.read()
        return p, header, source


def write_qstrlist(d, texts):
    path = os.path.join(d, "qstrlist.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(repr(t) + "\n" for t in texts)
    return path


def catalogue_line(name, text):
    body = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
    return '%s "%s"\n' % (name, body.replace("\t", "\\t"))


class CompressedCatalogueChecks:
    """Checks shared by every generated catalogue: valid tables and exact
    round trips.  Subclasses set self.messages, self.qstr_texts, self.tables."""

    def check_tables(self, tables):
        self.assertEqual(tables["class_map"], [0, 1, 1, 2, 2, 2, 1], "class_map groups the classes wrongly")
        offsets = tables["values_offset"]
        self.assertEqual(offsets[0], 0)
        n_words = sum(tables["wlencount"])
        self.assertLessEqual(n_words, 107, "more words than symbol values 128..234 can name")
        self.assertEqual(len(tables["words"]) if n_words else 0,
                         sum(c * (i + 2) for i, c in enumerate(tables["wlencount"])),
                         "words does not hold wlencount's words")
        self.assertTrue(all(0 < b < 128 for b in tables["words"][:len(tables["words"]) * (n_words > 0)]),
                        "words must be ASCII")
        for t in range(3):
            row = tables["lengths"][t]
            values = tables["values"][offsets[t]:offsets[t + 1]]
            self.assertEqual(sum(row), len(values), "table %d: lengths and values_offset disagree" % t)
            self.assertEqual(len(set(values)), len(values), "table %d repeats a symbol" % t)
            for v in values:
                ok = v == 1 or 0 < v < 128 and v not in (2, 3) or 128 <= v < 128 + n_words
                self.assertTrue(ok, "table %d holds symbol %d, which names nothing" % (t, v))
            kraft = sum(c * 2 ** (MAX_CODE_LEN - (k + 1)) for k, c in enumerate(row))
            self.assertLessEqual(kraft, 2 ** MAX_CODE_LEN, "table %d: code lengths overfill the code space" % t)
            codes = canonical_codes(row)
            for code, length in codes:
                self.assertLess(code, 2 ** length, "table %d: canonical code overflows its length" % t)
            as_bits = sorted(format(c, "0%db" % n) for c, n in codes)
            for a, b in zip(as_bits, as_bits[1:]):
                self.assertFalse(b.startswith(a), "table %d: code %s is a prefix of %s" % (t, a, b))

    def check_round_trip(self, messages, tables, qstr_texts):
        traces = {}
        for name, text in messages:
            self.assertIn(name, tables["macros"], "no QL_MSG_%s macro" % name)
            number = int(tables["macros"][name])
            record = tables["records"][number]
            got, trace, used_bits = decode(tables, record, qstr_texts)
            self.assertEqual(got, text.encode(), "message %s expands wrongly" % name)
            self.assertEqual(len(record), 1 + (used_bits + 7) // 8,
                             "message %s: record holds bytes its codes never reach" % name)
            traces[name] = trace
        self.assertEqual(tables["entries"], [name for name, _ in messages],
                         "QL_MSG_TABLE_ENTRIES does not list the catalogue in order")
        self.assertEqual(len(tables["records"]), len({text for _, text in messages}),
                         "there must be one record per distinct text")
        return traces


class RealCatalogue(unittest.TestCase, CompressedCatalogueChecks):
    @classmethod
    def setUpClass(cls):
        with open(MESSAGES, encoding="utf-8") as f:
            cls.catalogue = f.read()
        cls.messages = maketranslations.parse_catalogue(cls.catalogue.splitlines())
        cls.qstr_texts = read_qstr_texts(QSTRLIST)
        p, header, source = run_tool(cls.catalogue, QSTRLIST)
        if p.returncode != 0:
            raise AssertionError("generator failed on the catalogue: %s" % p.stderr)
        cls.header, cls.source = header, source
        cls.tables = parse_generated(source, header)

    def test_code_tables_are_canonical_prefix_free_and_length_limited(self):
        self.check_tables(self.tables)

    def test_every_catalogue_message_expands_to_its_text(self):
        self.check_round_trip(self.messages, self.tables, self.qstr_texts)

    def test_output_does_not_depend_on_string_hashing(self):
        for seed in ("1", "2"):
            env = dict(os.environ, PYTHONHASHSEED=seed)
            p, header, source = run_tool(self.catalogue, QSTRLIST, env)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertEqual(header, self.header, "header differs with PYTHONHASHSEED=%s" % seed)
            self.assertEqual(source, self.source, "source differs with PYTHONHASHSEED=%s" % seed)


# Texts that exercise each decoding path.  Each is padded out by filler
# messages that make the words and escapes worth using.
TRICKY = [
    ("empty", ""),
    ("only_words", "%q must be Buffer "),
    ("word_then_capital", "%q must be Larger"),
    ("qstr_then_text", "connection_timeout_seconds must be an int"),
    ("formats_verbatim", "%q: %d of %d"),
    ("percent_sign", "100%% sure, %s"),
    ("line_end", "Press any key to enter the REPL.\r\n"),
    ("one_char", "x"),
]
SYNTHETIC_QSTRS = ["", "", "__init__", "int", "connection_timeout_seconds", "must"]


def filler():
    names = ["Bus", "Pin", "Timer", "Display", "Socket", "Larger", "Buffer", "Mode"]
    out = []
    for i in range(40):
        out.append(("fill_int%d" % i, "%%q must be an int #%d" % i))
        out.append(("fill_cap%d" % i, "%%q must be %s %d" % (names[i % len(names)], i)))
        out.append(("fill_qstr%d" % i, "connection_timeout_seconds is %d" % i))
    return out


class SyntheticCatalogue(unittest.TestCase, CompressedCatalogueChecks):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.qstrlist = write_qstrlist(cls.dir.name, SYNTHETIC_QSTRS)
        cls.messages = TRICKY + filler()
        catalogue = "".join(catalogue_line(n, t) for n, t in cls.messages)
        p, header, source = run_tool(catalogue, cls.qstrlist)
        if p.returncode != 0:
            raise AssertionError("generator failed on the synthetic catalogue: %s" % p.stderr)
        cls.tables = parse_generated(source, header)
        cls.traces = {name: decode(cls.tables, cls.tables["records"][int(cls.tables["macros"][name])],
                                   SYNTHETIC_QSTRS)[1] for name, _ in cls.messages}

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_tricky_texts_round_trip(self):
        self.check_tables(self.tables)
        self.check_round_trip(self.messages, self.tables, SYNTHETIC_QSTRS)

    def test_empty_text_is_a_bare_length_byte(self):
        self.assertEqual(self.tables["records"][int(self.tables["macros"]["empty"])], b"\0")

    def test_text_made_only_of_words(self):
        kinds = {k for k, _ in self.traces["only_words"]}
        self.assertEqual(kinds, {"word"},
                        "expected only words, got %r" % self.traces["only_words"])

    def test_word_ending_in_space_then_capital(self):
        trace = self.traces["word_then_capital"]
        pairs = list(zip(trace, trace[1:]))
        self.assertTrue(any(a[0] == "word" and a[1].endswith(b" ") and b[1][:1].isupper() for a, b in pairs),
                        "no word ending in a space followed by a capital in %r" % trace)

    def test_interned_string_escape_then_text(self):
        trace = self.traces["qstr_then_text"]
        self.assertEqual(trace[0], ("qstr", b"connection_timeout_seconds"), trace)
        self.assertGreater(len(trace), 1)

    def test_formats_and_line_ends_kept_verbatim(self):
        # The directives must come out as text; formatting happens later.
        expanded = b"".join(s for _, s in self.traces["formats_verbatim"])
        self.assertEqual(expanded, b"%q: %d of %d")


class LengthLimit(unittest.TestCase, CompressedCatalogueChecks):
    def test_package_merge_respects_limit_and_stays_optimal(self):
        rng = random.Random(7)
        fib = [1, 1]
        while len(fib) < 30:
            fib.append(fib[-1] + fib[-2])
        cases = [fib, [1] * 2, [5], list(range(1, 200)), [rng.randint(1, 10000) for _ in range(150)],
                 [1] * 8192]
        for weights in cases:
            items = [(w, i) for i, w in enumerate(weights)]
            lengths = maketranslations.limited_code_lengths(items, MAX_CODE_LEN)
            self.assertEqual(len(lengths), len(weights))
            self.assertLessEqual(max(lengths.values()), MAX_CODE_LEN)
            self.assertGreaterEqual(min(lengths.values()), 1)
            kraft = sum(2.0 ** -n for n in lengths.values())
            if len(weights) > 1:
                self.assertEqual(kraft, 1.0, "length-limited code is not complete")
            unlimited = huffman_lengths(weights)
            if max(unlimited) <= MAX_CODE_LEN and len(weights) > 1:
                self.assertEqual(sum(w * lengths[i] for i, w in enumerate(weights)),
                                 sum(w * n for w, n in zip(weights, unlimited)),
                                 "limit not binding, yet the code costs more than Huffman's")

    def test_skewed_catalogue_stays_within_13_bits(self):
        # Character counts growing like Fibonacci numbers would give an
        # unlimited Huffman code of more than 13 bits.
        alphabet = "abcdefghijklmnopqrstu"
        counts = [1, 1]
        while len(counts) < len(alphabet):
            counts.append(counts[-1] + counts[-2])
        chars = [c for c, n in zip(alphabet, counts) for _ in range(n)]
        random.Random(3).shuffle(chars)
        texts = ["".join(chars[i:i + 200]) for i in range(0, len(chars), 200)]
        messages = [("m%d" % i, t) for i, t in enumerate(texts)]
        with tempfile.TemporaryDirectory() as d:
            qstrlist = write_qstrlist(d, [""])
            p, header, source = run_tool("".join(catalogue_line(n, t) for n, t in messages), qstrlist)
        self.assertEqual(p.returncode, 0, p.stderr)
        tables = parse_generated(source, header)
        self.assertGreater(max(huffman_lengths(counts)), MAX_CODE_LEN, "fixture no longer needs the limit")
        self.check_tables(tables)
        self.check_round_trip(messages, tables, [""])


def huffman_lengths(weights):
    import heapq
    if len(weights) == 1:
        return [1]
    heap = [(w, i, [i]) for i, w in enumerate(weights)]
    heapq.heapify(heap)
    lengths = [0] * len(weights)
    tie = len(weights)
    while len(heap) > 1:
        w1, _, a = heapq.heappop(heap)
        w2, _, b = heapq.heappop(heap)
        for i in a + b:
            lengths[i] += 1
        heapq.heappush(heap, (w1 + w2, tie, a + b))
        tie += 1
    return lengths


class BadCatalogues(unittest.TestCase):
    CASES = [
        ("non-ASCII text", 'caf "caf\u00e9"\n', "U+00E9"),
        ("text over 255 bytes", 'long "%s"\n' % ("x" * 256), "256 bytes"),
        ("duplicate name", 'dup "one"\ndup "two"\n', "duplicate message name dup"),
        ("control character", 'bell "ding\x07"\n', "U+0007"),
        ("unknown escape", 'hex "\\x41"\n', "unsupported escape"),
        ("missing quotes", "bare text\n", 'expected NAME "TEXT"'),
    ]

    def test_bad_catalogue_fails_with_a_clear_message(self):
        with tempfile.TemporaryDirectory() as d:
            qstrlist = write_qstrlist(d, [""])
            for what, catalogue, expected in self.CASES:
                with self.subTest(what):
                    p, _, _ = run_tool("# header\n" + catalogue, qstrlist)
                    self.assertNotEqual(p.returncode, 0, "%s was accepted" % what)
                    self.assertIn(expected, p.stderr)
                    self.assertRegex(p.stderr, r"messages\.txt:\d+:", "error does not name the line")

    def test_longest_allowed_text_round_trips(self):
        with tempfile.TemporaryDirectory() as d:
            qstrlist = write_qstrlist(d, [""])
            text = ("abc " * 64)[:255]
            p, header, source = run_tool(catalogue_line("long", text), qstrlist)
            self.assertEqual(p.returncode, 0, p.stderr)
            tables = parse_generated(source, header)
            got, _, _ = decode(tables, tables["records"][0], [""])
            self.assertEqual(got, text.encode())


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    MESSAGES, QSTRLIST = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
