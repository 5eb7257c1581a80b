# warnings: printed each time by default, raised after "error", silent after
# "ignore", printed again after "always"; the category must be a Warning.
import warnings


class MyWarning(Warning):
    pass


warnings.warn("plain")
warnings.warn("plain")
warnings.warn("mine", MyWarning)
warnings.warn(category=MyWarning, message="by keyword")


def show(label, fn):
    try:
        fn()
        print(label, "returned")
    except Exception as e:
        print(label, type(e).__name__ + ":", e)


show("category ValueError", lambda: warnings.warn("x", ValueError))
show("category not a type", lambda: warnings.warn("x", 5))
show("message not a str", lambda: warnings.warn(5))
show("filter default", lambda: warnings.simplefilter("default"))
show("filter not a str", lambda: warnings.simplefilter(1))

warnings.simplefilter("error")
try:
    warnings.warn("x", MyWarning)
except MyWarning as w:
    print("raised", type(w).__name__, w.args)
show("error with the default category", lambda: warnings.warn("y"))

warnings.simplefilter("ignore")
show("ignored", lambda: warnings.warn("z"))

warnings.simplefilter("always")
warnings.warn("again")
