#!/usr/bin/env python3
"""What the README tells a newcomer is true.

    readme_test.py SOURCE_DIR BOARD BK_FLASH BK_CORE

A newcomer reads README.md and runs its steps in a fresh clone.  This test
does the same in a scratch checkout (the clone's tools/run.sh and
tools/install-deps.sh, with the build already done: a stamp, a build.ninja,
the real board and flash tool, and a stub cmake, so no second build runs):

- the two commands for a fresh machine come first, within the first 40 lines;
- the README stays short: at most 1,500 words;
- every file or folder of the checkout the README or a docs/ page names is in
  the clone (tracked by git when the source is a git checkout), and every
  link between them, with its #anchor, leads to a page and a heading;
- every board option they name is one `./tools/run.sh --help` lists;
- `./tools/run.sh` on a missing image shows the start the README shows;
- the README's drive commands (bk-flash put, mdir, fsck.fat) work on that
  image, and the board then runs the file put there.
"""
import fnmatch
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCE, BOARD, BK_FLASH, BK_CORE = (os.path.abspath(a) for a in sys.argv[1:5])

MAX_WORDS = 1500
COMMANDS_WITHIN_LINES = 40
TOP_FOLDERS = ("tools", "tests", "bench", "docs", "ports", "py", "extmod", "shared", "shared-bindings",
               "shared-module", "supervisor", "lib")
BUILT = {"brasswick": BOARD, "bk-flash": BK_FLASH, "bk-core": BK_CORE}
# Pages that name options of other programs (benchmark scripts, the test
# harness, cmake); their board options are named again on the others.
PAGES_WITHOUT_BOARD_OPTIONS = {"benchmarks.md", "tests.md", "development.md"}
# Options of the clients the other pages name on their own (curl's).
CLIENT_OPTIONS = {"compressed"}
DEFAULT_IMAGE = "~/.local/share/brasswick/flash.bin"

failures = []


def fail(message):
    failures.append(message)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def tracked_files():
    """The files a clone of the source has: git's index, or the tree itself."""
    proc = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], capture_output=True)
    if proc.returncode == 0 and proc.stdout:
        return {p.decode() for p in proc.stdout.split(b"\0") if p}
    names = set()
    for folder, _, files in os.walk(SOURCE):
        for name in files:
            names.add(os.path.relpath(os.path.join(folder, name), SOURCE))
    return names


def pages():
    """README.md and every docs/ page, as (name relative to the source, text)."""
    found = [("README.md", read(os.path.join(SOURCE, "README.md")))]
    docs = os.path.join(SOURCE, "docs")
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            found.append(("docs/" + name, read(os.path.join(docs, name))))
    return found


def code_lines(text):
    """The lines of the page's indented code blocks, without the indent."""
    return [line[4:] for line in text.split("\n") if line.startswith("    ") and line.strip()]


def code_spans(text):
    return re.findall(r"`([^`\n]+)`", text)


def slug(heading):
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    return {slug(m) for m in re.findall(r"^#+ (.*)$", text, re.M)}


def check_commands_first(readme):
    head = readme.split("\n")[:COMMANDS_WITHIN_LINES]
    for command in ("./tools/run.sh", "./tools/test.sh"):
        if "    " + command not in head:
            fail(f"the README does not show `{command}` as a command within its first "
                 f"{COMMANDS_WITHIN_LINES} lines")


def check_length(readme):
    words = len(readme.split())
    if words > MAX_WORDS:
        fail(f"the README has {words} words, more than {MAX_WORDS}")


def check_paths(name, text, tracked):
    folders = {os.path.dirname(p) for p in tracked}
    folders |= {f for p in folders for f in (lambda parts: ["/".join(parts[:i]) for i in range(1, len(parts))])(p.split("/"))}
    tokens = [tok for span in code_spans(text) for tok in span.split()]
    tokens += [tok for line in code_lines(text) for tok in line.split()]
    for token in tokens:
        m = re.match(r"^(?:\./)?((?:%s)/[^\s`,;:)\"']*)" % "|".join(re.escape(t) for t in TOP_FOLDERS), token)
        if m:
            path = m.group(1).rstrip("/.")
            if re.search(r"[<>{}*]", path):
                continue  # a pattern (shared-bindings/<module>/), not one path
            if path not in tracked and path not in folders:
                fail(f"{name} names `{path}`, which a clone of the source does not have")
        m = re.match(r"^(?:\./)?build/([\w.-]+)$", token)
        if m and name == "README.md" and m.group(1) not in BUILT:
            fail(f"{name} names `build/{m.group(1)}`, which the build does not make")


