#!/usr/bin/env python3
"""Fails when a folder reaches up or sideways in the layer order.

Both halves are layered. A file may use its own folder and any folder of a
lower layer; never a folder of its own layer (siblings stay independent)
nor one above it. A folder that is not listed here fails too, so a new one
is placed in the order on purpose. Tests are held to the same rule: a test
that needs a higher layer belongs to that layer. It also fails when an
interface component is defined in two modules.

    scripts/check-layers.py        # prints the folder graph, exits 1 on a fault
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Back-end folders under src/, bottom up. src/tools holds build-time tools
# that link nothing of ours.
NATIVE_LAYERS = [
    ["base"],
    ["viewer"],
    ["db", "http"],
    ["store", "sync", "postman", "assistant", "shell"],
    ["app"],
]
NATIVE_STANDALONE = {"tools"}

# Interface folders under ui/, bottom up. The build helpers, tests and
# browser harnesses stand outside the order and may use any layer.
UI_LAYERS = [
    ["shell"],
    ["workbench", "collections", "sync", "assistant", "frame"],
    ["app"],
]
UI_OUTSIDE = {"build", "test", "e2e", "scripts", "node_modules", "dist"}


def rank_table(layers):
    return {folder: i for i, names in enumerate(layers) for folder in names}


def native_edges():
    src = os.path.join(ROOT, "src")
    include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        for dirpath, _, files in os.walk(top):
            for name in files:
                if not name.endswith((".h", ".cc", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = include.match(line)
                        if m:
                            yield folder, m.group(1), os.path.relpath(path, ROOT), number


def ui_edges():
    ui = os.path.join(ROOT, "ui")
    spec = re.compile(r"""(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+|vi\.mock\(\s*)['"](\.{1,2}/[^'"]+)['"]""")
    for folder in sorted(os.listdir(ui)):
        top = os.path.join(ui, folder)
        if not os.path.isdir(top) or folder in UI_OUTSIDE or folder.startswith("."):
            continue
        for dirpath, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if d not in ("node_modules", "dist")]
            for name in files:
                if not name.endswith((".ts", ".tsx")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        for m in spec.finditer(line):
                            target = os.path.normpath(os.path.join(dirpath, m.group(1)))
                            rel = os.path.relpath(target, ui)
                            # Files at the top (package.json) belong to no layer.
                            if rel.startswith("..") or os.sep not in rel:
                                continue
                            yield folder, rel.split(os.sep)[0], os.path.relpath(path, ROOT), number


def component_copies():
    """Faults for interface components defined in more than one place.

    A component lives in one module, used wherever it is needed; a second
    module of the same name (a copy, or a re-export that hides where the
    component lives) is how copies start to drift. Tests and the entry files
    (main.tsx) are not components.
    """
    ui = os.path.join(ROOT, "ui")
    component = re.compile(r"^[A-Z][A-Za-z0-9]*\.tsx$")
    seen = {}
    for folder in sorted(os.listdir(ui)):
        top = os.path.join(ui, folder)
        if not os.path.isdir(top) or folder in UI_OUTSIDE or folder.startswith("."):
            continue
        for dirpath, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if d not in ("node_modules", "dist"))
            for name in sorted(files):
                if component.match(name):
                    seen.setdefault(name, []).append(os.path.relpath(os.path.join(dirpath, name), ROOT))
    return [f"component {name[:-4]} is defined more than once: {', '.join(paths)}" for name, paths in sorted(seen.items()) if len(paths) > 1]


def check(title, edges, layers, standalone=frozenset()):
    ranks = rank_table(layers)
    faults = []
    graph = {}
    for frm, to, path, line in edges:
        if frm == to:
            continue
        graph.setdefault(frm, set()).add(to)
        if frm in standalone or to in standalone:
            faults.append(f"{path}:{line}: {frm} uses {to}, which stands outside the layers")
        elif frm not in ranks:
            faults.append(f"{path}:{line}: folder {frm} is not placed in the layer order")
        elif to not in ranks:
            faults.append(f"{path}:{line}: {frm} uses {to}, which is not placed in the layer order")
        elif ranks[to] >= ranks[frm]:
            kind = "a sibling" if ranks[to] == ranks[frm] else "a higher layer"
            faults.append(f"{path}:{line}: {frm} uses {to}, {kind}")
    print(f"{title}:")
    for names in reversed(layers):
        for folder in names:
            uses = ", ".join(sorted(graph.get(folder, ()))) or "nothing"
            print(f"  {folder:<12} uses {uses}")
    return faults


def main():
    faults = check("src", native_edges(), NATIVE_LAYERS, NATIVE_STANDALONE)
    faults += check("ui", ui_edges(), UI_LAYERS)
    faults += component_copies()
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} layer fault(s)", file=sys.stderr)
        return 1
    print("layers: no folder reaches up or sideways")
    return 0


if __name__ == "__main__":
    sys.exit(main())
