#!/usr/bin/env python3
"""Checks that the kit's libraries depend one way.

Reads the layer file that the configure step writes (one line per library:
folder, target and the libraries it links, tab-separated, folders in the order
of the top-level library list) and fails when a library links one that is not
listed before it, and names any cycle the links form. Links to libraries that
are not the kit's own (zlib, minizip, dl) are not checked. Given the source
directory, it also fails when a library's source includes a header of a library
not listed before it (a header belongs to the folder that holds it; a library
folder nested in another belongs to itself).

Usage: check_layers.py <layer file> [<source directory>]
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")


def read_layers(lines):
    """[(folder, target, [links])] in the order of the library list."""
    layers = []
    for line in lines:
        line = line.rstrip("\n")
        if not line:
            continue
        folder, target, links = (line.split("\t") + ["", ""])[:3]
        layers.append((folder, target, [link for link in links.split(";") if link]))
    return layers


def find_cycle(graph):
    """One cycle of the graph as a list of names (first repeated last), or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        path.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in graph:
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def check(layers):
    """The faults found, as message lines (empty when the layers are sound)."""
    position = {target: index for index, (_, target, _) in enumerate(layers)}
    folder_of = {target: folder for folder, target, _ in layers}
    faults = []
    graph = {}
    for index, (folder, target, links) in enumerate(layers):
        own = [link for link in links if link in position]
        graph[target] = own
        for link in own:
            if position[link] >= index:
                faults.append(
                    f"{folder}/CMakeLists.txt: {target} links {link} ({folder_of[link]}), "
                    "which is not listed before it"
                )
    cycle = find_cycle(graph)
    if cycle:
        faults.append("link cycle: " + " -> ".join(cycle))
    return faults


def library_files(source, folders):
    """{folder: [source files it holds]}, nested library folders left to themselves."""
    own = set(folders)
    files = {}
    for folder in folders:
        root = os.path.join(source, folder)
        found = []
        for here, dirs, names in os.walk(root):
            relative = os.path.relpath(here, source).replace(os.sep, "/")
            dirs[:] = sorted(d for d in dirs if f"{relative}/{d}" not in own)
            found += [os.path.join(here, n) for n in sorted(names) if n.endswith(SOURCE_SUFFIXES)]
        files[folder] = found
    return files


def includes(path):
    """[(line number, included name)] of one source file."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        return [(number, match.group(1)) for number, line in enumerate(handle, 1)
                if (match := INCLUDE.match(line))]


def check_includes(layers, files, read=includes):
    """Faults for includes of headers owned by a library not listed before the includer.

    files maps each folder to its source paths; read gives a path's includes."""
    position = {folder: index for index, (folder, _, _) in enumerate(layers)}
    target_of = {folder: target for folder, target, _ in layers}
    owner = {}
    for folder, paths in files.items():
        for path in paths:
            if path.endswith((".h", ".hpp")):
                owner.setdefault(os.path.basename(path), folder)
    faults = []
    for folder, paths in files.items():
        for path in paths:
            for number, name in read(path):
                above = owner.get(os.path.basename(name))
                if above is None or above == folder or position[above] < position[folder]:
                    continue
                faults.append(
                    f"{path}:{number}: {target_of[folder]} includes {name} of "
                    f"{target_of[above]} ({above}), which is not listed before it"
                )
    return faults


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as handle:
            layers = read_layers(handle)
    except OSError as error:
        print(f"check_layers: cannot read {argv[1]}: {error}", file=sys.stderr)
        return 2
    faults = check(layers)
    if len(argv) == 3:
        folders = [folder for folder, _, _ in layers]
        faults += check_includes(layers, library_files(argv[2], folders))
    for fault in faults:
        print(fault, file=sys.stderr)
    if not faults:
        print(f"check_layers: {len(layers)} libraries depend one way")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
