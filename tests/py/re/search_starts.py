# Searches whose pattern starts with a byte test (a character, a class, a
# named class, any byte), alone or inside groups, over subjects where the
# first byte fits at no place, at the start, in the middle or at the end.
import re

subjects = ["", "a", "xyz", "abc abc", "  x1_", "--9", "tail end.", "a-b", "12ab34", "zzzz!"]
patterns = ["a", "b+", "c$", "[a-c]+", "[^a-z ]", "\\d+", "\\D", "\\s+\\w", "\\S+", "\\w+", "\\W",
            "(\\w+) (\\w+)", "((a)b)", "(?:ab)+", ".", ".$", "(.)(.)", "!", "(\\d)(\\w)", "[.]", "^a", "(^z)"]
for p in patterns:
    r = re.compile(p)
    found = []
    for s in subjects:
        m = r.search(s)
        found.append(None if m is None else (m.group(0), m.span(), m.groups()))
        m = r.match(s)
        found.append(None if m is None else m.span())
    print(p, found)

r = re.compile("(\\d+)x")
print([(m.group(1), m.start()) for m in [r.search("ab12x9x"), r.search("1x")]])
print(r.sub("<\\1>", "a1x 22x 3y 4x"), re.compile("\\d").split("1x2x3y"), re.sub("[aeiou]", "", "education"))
print(re.compile("b").search("abcb", 2).span(), re.compile("b").search("abcb", 0, 1))
print(re.compile("\\w").search("  ", 1), re.compile("c").search("abc", 1, 3).span())
