#!/usr/bin/env python3
"""The core's layers, checked over its #include lines.

The modules of src/ stand on floors, and a file may include only from its own module or from a
module on a floor below its own: nothing reaches up, and two modules of one floor stay apart.
src/shell, src/main.cpp and tools/ stand on top. A folder of src/ missing from the table is an
error too, so that a new module is given its floor on purpose.

    scripts/check_layers.py [--root DIR]   # DIR holds src/ (and tools/); the checkout by default

Exit status 0 when every include keeps to the floors, 1 with one line per include that does not,
2 when the tree cannot be read.
"""

import argparse
import os
import re
import sys

# Lowest first. `config` (identity and window constants) lives outside src/ and includes nothing.
FLOORS = [
    ["config"],
    ["platform"],
    ["json"],
    ["project", "api"],
    ["user"],
    ["audio_beds", "fonts"],
    ["media"],
    ["render"],
    ["bridge", "builder"],
    ["app"],
    ["shell"],
]
TOP = len(FLOORS) - 1
FLOOR = {m: i for i, ms in enumerate(FLOORS) for m in ms}

SOURCE_ENDINGS = (".cpp", ".hpp", ".h", ".cc", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def module_of(rel):
    """The module a file under src/ belongs to, by its first folder ('' for a file at src/'s root)."""
    parts = rel.split("/")
    return parts[0] if len(parts) > 1 else ""


def floor_name(i):
    return "/".join(FLOORS[i])


def included_module(target, src_dir, including_dir, quoted):
    """The module an include names, or None when it is not one of the core's headers."""
    if quoted:
        # A quoted name is found beside the including file first.
        beside = os.path.normpath(os.path.join(including_dir, target))
        if os.path.isfile(beside):
            rel = os.path.relpath(beside, src_dir)
            if not rel.startswith(".."):
                return module_of(rel.replace(os.sep, "/")) or None
            return None
    first = target.split("/")[0]
    if "/" in target and (first in FLOOR or os.path.isdir(os.path.join(src_dir, first))):
        return first
    return None


def check(root):
    src_dir = os.path.join(root, "src")
    if not os.path.isdir(src_dir):
        print(f"check_layers: {src_dir} is not a folder", file=sys.stderr)
        return 2
    problems = []
    unplaced = set()
    trees = [(src_dir, False), (os.path.join(root, "tools"), True)]
    for tree, on_top in trees:
        if not os.path.isdir(tree):
            continue
        for dirpath, dirnames, filenames in os.walk(tree):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, name)
                shown = os.path.relpath(path, root).replace(os.sep, "/")
                if on_top:
                    mod, floor = "tools", TOP + 1
                else:
                    mod = module_of(os.path.relpath(path, src_dir).replace(os.sep, "/"))
                    if mod == "":
                        mod, floor = "src", TOP + 1
                    elif mod in FLOOR:
                        floor = FLOOR[mod]
                    else:
                        unplaced.add(mod)
                        continue
                try:
                    with open(path, encoding="utf-8", errors="replace") as f:
                        lines = f.readlines()
                except OSError as e:
                    print(f"check_layers: can't read {shown}: {e.strerror}", file=sys.stderr)
                    return 2
                for n, line in enumerate(lines, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1) or m.group(2)
                    to = included_module(target, src_dir, dirpath, m.group(1) is not None)
                    if to is None or to == mod:
                        continue
                    if to not in FLOOR:
                        unplaced.add(to)
                        problems.append(f'{shown}:{n}: includes "{target}" from src/{to}, which has no floor')
                    elif FLOOR[to] > floor:
                        problems.append(f'{shown}:{n}: #include "{target}" reaches up: {mod} stands below {to}')
                    elif FLOOR[to] == floor:
                        problems.append(
                            f'{shown}:{n}: #include "{target}" reaches across: {mod} and {to} share a floor '
                            "(one of them goes up a floor first)"
                        )
    for mod in sorted(unplaced):
        problems.append(f"src/{mod}/ is not in the table of floors (scripts/check_layers.py)")
    if problems:
        print("\n".join(problems))
        print(
            f"layers: {len(problems)} include(s) out of place; the floors, lowest first: "
            + " → ".join(floor_name(i) for i in range(len(FLOORS)))
            + ", then src/main.cpp and tools/"
        )
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser(description="Checks that no core module includes from a higher floor.")
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = ap.parse_args()
    return check(os.path.abspath(args.root))


if __name__ == "__main__":
    sys.exit(main())
