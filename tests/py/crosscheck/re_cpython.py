# re on the generated table of patterns and subjects (_gen_tables.py): match
# and search with their groups and spans, and split and sub where no empty
# match can occur.
import re

from _re_table import ROWS


def describe(m):
    if m is None:
        return None
    return m.span(), m.groups(), [m.span(i) for i in range(len(m.groups()) + 1)]


for pattern, subject, can_split, groups in ROWS:
    r = re.compile(pattern)
    print(repr(pattern), repr(subject), describe(r.match(subject)), describe(re.search(pattern, subject)))
    if can_split and groups == 0:
        print(" ", r.split(subject), r.split(subject, 1))
    if can_split:
        print(" ", r.sub("<\\g<0>>", subject), r.sub("-", subject, 2), re.sub(pattern, lambda m: m.group(0) * 2, subject))