def check_links(name, text, tracked, texts):
    for target in re.findall(r"\[[^\]]*\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(name), path)) if path else name
        if full not in tracked:
            fail(f"{name} links to {target}, which a clone of the source does not have")
            continue
        if anchor and full in texts and anchor not in anchors(texts[full]):
            fail(f"{name} links to {target}, but {full} has no heading #{anchor}")


def board_options_named(name, text):
    if os.path.basename(name) in PAGES_WITHOUT_BOARD_OPTIONS:
        return set()
    named = set()
    for span in code_spans(text):
        if span.startswith("-"):
            named.add(span.split()[0])
    for line in code_lines(text):
        words = line.split()
        if words and (words[0].endswith("build/brasswick") or words[0] == "./tools/run.sh"
                      or (words[0] == "$" and len(words) > 1 and words[1].endswith("build/brasswick"))):
            named |= {w for w in words if w.startswith("-")}
    return {re.split(r"[=:]", o, maxsplit=1)[0].lstrip("-") for o in named} - CLIENT_OPTIONS


def help_options(text):
    listed = set()
    for line in text.split("\n"):
        for opt in re.findall(r"^\s+((?:-[\w-]+(?:, )?)+)", line):
            listed |= {o.strip().lstrip("-") for o in opt.split(",")}
    return listed


def fake_checkout(root):
    """A clone whose build is done: run.sh goes straight to the board."""
    os.makedirs(os.path.join(root, "tools"))
    for name in ("run.sh", "install-deps.sh"):
        shutil.copy2(os.path.join(SOURCE, "tools", name), os.path.join(root, "tools", name))
    build = os.path.join(root, "build")
    os.makedirs(build)
    for name in (".deps-checked", "build.ninja"):
        open(os.path.join(build, name), "w").close()
    for name, exe in BUILT.items():
        os.symlink(exe, os.path.join(build, name))
    stubs = os.path.join(root, "stubs")
    os.makedirs(stubs)
    with open(os.path.join(stubs, "cmake"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(stubs, "cmake"), 0o755)
    return stubs


def screen_lines(output):
    """The console's lines as a terminal shows them: no title or erase sequences."""
    output = re.sub(r"\x1b\][^\x1b\x07]*(?:\x1b\\|\x07)", "", output)
    output = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", output)
    return [line.rstrip() for line in output.replace("\r", "").split("\n")]


def check_shown_start(readme, output):
    """The README's transcript of the first start, line after line, in order."""
    blocks = re.findall(r"(?:^    .*\n|^\n)+", readme, re.M)
    shown = next((b for b in blocks if "Hello World!" in b), None)
    if shown is None:
        fail("the README shows no first start printing Hello World!")
        return
    lines = screen_lines(output)
    at = 0
    for want in [l[4:].rstrip() for l in shown.split("\n") if l.strip()]:
        # Whole lines: a line the board prints longer than the README shows
        # (another board id) is not the README's.
        while at < len(lines) and lines[at] != want:
            at += 1
        if at == len(lines):
            fail(f"the first start does not show the README's line {want!r}; it showed:\n{output}")
            return
        at += 1


def run_board(root, caller, env, *args):
    return subprocess.run([os.path.join(root, "tools", "run.sh"), "-no-rt", "-stop_at=4", "-display_headless",
                           "-i2s_earless=true", *args],
                          cwd=caller, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=300)


def newcomers_run(readme, named_options):
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "clone")
        stubs = fake_checkout(root)
        caller = os.path.join(work, "home")
        os.makedirs(caller)
        image = os.path.join(caller, "flash.bin")
        env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], BRASSWICK_FLASH=image)

        proc = subprocess.run([os.path.join(root, "tools", "run.sh"), "--help"], cwd=caller, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        listed = help_options(proc.stdout + proc.stderr)
        if not listed:
            fail(f"./tools/run.sh --help lists no options: {proc.stdout!r} {proc.stderr!r}")
        for page, option in sorted(named_options):
            if not any(fnmatch.fnmatchcase(o, option) for o in listed):
                fail(f"{page} names the option -{option}, which ./tools/run.sh --help does not list")

        proc = run_board(root, caller, env)
        check_shown_start(readme, proc.stdout)

        # The drive's commands as the README gives them, on this image.
        with open(os.path.join(caller, "hello.py"), "w") as f:
            f.write('print("hello from the drive")\n')
        commands = [l for l in code_lines(readme) if l.split()[0] in ("build/bk-flash", "mdir", "fsck.fat")]
        if not any(c.startswith("build/bk-flash") for c in commands):
            fail("the README shows no build/bk-flash command")
        for command in commands:
            words = [image if w == DEFAULT_IMAGE else w for w in shlex.split(command.replace(DEFAULT_IMAGE, image))]
            if words[0] == "build/bk-flash":
                words[0] = BK_FLASH
            result = subprocess.run(words, cwd=caller, capture_output=True, text=True, timeout=60)
            if result.returncode != 0:
                fail(f"the README's `{command}` failed ({result.returncode}): {result.stdout}{result.stderr}")
        proc = run_board(root, caller, env)
        if "hello from the drive" not in proc.stdout:
            fail(f"the file put on the drive did not run: {proc.stdout!r} {proc.stderr!r}")


def main():
    tracked = tracked_files()
    found = pages()
    texts = dict(found)
    readme = texts["README.md"]
    check_commands_first(readme)
    check_length(readme)
    named_options = set()
    for name, text in found:
        check_paths(name, text, tracked)
        check_links(name, text, tracked, texts)
        named_options |= {(name, o) for o in board_options_named(name, text)}
    newcomers_run(readme, named_options)
    if failures:
        print("\n".join(failures))
        return 1
    print(f"README: {len(readme.split())} words; {len(found) - 1} docs pages; "
          f"{len(named_options)} option names checked; the newcomer's steps run")
    return 0


sys.exit(main())
