# board: delete /code.py
# board: file /code.py.txt
# Only code.py.txt exists: it runs, and a warning about its two extensions
# follows.
print("from code.py.txt")
