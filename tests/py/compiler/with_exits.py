# Leaving with blocks early from small functions: return, break and
# continue run __exit__ on the way out.  (A with block's clean-up takes the
# frame's last words, so these functions have no other stack to spare.)
class Ctx:
    def __init__(self, name):
        self.name = name
    def __enter__(self):
        return self.name
    def __exit__(self, kind, value, tb):
        print("exit", self.name)

def returns():
    with Ctx("r"):
        return "returned"

def breaks():
    for n in [1, 2]:
        with Ctx("b"):
            break
    return n

def continues():
    for n in [1, 2]:
        with Ctx("c"):
            continue
    return n

def nested_returns():
    with Ctx("outer"):
        with Ctx("inner") as name:
            return name

print(returns())
print(breaks())
print(continues())
print(nested_returns())
