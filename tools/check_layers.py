#!/usr/bin/env python3
"""Checks that the kit's libraries depend one way.

Reads the layer file that the configure step writes (one line per library:
folder, target and the libraries it links, tab-separated, folders in the order
of the top-level library list) and fails when a library links one that is not
listed before it, and names any cycle the links form. Links to libraries that
are not the kit's own (zlib, minizip, dl) are not checked.

Usage: check_layers.py <layer file>
"""

import sys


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


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as handle:
            layers = read_layers(handle)
    except OSError as error:
        print(f"check_layers: cannot read {argv[1]}: {error}", file=sys.stderr)
        return 2
    faults = check(layers)
    for fault in faults:
        print(fault, file=sys.stderr)
    if not faults:
        print(f"check_layers: {len(layers)} libraries depend one way")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
