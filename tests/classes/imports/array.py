SHADOW = "array.py on the path"
