#!/usr/bin/env python3
"""Holds the document library and the tool to their floors: every include
points to the same floor or one below it, and nothing of the library reaches
into the tool. Prints each breach and exits 1 when there is one."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Folder -> floor. A file may include its own floor and those below.
FLOORS = {
    "documents/include/layerblend/documents": 0,
    "documents/include/layerblend": 0,
    "documents/core": 1,
    "documents/host": 2,
    "documents/png": 2,
    "documents/psd": 2,
    "documents/openraster": 3,
    "documents/flatten": 3,
    "documents": 4,
    "tools/layerblend/sheet": 5,
    "tools/layerblend/text": 5,
    "tools/layerblend/text": 5,
    "tools/layerblend": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def floor_of(path):
    folder = os.path.dirname(path)
    return FLOORS.get(folder)


def resolve(source, quote, name):
    """The project file an include names, or None for a system header."""
    candidates = []
    if quote == "<" and name.startswith("layerblend/documents"):
        candidates.append(os.path.join("documents/include", name))
    if quote == '"':
        candidates += [os.path.join("documents", name), os.path.join("tools/layerblend", name),
                       os.path.join(os.path.dirname(source), name)]
    for c in candidates:
        if os.path.isfile(os.path.join(ROOT, c)):
            return os.path.normpath(c)
    return None


def main():
    breaches = []
    for top in ("documents", "tools/layerblend"):
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            rel_folder = os.path.relpath(folder, ROOT)
            if "tests" in rel_folder.split(os.sep):  # tests may reach into any floor
                continue
            for f in files:
                if not f.endswith((".h", ".cpp", ".inl")):
                    continue
                source = os.path.join(rel_folder, f)
                here = floor_of(source)
                text = open(os.path.join(ROOT, source), encoding="utf-8").read()
                for quote, name in INCLUDE.findall(text):
                    target = resolve(source, quote, name)
                    if target is None:
                        continue
                    if source.startswith("documents/") and target.startswith("tools/"):
                        breaches.append(f"{source}: includes the tool's {target}")
                        continue
                    there = floor_of(target)
                    if here is not None and there is not None and there > here:
                        breaches.append(f"{source} (floor {here}) includes {target} (floor {there})")
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
