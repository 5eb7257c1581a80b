public = 1
_hidden = 2

class Thing:
    def method(self):
        return self

thing = Thing()
