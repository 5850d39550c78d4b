#!/usr/bin/env python3
"""The text structure files of converted assemblies, end to end.

The demo assembly (samples/axle_pair.catproduct.vwr) and the kernel-built
assembly of tools/occt_models (pin_assembly: two parts placed twice, one
plate mirrored) are converted by quenby_qx twice: once with the structure
file (".qxs") beside the scene script ("outputShambox" 700) and the product
list ("outputOBLConnect"), once with the ED file ("outputQxLens" 700 and
100, versions 1a and 1). Each file is read by the independent reader
(text_structure_reader.py), which checks its layout, and its tree is
compared with the structure file's as tests/kapi/libkvf/qxs_reader.py reads
it:

  ED             below the root, one component per instance, recursively, with
                 the instance's id; its location rebuilt (XYZ angles times the
                 signed scale) is the instance's frame, and for pin_assembly
                 the kernel's own matrix (the mirrored plate as a turned
                 mirrored copy, as the converter places it); every shape source
                 is a written shape file (version 1a; version 1 and the scene
                 and product-list runs write no shapes: their geometry writers
                 are not built yet)
  scene script   the top component's block holds one block per instance that
                 names its part's block as template, with the instance's id and
                 position; for pin_assembly the frame rebuilt from scale and
                 YXZ angles is the kernel's matrix
  product list   one entry per instance under its parent, class the part's
                 name, instances counted per name, translation in centimetres

    text_structure_models_test.py      (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import importlib.util
import math
import os
import re
import shutil
import subprocess
import sys

SOURCE = os.environ.get("KIT_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BINARY = os.environ.get("KIT_BINARY_DIR") or os.path.join(SOURCE, "build", "test")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
WORK = os.path.join(BINARY, "text_structure_models")
HERE = os.path.join(SOURCE, "tests", "kapi", "libkvf")

spec = importlib.util.spec_from_file_location(
    "text_structure_reader", os.path.join(HERE, "text_structure_reader.py"))
reader = importlib.util.module_from_spec(spec)
spec.loader.exec_module(reader)

RECIPE = """file=quenby_qx-qxr
ver=5
adapter/outPath={out}
adapter/rmext/r0=[.][Cc][Aa][Tt].*$
adapter/outputShape=1
adapter/outputAssembly=1
"""


def convert(run, source, keys):
    """Converts in a run directory of its own; the output directory."""
    run_dir = os.path.join(WORK, run)
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(os.path.join(run_dir, "recipe"))
    os.makedirs(os.path.join(run_dir, "home"))
    out = os.path.join(run_dir, "out")
    with open(os.path.join(run_dir, "recipe", "quenby_qx.qxr"), "w") as f:
        f.write(RECIPE.format(out=out))
        f.writelines("adapter/%s\n" % k for k in keys)
    copy = os.path.join(run_dir, os.path.basename(source))
    shutil.copy(source, copy)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("RK_", "RKC_", "QXLENS_"))}
    env.update(QXLENS_QUENBY_QX_RECIPE=os.path.join(run_dir, "recipe"),
               RKC_LOAD_LIB=os.path.join(SOURCE, "tools"),
               RKC_PROG_FILE=os.path.join(run_dir, "progress.log"),
               RKC_SUMMARY_FILE=os.path.join(run_dir, "summary.csv"),
               TEMP=run_dir, HOME=os.path.join(run_dir, "home"))
    done = subprocess.run([PROGRAM, copy], cwd=run_dir, env=env, capture_output=True, text=True,
                          timeout=300)
    if "Sanitizer" in done.stderr:
        raise AssertionError("%s: sanitizer report\n%s" % (run, done.stderr))
    return out, done.stdout + done.stderr


# ---- the structure file's tree --------------------------------------------------------------

class Instance:
    def __init__(self, line):
        self.index = int(re.search(r'index="(\d+)"', line).group(1))
        t = re.search(r'translation="([^"]+)"', line)
        o = re.search(r'orientation="([^"]+)"', line)
        i = re.search(r' id="([^"]+)"', line)
        self.translation = [float(x) for x in t.group(1).split(",")] if t else [0.0] * 3
        self.matrix = [float(x) for x in o.group(1).split(",")] if o else \
            [1.0, 0, 0, 0, 1, 0, 0, 0, 1]
        self.id = i.group(1) if i else None


def qxs_components(path):
    listed = subprocess.run([sys.executable, os.path.join(HERE, "qxs_reader.py"), "--plain", path],
                            capture_output=True, text=True, check=True).stdout
    components = []
    for line in listed.splitlines():
        m = re.match(r'  component name="([^"]*)"', line)
        if m:
            components.append((m.group(1), []))
        elif line.startswith("    component_instance "):
            components[-1][1].append(Instance(line))
    return components


# ---- frames -------------------------------------------------------------------------------

def mul(a, b):
    return [sum(a[3 * i + k] * b[3 * k + j] for k in range(3)) for i in range(3) for j in range(3)]


def rx(t):
    c, s = math.cos(t), math.sin(t)
    return [1, 0, 0, 0, c, s, 0, -s, c]


def ry(t):
    c, s = math.cos(t), math.sin(t)
    return [c, 0, -s, 0, 1, 0, s, 0, c]


def rz(t):
    c, s = math.cos(t), math.sin(t)
    return [c, s, 0, -s, c, 0, 0, 0, 1]


def near(a, b, tolerance=1e-6):
    return all(abs(x - y) <= tolerance * max(1.0, abs(y)) for x, y in zip(a, b))


def ed_frame(location):
    """The ED location as a viewer rebuilds it: (3 x 3 row vectors, translation)."""
    v = [float(x) for x in location.split()]
    r = [math.radians(x) for x in v[:3]]
    scale = v[6] if len(v) == 7 else 1.0
    return [x * scale for x in mul(mul(rx(r[0]), ry(r[1])), rz(r[2]))], v[3:6]


def vdi_frame(block):
    values = {word: [float(x) for x in value.split(",")] for word, value in block.lines
              if word in ("Position", "Orientation", "Scale")}
    a = [math.radians(x) for x in values.get("Orientation", [0, 0, 0])]
    s = values.get("Scale", [1, 1, 1])
    rotation = mul(mul(rz(a[2]), rx(a[0])), ry(a[1]))
    scaled = [rotation[i] * s[i // 3] for i in range(9)]
    return scaled, values.get("Position", [0.0, 0.0, 0.0])


# ---- the checks ---------------------------------------------------------------------------

def properties(component):
    return {name: values for name, values, _ in component.properties}


def check_ed(problems, label, node, components, index, depth=0):
    name, instances = components[index]
    children = node.children
    if len(children) != len(instances):
        problems.append("%s: %s has %d components below it, the structure file %d instances"
                        % (label, node.name, len(children), len(instances)))
        return
    for child, instance in zip(children, instances):
        p = properties(child)
        if instance.id and p.get("qxCid") != [instance.id]:
            problems.append("%s: %s has id %s, the instance %s" % (label, child.name,
                                                                  p.get("qxCid"), instance.id))
        matrix, move = ed_frame(p["location"][0])
        if not near(move, instance.translation) or not (
                near(matrix, instance.matrix) or near(matrix, [-x for x in instance.matrix])):
            problems.append("%s: %s placed %s %s, the instance %s %s"
                            % (label, child.name, matrix, move, instance.matrix,
                               instance.translation))
        check_ed(problems, label, child, components, instance.index, depth + 1)


def check_ps(problems, label, entry, components, index, counts):
    name, instances = components[index]
    if len(entry.children) != len(instances):
        problems.append("%s: %s has %d entries below it, the structure file %d instances"
                        % (label, entry.fields["COMPONENT-NAME"], len(entry.children),
                           len(instances)))
        return
    for child, instance in zip(entry.children, instances):
        part = components[instance.index][0]
        counts[part] = counts.get(part, 0) + 1
        f = child.fields
        if f["CLASS-NAME"] != part or f["INSTANCE"] != str(counts[part]) or \
                f["COMPONENT-NAME"] != "%s_%d" % (part, counts[part]):
            problems.append("%s: entry %s class %s instance %s, not %s %d"
                            % (label, f["COMPONENT-NAME"], f["CLASS-NAME"], f["INSTANCE"], part,
                               counts[part]))
        move = [float(x) / 100 for x in f["ORIENTATION"].split()[:3]]
        if not near(move, instance.translation):
            problems.append("%s: %s at %s, the instance at %s" % (label, f["COMPONENT-NAME"],
                                                                 move, instance.translation))
        check_ps(problems, label, child, components, instance.index, counts)


def find_block(block, word, name):
    for child in block.children:
        if child.word == word and child.attributes.get("Name") == name:
            return child
        found = find_block(child, word, name)
        if found:
            return found
    return None


def check_vdi(problems, label, script, components):
    top_name, instances = components[-1]
    top = find_block(script, "Assembly", top_name)
    if top is None:
        problems.append("%s: no block of the top component %s" % (label, top_name))
        return []
    blocks = [b for b in top.children if b.word == "Assembly"]
    if len(blocks) != len(instances):
        problems.append("%s: %d blocks in %s, %d instances" % (label, len(blocks), top_name,
                                                              len(instances)))
        return []
    for block, instance in zip(blocks, instances):
        part = components[instance.index][0]
        template = block.attributes.get("Template", "")
        if not template.endswith("/" + part):
            problems.append("%s: template %s for an instance of %s" % (label, template, part))
        if instance.id and ("Comment", "qxInstanceId=" + instance.id) not in block.lines:
            problems.append("%s: no qxInstanceId %s in %s" % (label, instance.id, block.lines))
        if find_block(script, "Assembly", part) is None:
            problems.append("%s: no block of the part %s the template names" % (label, part))
        matrix, move = vdi_frame(block)
        if not near(move, instance.translation):
            problems.append("%s: %s at %s, the instance at %s" % (label, template, move,
                                                                 instance.translation))
    return blocks


def shape_files(out, names, what, label, problems):
    written = {os.path.splitext(n)[0] for n in os.listdir(out)}
    for name in names:
        if os.path.splitext(os.path.basename(name))[0] not in written:
            problems.append("%s: %s %s is no written shape file" % (label, what, name))


def kernel_matrices(reference):
    """Per instance of the kernel's model: (3 x 3 row vectors, translation in
    metres). The converter places a mirrored copy of the part for a mirroring
    instance, so the frame to expect is the matrix divided by its determinant."""
    frames = []
    with open(reference) as f:
        for line in f:
            w = line.split()
            if w[0] == "instance":
                m = [float(x) for x in w[5:17]]
                det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + \
                    m[2] * (m[3] * m[7] - m[4] * m[6])
                frames.append(([x / det for x in m[:9]], [x / 1000 for x in m[9:]]))
    return frames


def check_model(name, source, reference=None):
    problems = []
    # The scene and product-list geometry writers are not built yet: these
    # runs write the structure only.
    out, log = convert(name + "_qxs", source,
                       ["outputShambox=700", "outputOBLConnect=1", "outputShape=0"])
    structure = os.path.join(out, os.path.splitext(os.path.basename(source))[0].split(".")[0] +
                             ".qxs")
    if not os.path.exists(structure):
        return ["%s: no structure file written\n%s" % (name, log)]
    components = qxs_components(structure)
    top = len(components) - 1
    vdi = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".vdi")]
    with open(vdi[0], "rb") as f:
        script = reader.parse_vdi(f.read())
    blocks = check_vdi(problems, name + " scene script", script, components)
    with open(os.path.join(out, "_ps"), "rb") as f:
        check_ps(problems, name + " product list", reader.parse_ps(f.read()), components, top, {})
    kernel = kernel_matrices(reference) if reference else None
    if kernel:
        for block, (matrix, move) in zip(blocks, kernel):
            got, at = vdi_frame(block)
            if not near(got, matrix) or not near(at, move):
                problems.append("%s scene script: %s placed %s at %s, the kernel %s at %s"
                                % (name, block.attributes, got, at, matrix, move))
    # Version 1 goes with the oldest geometry files, not built yet.
    for version, keys in (("1a", ["outputQxLens=700"]), ("1", ["outputQxLens=100", "outputShape=0"])):
        label = "%s ED %s" % (name, version)
        out, log = convert("%s_ed%s" % (name, version), source, keys)
        eds = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".ed")]
        if not eds:
            problems.append("%s: no ED file written\n%s" % (label, log))
            continue
        with open(eds[0], "rb") as f:
            root, _ = reader.parse_ed(f.read())
        check_ed(problems, label, root, components, top)
        sources = [v for c in walk_ed(root) for v in properties(c).get("shapesource", [])]
        shape_files(out, sources, "shape source", label, problems)
        if kernel:
            for child, (matrix, move) in zip(root.children, kernel):
                got, at = ed_frame(properties(child)["location"][0])
                if not near(got, matrix) or not near(at, move):
                    problems.append("%s: %s placed %s at %s, the kernel %s at %s"
                                    % (label, child.name, got, at, matrix, move))
    return problems


def walk_ed(component):
    yield component
    for child in component.children:
        yield from walk_ed(child)


def main():
    models = os.path.join(WORK, "models")
    shutil.rmtree(models, ignore_errors=True)
    os.makedirs(models)
    subprocess.run([BUILDER, "write", models, "pin_assembly"], check=True, capture_output=True)
    problems = check_model("axle_pair", os.path.join(SOURCE, "samples", "axle_pair.catproduct.vwr"))
    problems += check_model("pin_assembly", os.path.join(models, "pin_assembly.catproduct.vwr"),
                            os.path.join(models, "pin_assembly.ref"))
    for p in problems:
        print(p)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
