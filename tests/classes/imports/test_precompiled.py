# Precompiled modules: a .qly file is loaded when no .py file of the same
# name exists; source wins when both do.
import qmod
print(qmod.VALUE, qmod.__file__)
import both
print(both.ORIGIN, both.__file__)
