#!/usr/bin/env python3
"""Generate the forest benchmark: one tree placed many times, instanced and written out flat.

A tree is a cone (the trunk, to a point inside the crown) and a crown of 320 flat
triangles (a twice-subdivided icosahedron, stretched upwards, its corners moved
a little by a fixed pseudo-random pattern).  N trees stand on a plane, on a
jittered square grid, each turned about the vertical axis and scaled by its own
factor (0.7 to 1.3).  Files, with the conventions of gen_extra.py (the kit's):

    forest-N.kvl        KORVEL: `object tree { ... }` once, then N `instance tree { ... }`
    forest-N-flat.kvl   KORVEL: the same N trees written out, every cone and triangle placed
    forest-N.pov        POV-Ray 3.7: `#declare Tree = union { cone mesh }`, N `object { Tree matrix }`
    forest-N-flat.dat   Tachyon (which has no instancing): the N trees written out, each trunk
                        a cylinder of the cone's mean radius (Tachyon has no cone)

The same trees in every file: positions, turns and scales come from the kit's
splitmix64 generator, and the flat files hold the corners worked out in double
precision and written with 5 decimals (so a flat tree is within 0.000005 of its
instanced twin, not bit for bit).

    python3 bench/gen_forest.py -o /tmp/forest                  # 100 000 trees, all four files
    python3 bench/gen_forest.py -o /tmp/forest --trees 10000 --formats kvl,pov
    python3 bench/gen_forest.py -o /tmp/forest --no-flat        # instanced files only

At 100 000 trees the flat files hold 32.1 million primitives (about 3.5 GB of
text each); the instanced ones 321 primitives and 100 000 placements (7 MB).
Only the Python 3 standard library is used.
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_extra import FOV, MAX_LEVELS, RATIO, Rng, camera_extents, cross, fmt, norm, sub, v3  # noqa: E402

WIDTH, HEIGHT = 640, 480
SPACING = 1.8                       # grid step between trees
TRUNK_BASE_RADIUS = 0.15
TRUNK_TOP = 2.0                     # the cone's point, inside the crown
CROWN_CENTER = 2.0
CROWN_RADII = (0.8, 1.3, 0.8)
BARK = ((0.45, 0.3, 0.15), 0.15, 0.75)   # colour, ambient, diffuse
LEAVES = ((0.2, 0.55, 0.2), 0.15, 0.75)
GROUND = ((0.55, 0.5, 0.35), 0.2, 0.7)
LIGHTS = [((-300.0, 400.0, -200.0), (0.9, 0.9, 0.85)), ((250.0, 150.0, -300.0), (0.3, 0.3, 0.35))]


def icosphere(levels):
    """Unit sphere of 20 * 4^levels triangles: (vertices, faces)."""
    t = (1.0 + math.sqrt(5.0)) / 2.0
    verts = [norm(v) for v in [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
                               (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5),
             (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(levels):
        cache = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in cache:
                va, vb = verts[a], verts[b]
                verts.append(norm(((va[0] + vb[0]) / 2, (va[1] + vb[1]) / 2, (va[2] + vb[2]) / 2)))
                cache[key] = len(verts) - 1
            return cache[key]

        nxt = []
        for a, b, c in faces:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            nxt += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = nxt
    return verts, faces


def tree_model():
    """The tree in its own frame (y up), with the corners as the files write them."""
    verts, faces = icosphere(2)
    rng = Rng(7)
    crown = []
    for v in verts:
        bump = 0.85 + 0.3 * rng.uniform()
        crown.append(tuple(float(fmt(c)) for c in (v[0] * CROWN_RADII[0] * bump,
                                                  CROWN_CENTER + v[1] * CROWN_RADII[1] * bump,
                                                  v[2] * CROWN_RADII[2] * bump)))
    return crown, faces


def placements(trees):
    """(x, z, angle in degrees, scale) of every tree, as the files write them."""
    side = int(math.ceil(math.sqrt(trees)))
    rng = Rng(2024)
    half = (side - 1) * SPACING / 2.0
    out = []
    for i in range(trees):
        gx, gz = i % side, i // side
        x = gx * SPACING - half + (rng.uniform() - 0.5) * 0.6 * SPACING
        z = gz * SPACING - half + (rng.uniform() - 0.5) * 0.6 * SPACING
        angle = rng.uniform() * 360.0
        s = 0.7 + 0.6 * rng.uniform()
        out.append(tuple(float(fmt(v)) for v in (x, z, angle, s)))
    return out, half


def view(half):
    eye = (0.0, 0.3 * half + 8.0, -half - 12.0)
    look = (0.0, 0.0, -half * 0.3)
    return eye, look


def placer(x, z, angle, s):
    """KORVEL's placement (scale, turn about y, translate) as a function on points."""
    a = angle * math.pi / 180.0
    sn, cs = math.sin(a), math.cos(a)

    def place(p):
        px, py, pz = p[0] * s, p[1] * s, p[2] * s
        # about y the pair is (z, x): (c z - s x, s z + c x)
        return (sn * pz + cs * px + x, py, cs * pz - sn * px + z)
    return place


