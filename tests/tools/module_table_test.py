#!/usr/bin/env python3
"""The module table generator: tables in the order file's order whatever the
order of the sources, and a refusal, naming the file, of every registration
that would otherwise be lost or ambiguous (a module outside the program that
must hold them all, a name the tables do not know, a name registered twice).

    module_table_test.py TOOLS_DIR ORDER_FILE
"""
import os
import subprocess
import sys
import tempfile

TOOLS, ORDER = sys.argv[1], sys.argv[2]


def generate(work, sources, tree=None):
    def list_file(name, paths):
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(";".join(paths))
        return path

    cmd = [sys.executable, os.path.join(TOOLS, "makemoduletable.py"), "--order", ORDER,
           "--sources", list_file("sources.txt", sources), "--out", os.path.join(work, "table.cpp")]
    if tree is not None:
        cmd += ["--tree", list_file("tree.txt", tree)]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    table = None
    if proc.returncode == 0:
        with open(os.path.join(work, "table.cpp")) as f:
            table = f.read()
    return proc.returncode, proc.stderr, table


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

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
