"""What the kit's own readers make of a shape file, through the program
kvf_shape_read_dump: the triangles of the full-detail level, each as
(points, normals or None, material or None, appearance name or None), with
the material as (ambient, diffuse, specular, shininess, emissive, opacity)
values, and the counts of faces and wireframe edges of the shape."""

import os
import subprocess


def triangle(words):
    values = [float(x) for x in words[2:11]]
    points = tuple(tuple(values[i:i + 3]) for i in (0, 3, 6))
    at, normals = 11, (None, None, None)
    if words[at] == "N":
        n = [float(x) for x in words[at + 1:at + 10]]
        normals = tuple(tuple(n[i:i + 3]) for i in (0, 3, 6))
        at += 10
    else:
        at += 1
    material, name = None, None
    if words[at] == "M":
        material = tuple(float(x) for x in words[at + 1:at + 15])
        name = " ".join(words[at + 15:])
    return points, normals, material, name


def read(dump, work, path, libraries=()):
    """The full-detail triangles and (faces, edges) of a shape file read
    after its appearance files; ValueError when the reader fails."""
    os.makedirs(work, exist_ok=True)
    r = subprocess.run([dump, work] + list(libraries) + [path], capture_output=True, text=True,
                       timeout=900)
    if r.returncode != 0:
        raise ValueError("the kit's reader: " + (r.stdout + r.stderr).strip()[-400:])
    triangles, counts = [], None
    for line in r.stdout.splitlines():
        words = line.split()
        if words and words[0] == "faces":
            counts = (int(words[1]), int(words[3]))
        elif words and words[0] == "t" and float(words[1]) == 0:
            triangles.append(triangle(words))
    return triangles, counts
