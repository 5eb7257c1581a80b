# JSON strings read and written in runs: escapes at the start, middle and
# end, long plain stretches, quotes and backslashes, from text, bytes and a
# stream.
import io
import json

texts = ["", "plain", "a" * 70, "\\\\", "x\\\"y", "\\n" * 3 + "z" * 40, "q" * 33 + "\\t", "\\u0041bc\\u0045" + "d" * 20,
         "\\/slash\\/", "tab\\tin" * 9]
for t in texts:
    doc = '["' + t + '", {"k' + str(len(t)) + '": "' + t + '"}]'
    v = json.loads(doc)
    print(len(v[0]), v[0][:12], v == json.loads(doc.encode()), v == json.load(io.StringIO(doc)))
    print(json.dumps(v))
