#!/usr/bin/env python3
"""Fails when an #include in src/ reaches a library that the dependency rule does not allow.

Usage: check-includes.py RULE SOURCE_MAP INCLUDE_ROOT...
RULE is src/dependencies.txt; SOURCE_MAP has one "target<TAB>absolute path" line for every source
of every target in the rule (written by CMake, which knows the targets' sources); an include is
looked up under each INCLUDE_ROOT in turn, the way the compiler finds it.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_rule(path):
    builds_on = {}
    with open(path, encoding="utf-8") as rule:
        for number, line in enumerate(rule, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, colon, below = line.partition(":")
            if not colon or not name.strip():
                sys.exit(f"{path}:{number}: expected 'library: libraries it builds on'")
            builds_on[name.strip()] = below.split()
    for name, below in builds_on.items():
        for other in below:
            if other not in builds_on:
                sys.exit(f"{path}: {name} builds on {other}, which has no line of its own")
    return builds_on


def allowed_libraries(builds_on):
    allowed = {}

    def reach(name, path):
        if name in path:
            sys.exit("the rule goes round in a circle: " + " -> ".join(path + [name]))
        if name not in allowed:
            found = {name}
            for other in builds_on[name]:
                found |= reach(other, path + [name])
            allowed[name] = found
        return allowed[name]

    for name in builds_on:
        reach(name, [])
    return allowed


def read_source_map(path):
    owner = {}
    with open(path, encoding="utf-8") as sources:
        for line in sources:
            target, _, source = line.rstrip("\n").partition("\t")
            owner[os.path.realpath(source)] = target
    return owner


def resolve(include, roots):
    for root in roots:
        candidate = os.path.join(root, include)
        if os.path.isfile(candidate):
            return os.path.realpath(candidate)
    return None


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    rule, source_map, roots = sys.argv[1], sys.argv[2], sys.argv[3:]
    allowed = allowed_libraries(read_rule(rule))
    owner = read_source_map(source_map)
    source_root = os.path.realpath(roots[0])
    faults = []

    for folder, _, names in os.walk(source_root):
        for name in names:
            path = os.path.realpath(os.path.join(folder, name))
            if name.endswith((".cpp", ".h")) and path not in owner:
                faults.append(f"{os.path.relpath(path, source_root)}: belongs to no library of the rule")

    for path, library in sorted(owner.items()):
        shown = os.path.relpath(path, source_root)
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(match.group(1), roots)
                if target is None:
                    continue  # not ours: the compiler finds it elsewhere or says it is missing
                included = owner.get(target)
                if included is None:
                    faults.append(f"{shown}:{number}: {match.group(1)} belongs to no library of the rule")
                elif included not in allowed[library]:
                    faults.append(f"{shown}:{number}: {library} may not include {match.group(1)} ({included})")

    for fault in faults:
        print(fault)
    print(f"{len(owner)} files of {len(allowed)} targets checked, {len(faults)} includes against the rule")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
