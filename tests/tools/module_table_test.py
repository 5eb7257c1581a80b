#!/usr/bin/env python3
"""The module table generator: tables in the order file's order whatever the
order of the sources, hook runners in the hook order file's order, and a
refusal, naming the file, of every registration that would otherwise be lost
or ambiguous (a module or hooks outside the program that must hold them all,
a name the tables do not know, a name registered twice, an unknown hook kind).

    module_table_test.py TOOLS_DIR ORDER_FILE HOOK_ORDER_FILE
"""
import os
import subprocess
import sys
import tempfile

TOOLS, ORDER, HOOK_ORDER = sys.argv[1], sys.argv[2], sys.argv[3]


def generate(work, sources, tree=None):
    def list_file(name, paths):
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(";".join(paths))
        return path

    cmd = [sys.executable, os.path.join(TOOLS, "makemoduletable.py"), "--order", ORDER, "--hook-order", HOOK_ORDER,
           "--sources", list_file("sources.txt", sources), "--out", os.path.join(work, "table.cpp"),
           "--hooks-out", os.path.join(work, "hooks.cpp")]
    if tree is not None:
        cmd += ["--tree", list_file("tree.txt", tree)]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    table = None
    if proc.returncode == 0:
        with open(os.path.join(work, "table.cpp")) as f:
            table = f.read()
        with open(os.path.join(work, "hooks.cpp")) as f:
            table += f.read()
    return proc.returncode, proc.stderr, table


def hooks(work, name, module, fields):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("QL_REGISTER_MODULE_HOOKS(%s,\n    %s);\n" % (module, fields))
    return path


def runner(table, kind):
    # The modules whose hooks of this kind the runner calls, in order.
    body = table.split(" ql_module_hooks_%s(void) {\n" % kind)[1].split("}")[0]
    return [line.split("ql_module_hooks_")[-1].split(".")[0] for line in body.splitlines()
            if "ql_module_hooks_" in line]


def source(work, name, *registrations):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        for qstr, obj in registrations:
            f.write("const ql_obj_module_t %s = {};\nQL_REGISTER_MODULE(QL_QSTR_%s, %s);\n" % (obj, qstr, obj))
    return path


def main():
    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        core = source(work, "core.cpp", ("sys", "ql_module_sys"), ("errno", "ql_module_errno"),
                      ("builtins", "ql_module_builtins"))
        json = source(work, "modjson.cpp", ("json", "ql_module_json"))
        numpy = source(work, "numpy.cpp", ("ulab_dot_numpy", "ql_module_ulab_numpy"))

        status, err, table = generate(work, [json, numpy, core])
        expect("a program's own modules make its table (%s)" % err, status == 0)
        if table:
            rows = [line.split("&")[1].split(")")[0] for line in table.splitlines() if "QL_ROM_PTR" in line]
            expect("rows in the order file's order: %s" % rows,
                   rows == ["ql_module_builtins", "ql_module_sys", "ql_module_ulab_numpy",
                            "ql_module_errno", "ql_module_json"])
            expect("extensible modules in their own table",
                   table.index("ql_module_json)") > table.index("builtin_extensible_module_table"))

        status, err, _ = generate(work, [core], tree=[core, json])
        expect("a registered module left out of the board fails (%s)" % err,
               status != 0 and "modjson.cpp" in err and "json" in err)

        status, _, _ = generate(work, [core, json], tree=[core, json])
        expect("a board holding every registered module passes", status == 0)

        unknown = source(work, "unknown.cpp", ("nosuchmodule", "ql_module_nosuchmodule"))
        status, err, _ = generate(work, [core, unknown])
        expect("an unknown module name fails (%s)" % err, status != 0 and "unknown.cpp" in err)

        again = source(work, "again.cpp", ("sys", "ql_module_sys2"))
        status, err, _ = generate(work, [core, again])
        expect("a name registered twice fails (%s)" % err, status != 0 and "again.cpp" in err)

        # Hooks: the order file's modules first, in its order, then the rest
        # in the table order, whatever the order of the sources.
        hook_sources = [hooks(work, "ssl.cpp", "ssl", ".reset = ssl_reset"),
                        hooks(work, "keypad.cpp", "keypad", ".reset = keypad_reset, .tick = keypad_tick"),
                        hooks(work, "aesio.cpp", "aesio", ".reset = aesio_reset"),
                        hooks(work, "watchdog.cpp", "watchdog", ".reset = watchdog_reset, .gc = watchdog_gc"),
                        hooks(work, "displayio.cpp", "displayio", ".idle = displayio_idle")]
        status, err, table = generate(work, [core] + hook_sources)
        expect("hooks make runners (%s)" % err, status == 0)
        if table:
            expect("reset hooks in the hook order, then the table order: %s" % runner(table, "reset"),
                   runner(table, "reset") == ["watchdog", "ssl", "aesio", "keypad"])
            expect("a runner calls only the modules with that hook", runner(table, "tick") == ["keypad"])
            expect("a kind no module has still gets its runner", runner(table, "background") == [])
            expect("a waiting kind's runner keeps the shortest wait",
                   runner(table, "idle") == ["displayio"] and "uint32_t ql_module_hooks_idle" in table
                   and "ql_module_hooks_shorten_wait(&wait, ql_module_hooks_displayio.idle())" in table)

        status, err, _ = generate(work, [core], tree=[core, hook_sources[0]])
        expect("hooks left out of the board fail (%s)" % err, status != 0 and "ssl.cpp" in err)

        bad_kind = hooks(work, "badkind.cpp", "rtc", ".restart = rtc_restart")
        status, err, _ = generate(work, [core, bad_kind])
        expect("an unknown hook kind fails (%s)" % err, status != 0 and "badkind.cpp" in err and "restart" in err)

        bad_name = hooks(work, "badname.cpp", "nosuchmodule", ".reset = f")
        status, err, _ = generate(work, [core, bad_name])
        expect("hooks of an unknown module fail (%s)" % err, status != 0 and "badname.cpp" in err)

        twice = hooks(work, "twice.cpp", "ssl", ".gc = ssl_gc")
        status, err, _ = generate(work, [core, hook_sources[0], twice])
        expect("hooks registered twice fail (%s)" % err, status != 0 and "twice.cpp" in err)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