def write_crowns(write, block, crown, faces, spots):
    """Every tree's crown written out: `block` holds one triangle's format per face."""
    for x, z, angle, s in spots:
        place = placer(x, z, angle, s)
        pts = [place(v) for v in crown]
        values = []
        for a, b, c in faces:
            values += pts[a] + pts[b] + pts[c]
        write(block % tuple(values))


def header(name, what, trees, prims, comment):
    return ["%s KORVEL forest benchmark '%s': %s" % (comment, name, what),
            "%s %d x %d pixels, %d trees of %d primitives (%d placed), 2 point lights, no anti-aliasing"
            % (comment, WIDTH, HEIGHT, trees, prims, trees * prims + 1),
            "%s Written by bench/gen_forest.py; regenerate rather than edit." % comment]


def kvl_head(out, name, half):
    eye, look = view(half)
    w = out.write
    w("\ncamera {\n  position <%s>\n  look_at <%s>\n  up <0 1 0>\n  fov %s\n  ratio %s\n}\n\n"
      % (v3(eye), v3(look), fmt(FOV), repr(RATIO)))
    w('settings {\n  display %d %d\n  output_name "%s"\n  output_type "ppm"\n'
      '  antialiasing "none"\n  jitter "no"\n  background 0.5 0.65 0.9\n}\n\n'
      % (WIDTH, HEIGHT, name.replace("-", "_")))
    for pos, col in LIGHTS:
        w('light {\n  position <%s>\n  color %s\n  light_type "point"\n  shadow_type "sharp"\n'
          '  attenuation_type "none"\n}\n\n' % (v3(pos), v3(col)))
    w(kvl_surface(GROUND) + "plane { normal <0 1 0> distance 0 }\n\n")


def kvl_surface(m):
    return "surface { color %s ambient %s diffuse %s }\n" % (v3(m[0]), fmt(m[1]), fmt(m[2]))


def kvl_triangle(a, b, c):
    return "triangle { vertex <%s> vertex <%s> vertex <%s> }\n" % (v3(a), v3(b), v3(c))


def write_kvl(path, name, trees, crown, faces, spots, half):
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(header(name, "one tree, placed by instances", trees, len(faces) + 1, ";")) + "\n")
        kvl_head(out, name, half)
        out.write("object tree {\n" + kvl_surface(BARK))
        out.write("  cone { base <0 0 0> base_radius %s cap <0 %s 0> cap_radius 0 }\n"
                  % (fmt(TRUNK_BASE_RADIUS), fmt(TRUNK_TOP)))
        out.write(kvl_surface(LEAVES))
        for a, b, c in faces:
            out.write("  " + kvl_triangle(crown[a], crown[b], crown[c]))
        out.write("}\n\n")
        for x, z, angle, s in spots:
            out.write("instance tree { scale %s rotate <0 %s 0> translate <%s 0 %s> }\n"
                      % (fmt(s), fmt(angle), fmt(x), fmt(z)))


def write_kvl_flat(path, name, trees, crown, faces, spots, half):
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(header(name, "the trees written out", trees, len(faces) + 1, ";")) + "\n")
        kvl_head(out, name, half)
        out.write(kvl_surface(BARK))
        for x, z, angle, s in spots:
            out.write("cone { base <%s 0 %s> base_radius %s cap <%s %s %s> cap_radius 0 }\n"
                      % (fmt(x), fmt(z), fmt(TRUNK_BASE_RADIUS * s), fmt(x), fmt(TRUNK_TOP * s), fmt(z)))
        out.write(kvl_surface(LEAVES))
        template = "triangle { vertex <%.5f %.5f %.5f> vertex <%.5f %.5f %.5f> vertex <%.5f %.5f %.5f> }\n"
        write_crowns(out.write, template * len(faces), crown, faces, spots)


