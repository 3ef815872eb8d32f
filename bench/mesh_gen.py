#!/usr/bin/env python3
"""Writes a big model and its text twin, for timing the mesh block against triangle blocks.

    bench/mesh_gen.py -o DIR [--side 708]

writes into DIR:
    terrain.ply      binary little-endian PLY: side x side vertices (float x y z), 2 (side - 1)^2
                     triangles (a list of three int indices each); side 708 gives 999 698
    mesh.kvl         a scene that reads it:  mesh { file "terrain.ply" }
    text.kvl         the same scene with the same triangles written as triangle blocks
    mesh-read.kvl, text-read.kvl
                     the two without their camera: korvel reads them whole and stops (status
                     255, "Missing camera!"), which times the reading alone
    spheres.kvl      100 spheres at 1 x 1 pixel, for the start-up cost of a run without a mesh

Every coordinate is a multiple of 1/64 of at most 8 units, exact in single precision, and
is written in the text with Python's shortest round-trip form, so the two scenes hold the
very same doubles and render the same picture. Python 3 standard library only.
"""
import argparse
import math
import os
import struct

CAMERA = "camera { position <0 -9 7> look_at <0 0 0> up <0 0 1> }\n"
HEAD = """settings {{ display 160 120 output_name "{name}" output_type "ppm" }}
light {{ position <-10 -10 12> color 1 1 1 attenuation_type "none" }}
surface {{ color 0.8 0.7 0.5 ambient 0.15 diffuse 0.8 }}
"""


def grid(side):
    """Vertex coordinates (multiples of 1/64) and the faces, two triangles per grid cell."""
    half = side // 2
    verts = []
    for j in range(side):
        for i in range(side):
            x = (i - half) / 64.0
            y = (j - half) / 64.0
            z = round(64.0 * 0.6 * math.sin(1.3 * x) * math.cos(0.9 * y)) / 64.0
            verts.append((x, y, z))
    faces = []
    for j in range(side - 1):
        for i in range(side - 1):
            a = j * side + i
            faces.append((a, a + 1, a + side + 1))
            faces.append((a, a + side + 1, a + side))
    return verts, faces


def write_ply(path, verts, faces):
    header = ("ply\nformat binary_little_endian 1.0\n"
              "element vertex %d\nproperty float x\nproperty float y\nproperty float z\n"
              "element face %d\nproperty list uchar int vertex_indices\nend_header\n"
              % (len(verts), len(faces)))
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(b"".join(struct.pack("<3f", *v) for v in verts))
        f.write(b"".join(struct.pack("<B3i", 3, *t) for t in faces))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-o", "--out", required=True, help="folder to write into")
    ap.add_argument("--side", type=int, default=708, help="vertices along each side of the grid")
    args = ap.parse_args()
    if not 2 <= args.side <= 1024:
        ap.error("--side must be from 2 to 1024 (coordinates stay within 8 units)")
    os.makedirs(args.out, exist_ok=True)

    verts, faces = grid(args.side)
    write_ply(os.path.join(args.out, "terrain.ply"), verts, faces)
    text = [" ".join(repr(c) for c in v) for v in verts]
    for camera, suffix in ((CAMERA, ""), ("", "-read")):
        with open(os.path.join(args.out, "mesh%s.kvl" % suffix), "w") as f:
            f.write(camera + HEAD.format(name="mesh") + 'mesh { file "terrain.ply" }\n')
        with open(os.path.join(args.out, "text%s.kvl" % suffix), "w") as f:
            f.write(camera + HEAD.format(name="text"))
            f.writelines("triangle { vertex <%s> vertex <%s> vertex <%s> }\n" % (text[a], text[b], text[c])
                         for a, b, c in faces)
    with open(os.path.join(args.out, "spheres.kvl"), "w") as f:
        f.write('camera { position <0 -30 10> look_at <0 0 0> up <0 0 1> }\n'
                'settings { display 1 1 output_name "spheres" output_type "ppm" }\n'
                'light { position <-10 -10 10> color 1 1 1 }\n'
                'surface { color 0.8 0.8 0.8 ambient 0.2 diffuse 0.8 }\n')
        f.writelines("sphere { center <%d %d 0> radius 0.4 }\n" % (k % 10 - 5, k // 10 - 5) for k in range(100))
    print("%d vertices, %d triangles in %s" % (len(verts), len(faces), args.out))


if __name__ == "__main__":
    main()
