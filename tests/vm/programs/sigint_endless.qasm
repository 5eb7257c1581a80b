# while True: pass
.file endless.py
.code <module> stack=1
.line 1
top:
    jump top
.end