def write_pov(path, name, trees, crown, faces, spots, half):
    fw, fh = camera_extents()
    eye, look = view(half)
    with open(path, "w", newline="\n") as out:
        w = out.write
        w("\n".join(header(name, "one tree, placed by #declare and object", trees, len(faces) + 1, "//")) + "\n")
        w("// Render: povray -D -V +WT1 +W%d +H%d -A +FP +I%s.pov +O%s.ppm File_Gamma=1.0\n\n"
          % (WIDTH, HEIGHT, name, name))
        w("#version 3.7;\n")
        w("global_settings { assumed_gamma 1.0 max_trace_level %d adc_bailout 0 ambient_light rgb <1, 1, 1> }\n"
          % MAX_LEVELS)
        w("camera { perspective location <%s> look_at <%s> sky <0, 1, 0>\n"
          "         up y right -x*%r angle %s }\n" % (v3(eye, ", "), v3(look, ", "), fw / fh, fmt(FOV)))
        w("background { rgb <0.5, 0.65, 0.9> }\n")
        for pos, col in LIGHTS:
            w("light_source { <%s> color rgb <%s> }\n" % (v3(pos, ", "), v3(col, ", ")))

        def tex(m):
            return ("texture { pigment { rgb <%s> } finish { ambient %s diffuse %s } }"
                    % (v3(m[0], ", "), fmt(m[1]), fmt(m[2])))
        w("plane { y, 0 %s }\n" % tex(GROUND))
        w("#declare Tree = union {\n  cone { <0, 0, 0>, %s, <0, %s, 0>, 0 open %s }\n  mesh {\n"
          % (fmt(TRUNK_BASE_RADIUS), fmt(TRUNK_TOP), tex(BARK)))
        for a, b, c in faces:
            w("    triangle { <%s>, <%s>, <%s> }\n" % (v3(crown[a], ", "), v3(crown[b], ", "), v3(crown[c], ", ")))
        w("    %s\n  }\n}\n" % tex(LEAVES))
        for x, z, angle, s in spots:
            a = angle * math.pi / 180.0
            sn, cs = math.sin(a), math.cos(a)
            # Row vectors: x' = x M00 + y M10 + z M20 + tx, and so on; KORVEL's scale, turn
            # about y ((z, x) -> (c z - s x, s z + c x)) and translation.
            w("object { Tree matrix <%r, 0, %r, 0, %r, 0, %r, 0, %r, %s, 0, %s> }\n"
              % (s * cs, -s * sn, s, s * sn, s * cs, fmt(x), fmt(z)))


def write_dat_flat(path, name, trees, crown, faces, spots, half):
    fw, fh = camera_extents()
    eye, look = view(half)
    vdir = norm(sub(look, eye))
    right = norm(cross(vdir, (0.0, 1.0, 0.0)))
    up = norm(cross(right, vdir))
    with open(path, "w", newline="\n") as out:
        w = out.write
        w("\n".join(header(name, "the trees written out", trees, len(faces) + 1, "#")) + "\n")
        w("\nBEGIN_SCENE\n  RESOLUTION %d %d\n\n" % (WIDTH, HEIGHT))
        w("CAMERA\n  ZOOM 1.0\n  ASPECTRATIO 1.0\n  ANTIALIASING 0\n  RAYDEPTH %d\n"
          "  CENTER %s\n  VIEWDIR %s\n  UPDIR %s\n  FRUSTUM %r %r %r %r\nEND_CAMERA\n\n"
          % (MAX_LEVELS, v3(eye), v3(vdir), v3(up), fw, -fw, -fh, fh))
        w("BACKGROUND 0.5 0.65 0.9\n\n")
        for pos, col in LIGHTS:
            w("LIGHT CENTER %s RAD 0 COLOR %s\n" % (v3(pos), v3(col)))
        for tname, m in (("ground", GROUND), ("bark", BARK), ("leaves", LEAVES)):
            w("TEXDEF %s AMBIENT %s DIFFUSE %s SPECULAR 0 OPACITY 1 COLOR %s TEXFUNC 0\n"
              % (tname, fmt(m[1]), fmt(m[2]), v3(m[0])))
        w("PLANE CENTER 0 0 0 NORMAL 0 1 0 ground\n")
        # Tachyon has no cone: the trunk is a cylinder of the cone's mean radius.
        for x, z, angle, s in spots:
            w("FCYLINDER BASE %s 0 %s APEX %s %s %s RAD %s bark\n"
              % (fmt(x), fmt(z), fmt(x), fmt(TRUNK_TOP * s), fmt(z), fmt(TRUNK_BASE_RADIUS * s / 2)))
        write_crowns(w, "TRI V0 %.5f %.5f %.5f V1 %.5f %.5f %.5f V2 %.5f %.5f %.5f leaves\n" * len(faces),
                     crown, faces, spots)
        w("\nEND_SCENE\n")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-o", "--outdir", default=".", help="directory to write into (created if missing)")
    ap.add_argument("--trees", type=int, default=100000, help="number of trees (default 100000)")
    ap.add_argument("--formats", default="kvl,pov,dat", help="comma-separated subset of kvl,pov,dat")
    ap.add_argument("--no-flat", action="store_true", help="write the instanced files only")
    args = ap.parse_args(argv)
    formats = set(args.formats.split(","))
    os.makedirs(args.outdir, exist_ok=True)
    crown, faces = tree_model()
    spots, half = placements(args.trees)
    name = "forest-%d" % args.trees
    jobs = []
    if "kvl" in formats:
        jobs.append((write_kvl, name, ".kvl"))
        if not args.no_flat:
            jobs.append((write_kvl_flat, name + "-flat", ".kvl"))
    if "pov" in formats:
        jobs.append((write_pov, name, ".pov"))
    if "dat" in formats and not args.no_flat:
        jobs.append((write_dat_flat, name + "-flat", ".dat"))
    for writer, base, ext in jobs:
        path = os.path.join(args.outdir, base + ext)
        writer(path, base, args.trees, crown, faces, spots, half)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
