#!/usr/bin/env python3
"""Writes the models of examples/mesh.kvl into examples/models: a (2, 3) torus knot as a tube.

    python3 examples/models/make_models.py [-o FOLDER]      (default: the folder of this script)

writes
    knot.ply   binary PLY, 2560 vertices with their normals (the tube's own), 5120 triangles
    knot.obj   Wavefront OBJ of the same tube, positions only (a mesh block gives it
               angle-weighted normals when asked to smooth it)

The knot winds twice round the z axis and three times through the hole, within 3.4 units of
the axis and 1.4 above and below the xy plane. Every coordinate is a multiple of 1/256, which
single precision and the OBJ file's decimals both hold exactly, so the two files describe the
very same tube. Python 3 standard library only; the output is the same on every run.
"""
import argparse
import math
import os
import struct

P, Q = 2, 3          # turns round the axis, turns through the hole
RING, SWING = 2.0, 1.0
TUBE = 0.4           # radius of the tube
ALONG, AROUND = 160, 16


def curve(t):
    """The knot's centre line at t in [0, 2 pi)."""
    r = RING + SWING * math.cos(Q * t)
    return (r * math.cos(P * t), r * math.sin(P * t), SWING * math.sin(Q * t))


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def add(a, b):
    return (a[0] + b[0], a[1] + b[1], a[2] + b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
    return (a[0] / n, a[1] / n, a[2] / n)


def tube():
    """Vertices, their normals and the triangles (outward winding) of the tube."""
    vertices, normals, triangles = [], [], []
    for i in range(ALONG):
        t = 2 * math.pi * i / ALONG
        here, ahead = curve(t), curve(t + 0.01)
        tangent = sub(ahead, here)
        # A frame that turns with the curve: the sum of two nearby points stays well away
        # from the tangent on a torus knot.
        side = unit(cross(tangent, add(ahead, here)))
        normal = unit(cross(side, tangent))
        for j in range(AROUND):
            a = 2 * math.pi * j / AROUND
            n = tuple(math.cos(a) * normal[k] + math.sin(a) * side[k] for k in range(3))
            vertices.append(tuple(round(256 * (here[k] + TUBE * n[k])) / 256 for k in range(3)))
            normals.append(n)
    for i in range(ALONG):
        for j in range(AROUND):
            a = i * AROUND + j
            b = ((i + 1) % ALONG) * AROUND + j
            c = ((i + 1) % ALONG) * AROUND + (j + 1) % AROUND
            d = i * AROUND + (j + 1) % AROUND
            triangles += [(a, c, b), (a, d, c)]
    return vertices, normals, triangles


def write_ply(path, vertices, normals, triangles):
    header = ("ply\nformat binary_little_endian 1.0\ncomment (2, 3) torus knot, written by make_models.py\n"
              "element vertex %d\nproperty float x\nproperty float y\nproperty float z\n"
              "property float nx\nproperty float ny\nproperty float nz\n"
              "element face %d\nproperty list uchar int vertex_indices\nend_header\n"
              % (len(vertices), len(triangles)))
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        for v, n in zip(vertices, normals):
            f.write(struct.pack("<6f", *v, *n))
        for t in triangles:
            f.write(struct.pack("<B3i", 3, *t))


def decimal(x):
    """A multiple of 1/256 written out exactly (at most 8 decimals)."""
    text = "%.8f" % x
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("", "-0") else text


def write_obj(path, vertices, triangles):
    with open(path, "w") as f:
        f.write("# (2, 3) torus knot, written by make_models.py\n")
        f.writelines("v %s %s %s\n" % tuple(decimal(c) for c in v) for v in vertices)
        f.writelines("f %d %d %d\n" % (a + 1, b + 1, c + 1) for a, b, c in triangles)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-o", "--out", default=os.path.dirname(os.path.abspath(__file__)))
    args = ap.parse_args()
    vertices, normals, triangles = tube()
    write_ply(os.path.join(args.out, "knot.ply"), vertices, normals, triangles)
    write_obj(os.path.join(args.out, "knot.obj"), vertices, triangles)
    print("%d vertices, %d triangles in %s" % (len(vertices), len(triangles), args.out))


if __name__ == "__main__":
    main()
