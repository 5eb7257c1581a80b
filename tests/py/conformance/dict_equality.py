# Equality between dicts and OrderedDicts: an OrderedDict on the left is
# compared with a plain dict as dicts are (order does not matter); two
# OrderedDicts compare in order; a plain dict on the left never equals an
# OrderedDict.
from collections import OrderedDict

o = OrderedDict([('a', 1), ('b', 2)])
print(o == {'a': 1, 'b': 2}, o == {'b': 2, 'a': 1}, o != {'a': 1, 'b': 2})
print(o == {'a': 1}, o == {'a': 1, 'b': 3})
print(o == OrderedDict([('a', 1), ('b', 2)]), o == OrderedDict([('b', 2), ('a', 1)]))
print({'a': 1, 'b': 2} == o)
print({} == {}, {1: 2} == {1: 2}, {1: 2} == [1], {1: 2} == 1)

# Other operands keep their own equality.
class AlwaysEqual:
    def __eq__(self, other):
        return True

print({} == AlwaysEqual(), o == AlwaysEqual(), AlwaysEqual() == o)
