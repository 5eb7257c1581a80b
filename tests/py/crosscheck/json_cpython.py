# json on the generated table of JSON texts (_gen_tables.py): each text
# loaded, then written back in both separator styles with its dicts in key
# order, and read back again.
import json
from collections import OrderedDict

from _json_table import ROWS


def ordered(v):
    if isinstance(v, dict):
        return OrderedDict((k, ordered(v[k])) for k in sorted(v))
    if isinstance(v, list):
        return [ordered(x) for x in v]
    return v


def pairs(v):
    if isinstance(v, dict):
        return [[k, pairs(v[k])] for k in sorted(v)]
    if isinstance(v, list):
        return [pairs(x) for x in v]
    return v


for text in ROWS:
    value = json.loads(text)
    print(repr(pairs(value)))
    out = json.dumps(ordered(value))
    print(out)
    print(json.dumps(ordered(value), separators=(",", ":")))
    print(json.loads(out) == value, json.loads(text.encode()) == value)
