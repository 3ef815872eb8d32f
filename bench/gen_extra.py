#!/usr/bin/env python3
"""Generate KORVEL's own extra benchmark scenes for the peer comparison.

Two scenes beside the kit's (shared/bench/gen.py), written three times each,
with the kit's conventions:

    NAME.kvl   KORVEL's own scene language
    NAME.pov   POV-Ray 3.7 scene description language
    NAME.dat   Tachyon scene file

plus rows in manifest.tsv (name, width, height, primitive count, light
count), merged with any rows already there, so both generators can write into
one directory.

    scatter-2k, scatter-20k, scatter-200k
        N non-overlapping spheres in a 10-unit box whose radii span two orders
        of magnitude (log-uniform), 8 colours, diffuse with a Phong highlight,
        two lights, no floor.
    interior
        a hall under a beamed ceiling: tiled floor, walls, columns (cylinders),
        tables, chairs and bookshelves built of polygons, lamps and ornaments
        (spheres); 2 070 primitives and 12 point lights.

The conventions are the kit's (its README explains them): lights that do not
fade, sharp shadows, no anti-aliasing, black background, 45 degree horizontal
field of view with KORVEL's vertical extent reproduced exactly in the other
two, at most 6 ray levels, Phong highlights, linear output, 5-decimal numbers
identical in all three files.  What this generator adds is the polygon: KORVEL
`polygon`, POV-Ray `polygon` (closed by repeating the first vertex), and for
Tachyon, which has no polygon, a fan of flat triangles over the same (convex,
planar) outline.  The manifest counts primitives as KORVEL reads them, a
polygon as one.

Scenes are deterministic: the random numbers come from the kit's splitmix64
generator, not Python's.

    python3 bench/gen_extra.py -o scenes                  # small: scatter-2k, interior
    python3 bench/gen_extra.py -o scenes --size large     # up to scatter-200k
    python3 bench/gen_extra.py -o scenes --only interior --formats kvl
    python3 bench/gen_extra.py --list

Only the Python 3 standard library is used.
"""

import argparse
import math
import os
import sys

# ---------------------------------------------------------------------------
# Shared conventions (the same values and text forms as the kit's gen.py)
# ---------------------------------------------------------------------------

MAX_LEVELS = 6                # primary ray + five nested generations
FOV = 45.0                    # horizontal field of view in degrees
RATIO = 4.0 / 3.0             # width over height of every picture


def camera_extents(fov=FOV, ratio=RATIO):
    """Half extents of KORVEL's image plane at distance 1: tan(h) wide and
    tan(h / ratio) high (KORVEL divides the angle, not its tangent)."""
    h = fov * 0.5 * math.pi / 180.0
    return math.tan(h), math.tan(h / ratio)


def fmt(v):
    """A number as fixed-point text with at most 5 decimals, no exponent."""
    s = "%.5f" % v
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    if s in ("-0", ""):
        s = "0"
    return s


def snap(v):
    """v as the files will hold it, so that checks are made on the written values."""
    return float(fmt(v))


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    n = math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
    return (a[0] / n, a[1] / n, a[2] / n)


class Rng:
    """splitmix64: tiny, identical on every platform."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def uniform(self):
        """A double in [0, 1)."""
        return (self.next64() >> 11) * (1.0 / 9007199254740992.0)

    def below(self, n):
        """An int in [0, n)."""
        return self.next64() % n


class Material:
    """One surface, in KORVEL's terms: colour, ambient, diffuse, specular
    (Phong highlight strength, not coloured by the surface), roughness (its
    exponent) and reflection (mirror weight).  These scenes have no glass."""

    def __init__(self, name, color, ambient=0.1, diffuse=0.7, specular=0.0,
                 roughness=1.0, reflection=0.0):
        self.name = name
        self.color = color
        self.ambient = ambient
        self.diffuse = diffuse
        self.specular = specular
        self.roughness = roughness
        self.reflection = reflection


class Scene:
    """Everything a writer needs.  prims() returns a fresh iterator of

        ("sphere", material, center, radius)
        ("cylinder", material, base, cap, radius)    open tube, no end caps
        ("polygon", material, [v0, v1, v2, v3, ...]) flat, convex, 4+ vertices
    """

    def __init__(self, name, title, width, height, eye, look_at, lights,
                 materials, prims, nprims):
        self.name = name
        self.title = title
        self.width = width
        self.height = height
        self.eye = eye
        self.look_at = look_at
        self.lights = lights          # list of ((x, y, z), (r, g, b))
        self.materials = materials    # list of Material, in declaration order
        self.prims = prims
        self.nprims = nprims

    def frame(self):
        """Camera frame as KORVEL builds it: view, right, true up."""
        view = norm(sub(self.look_at, self.eye))
        right = norm(cross(view, (0.0, 1.0, 0.0)))
        up = norm(cross(right, view))
        return view, right, up


def v3(v, sep=" "):
    return sep.join(fmt(c) for c in v)


# ---------------------------------------------------------------------------
# Writers
# ---------------------------------------------------------------------------


def header_lines(scene):
    return [
        "KORVEL extra benchmark '%s': %s" % (scene.name, scene.title),
        "%d x %d pixels, %d primitives, %d point light(s), no anti-aliasing, "
        "at most %d ray levels" % (scene.width, scene.height, scene.nprims,
                                   len(scene.lights), MAX_LEVELS),
        "Written by bench/gen_extra.py; regenerate rather than edit.",
    ]


def write_kvl(scene, path):
    """KORVEL scene language; '-' in the name becomes '_' in output_name."""
    with open(path, "w", newline="\n") as out:
        w = out.write
        for line in header_lines(scene):
            w("; %s\n" % line)
        w("\ncamera {\n  position <%s>\n  look_at <%s>\n  up <0 1 0>\n"
          "  fov %s\n  ratio %s\n}\n\n" % (v3(scene.eye), v3(scene.look_at),
                                          fmt(FOV), repr(RATIO)))
        w('settings {\n  display %d %d\n  output_name "%s"\n  output_type "ppm"\n'
          '  antialiasing "none"\n  jitter "no"\n  background 0 0 0\n}\n\n'
          % (scene.width, scene.height, scene.name.replace("-", "_")))
        for pos, col in scene.lights:
            w('light {\n  position <%s>\n  color %s\n  light_type "point"\n'
              '  shadow_type "sharp"\n  attenuation_type "none"\n}\n\n'
              % (v3(pos), v3(col)))
        current = None
        for p in scene.prims():
            m = p[1]
            if m is not current:
                current = m
                w("surface {\n  color %s\n  ambient %s\n  diffuse %s\n  brilliance 1\n"
                  "  specular %s\n  roughness %s\n  reflection %s\n  refraction 0\n"
                  "  refraction_index 1\n}\n"
                  % (v3(m.color), fmt(m.ambient), fmt(m.diffuse), fmt(m.specular),
                     fmt(m.roughness), fmt(m.reflection)))
            kind = p[0]
            if kind == "sphere":
                w("sphere { center <%s> radius %s }\n" % (v3(p[2]), fmt(p[3])))
            elif kind == "cylinder":
                w("cylinder { base <%s> cap <%s> radius %s }\n"
                  % (v3(p[2]), v3(p[3]), fmt(p[4])))
            elif kind == "polygon":
                w("polygon { %d %s }\n"
                  % (len(p[2]), " ".join("vertex <%s>" % v3(v) for v in p[2])))
            else:
                raise ValueError(kind)


def pov_material(m):
    fin = "ambient %s diffuse %s brilliance 1" % (fmt(m.ambient), fmt(m.diffuse))
    if m.specular > 0:
        fin += " phong %s phong_size %s" % (fmt(m.specular), fmt(m.roughness))
    if m.reflection > 0:
        fin += " reflection { %s }" % fmt(m.reflection)
    return ("material { texture { pigment { rgb <%s> } finish { %s } } }"
            % (v3(m.color, ", "), fin))


def write_pov(scene, path):
    """POV-Ray 3.7; right-handed camera (right -x) with KORVEL's extents.
    The picture size goes on the command line (+W +H); see manifest.tsv."""
    fw, fh = camera_extents()
    with open(path, "w", newline="\n") as out:
        w = out.write
        for line in header_lines(scene):
            w("// %s\n" % line)
        w("// Render: povray -D -V +WT1 +W%d +H%d -A +FP +I%s.pov +O%s.ppm File_Gamma=1.0\n\n"
          % (scene.width, scene.height, scene.name, scene.name))
        w("#version 3.7;\n")
        w("global_settings { assumed_gamma 1.0 max_trace_level %d adc_bailout 0 "
          "ambient_light rgb <1, 1, 1> }\n" % MAX_LEVELS)
        w("camera { perspective location <%s> look_at <%s> sky <0, 1, 0>\n"
          "         up y right -x*%r angle %s }\n"
          % (v3(scene.eye, ", "), v3(scene.look_at, ", "), fw / fh, fmt(FOV)))
        w("background { rgb <0, 0, 0> }\n")
        for pos, col in scene.lights:
            w("light_source { <%s> color rgb <%s> }\n" % (v3(pos, ", "), v3(col, ", ")))
        for m in scene.materials:
            w("#declare %s = %s\n" % (m.name, pov_material(m)))
        w("\n")
        for p in scene.prims():
            kind = p[0]
            mat = p[1].name
            if kind == "sphere":
                w("sphere { <%s>, %s material { %s } }\n" % (v3(p[2], ", "), fmt(p[3]), mat))
            elif kind == "cylinder":
                w("cylinder { <%s>, <%s>, %s open material { %s } }\n"
                  % (v3(p[2], ", "), v3(p[3], ", "), fmt(p[4]), mat))
            elif kind == "polygon":
                # POV-Ray closes an outline by repeating its first point
                pts = list(p[2]) + [p[2][0]]
                w("polygon { %d, %s material { %s } }\n"
                  % (len(pts), ", ".join("<%s>" % v3(v, ", ") for v in pts), mat))
            else:
                raise ValueError(kind)


def write_dat(scene, path):
    """Tachyon; the FRUSTUM gives KORVEL's extents, left edge positive so the
    picture is not mirrored.  Polygons become fans of flat triangles."""
    fw, fh = camera_extents()
    view, right, up = scene.frame()
    with open(path, "w", newline="\n") as out:
        w = out.write
        for line in header_lines(scene):
            w("# %s\n" % line)
        w("\nBEGIN_SCENE\n  RESOLUTION %d %d\n\n" % (scene.width, scene.height))
        w("CAMERA\n  ZOOM 1.0\n  ASPECTRATIO 1.0\n  ANTIALIASING 0\n  RAYDEPTH %d\n"
          "  CENTER %s\n  VIEWDIR %s\n  UPDIR %s\n  FRUSTUM %r %r %r %r\nEND_CAMERA\n\n"
          % (MAX_LEVELS, v3(scene.eye), v3(view), v3(up), fw, -fw, -fh, fh))
        w("BACKGROUND 0 0 0\n\n")
        for pos, col in scene.lights:
            # radius 0: the light itself is invisible, as in the other two
            w("LIGHT CENTER %s RAD 0 COLOR %s\n" % (v3(pos), v3(col)))
        w("\n")
        for m in scene.materials:
            w("TEXDEF %s AMBIENT %s DIFFUSE %s SPECULAR %s OPACITY 1"
              % (m.name, fmt(m.ambient), fmt(m.diffuse), fmt(m.reflection)))
            if m.specular > 0:
                w(" PHONG PLASTIC %s PHONG_SIZE %s" % (fmt(m.specular), fmt(m.roughness)))
            w(" COLOR %s TEXFUNC 0\n" % v3(m.color))
        w("\n")
        for p in scene.prims():
            kind = p[0]
            mat = p[1].name
            if kind == "sphere":
                w("SPHERE CENTER %s RAD %s %s\n" % (v3(p[2]), fmt(p[3]), mat))
            elif kind == "cylinder":
                w("FCYLINDER BASE %s APEX %s RAD %s %s\n"
                  % (v3(p[2]), v3(p[3]), fmt(p[4]), mat))
            elif kind == "polygon":
                vs = p[2]
                for i in range(1, len(vs) - 1):
                    w("TRI V0 %s V1 %s V2 %s %s\n" % (v3(vs[0]), v3(vs[i]), v3(vs[i + 1]), mat))
            else:
                raise ValueError(kind)
        w("\nEND_SCENE\n")


# ---------------------------------------------------------------------------
# scatter-N: spheres of very different sizes
# ---------------------------------------------------------------------------

SCATTER_BOX = 10.0            # edge of the cube the spheres fill, centred on the origin
SCATTER_SPAN = 100.0          # largest radius over smallest
SCATTER_FILL = 0.15           # fraction of the box the spheres fill


def scatter_spheres(count):
    """count non-overlapping spheres, radii log-uniform in [r0, 100 r0], r0
    chosen so that they fill SCATTER_FILL of the box whatever the count.

    Radii are drawn first and placed largest first by dart throwing, every
    value snapped to its 5-decimal text beforehand so the check holds for the
    written files.  Placed spheres sit in hash grids, one per radius band (a
    factor of 4 each) with cells as large as the band's largest diameter.  A
    new sphere is never larger than a placed one of radius R, so it can only
    touch it if its centre lies within 2 R (plus the gap) of R's centre: each
    placed sphere is entered in every cell that cube reaches, and a candidate
    looks in one cell per band.  Returns a list of (center, radius, colour index).
    """
    rng = Rng(0x5CA77E00 + count)
    # mean r^3 of log-uniform radii on [r0, S r0] is r0^3 (S^3 - 1) / (3 ln S)
    k3 = (SCATTER_SPAN ** 3 - 1.0) / (3.0 * math.log(SCATTER_SPAN))
    r0 = (SCATTER_FILL * SCATTER_BOX ** 3 / (count * 4.0 / 3.0 * math.pi * k3)) ** (1.0 / 3.0)
    radii = sorted((snap(r0 * SCATTER_SPAN ** rng.uniform()) for _ in range(count)), reverse=True)
    gap = 1e-4                # keep surfaces apart by more than the text precision
    half = SCATTER_BOX * 0.5
    floor = math.floor
    # band b holds radii up to r0 4^(b+1); cells keyed by one integer
    bands = []
    for b in range(4):
        size = 2.0 * r0 * 4.0 ** (b + 1) + gap
        n = int(SCATTER_BOX / size) + 3
        bands.append((size, n, {}))

    def cell(size, v):        # 1 .. n - 2 inside the box, 0 and n - 1 just outside
        return int(floor((v + half) / size)) + 1

    def key(size, n, x, y, z):
        return (cell(size, x) * n + cell(size, y)) * n + cell(size, z)

    out = []
    for r in radii:
        band = min(int(math.log(r / r0) / math.log(4.0)) if r > r0 else 0, 3)
        larger = bands[band:]     # where every placed sphere is, as radii only shrink
        span = 2.0 * (half - r)
        for _ in range(10000):
            x, y, z = (snap(-half + r + span * rng.uniform()) for _ in range(3))
            clear = True
            for size, n, grid in larger:
                for (sx, sy, sz, sr) in grid.get(key(size, n, x, y, z), ()):
                    d = r + sr + gap
                    ex, ey, ez = sx - x, sy - y, sz - z
                    if ex * ex + ey * ey + ez * ez < d * d:
                        clear = False
                        break
                if not clear:
                    break
            if clear:
                break
        else:
            raise RuntimeError("scatter-%d: no room for a sphere of radius %g" % (count, r))
        size, n, grid = bands[band]
        reach = 2.0 * r + gap
        entry = (x, y, z, r)
        lo = [cell(size, c - reach) for c in (x, y, z)]
        hi = [cell(size, c + reach) for c in (x, y, z)]
        for i in range(lo[0], hi[0] + 1):
            for j in range(lo[1], hi[1] + 1):
                for k in range(lo[2], hi[2] + 1):
                    grid.setdefault((i * n + j) * n + k, []).append(entry)
        out.append(((x, y, z), r, rng.below(len(SCATTER_PALETTE))))
    return out


SCATTER_PALETTE = [
    (0.9, 0.3, 0.25), (0.95, 0.7, 0.2), (0.4, 0.8, 0.3), (0.25, 0.6, 0.9),
    (0.6, 0.35, 0.85), (0.9, 0.9, 0.85), (0.3, 0.8, 0.75), (0.85, 0.45, 0.6),
]


def bench_scatter(name, count):
    mats = [Material("C%d" % i, c, ambient=0.1, diffuse=0.75, specular=0.3,
                     roughness=30.0) for i, c in enumerate(SCATTER_PALETTE)]
    cache = []

    def prims():
        if not cache:
            cache.append(scatter_spheres(count))
        # grouped by colour so KORVEL needs one surface block per colour
        for i, m in enumerate(mats):
            for c, r, ci in cache[0]:
                if ci == i:
                    yield ("sphere", m, c, r)

    return Scene(name, "%d non-overlapping spheres of radii spanning 1:%g in a box"
                 % (count, SCATTER_SPAN), 640, 480, (12.75, 9.35, -18.3), (0.0, -0.5, 0.0),
                 [((-12.0, 25.0, -20.0), (0.8, 0.8, 0.8)),
                  ((22.0, 4.0, -8.0), (0.35, 0.35, 0.4))],
                 mats, prims, count)


# ---------------------------------------------------------------------------
# interior: a hall with many lights
# ---------------------------------------------------------------------------


def quad(m, a, b, c, d):
    return ("polygon", m, [a, b, c, d])


def box(m, lo, hi, omit=()):
    """The faces of an axis-aligned box as polygons, leaving out the ones named
    in omit ("-x", "+x", "-y", "+y", "-z", "+z"): faces lying against another
    surface are left out, so no two surfaces ever share a plane."""
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    faces = {
        "-x": ((x0, y0, z0), (x0, y1, z0), (x0, y1, z1), (x0, y0, z1)),
        "+x": ((x1, y0, z0), (x1, y0, z1), (x1, y1, z1), (x1, y1, z0)),
        "-y": ((x0, y0, z0), (x0, y0, z1), (x1, y0, z1), (x1, y0, z0)),
        "+y": ((x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)),
        "-z": ((x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0)),
        "+z": ((x0, y0, z1), (x0, y1, z1), (x1, y1, z1), (x1, y0, z1)),
    }
    return [quad(m, *faces[k]) for k in ("-x", "+x", "-y", "+y", "-z", "+z") if k not in omit]


def bench_interior():
    """A hall 16 x 12 x 4 under a beamed ceiling, lit by 12 pendant lamps."""
    X, Z, H = 8.0, 6.0, 4.0                       # half width, half depth, height
    M = Material
    tile_a = M("TILE_A", (0.82, 0.8, 0.74), ambient=0.08, diffuse=0.7,
               specular=0.3, roughness=40.0, reflection=0.15)
    tile_b = M("TILE_B", (0.3, 0.28, 0.27), ambient=0.08, diffuse=0.7,
               specular=0.3, roughness=40.0, reflection=0.15)
    plaster = M("PLASTER", (0.86, 0.8, 0.68), ambient=0.1, diffuse=0.75)
    panel = M("PANEL", (0.45, 0.27, 0.15), ambient=0.08, diffuse=0.7,
              specular=0.2, roughness=20.0)
    ceiling = M("CEILING", (0.9, 0.9, 0.87), ambient=0.12, diffuse=0.7)
    beam = M("BEAM", (0.38, 0.24, 0.14), ambient=0.1, diffuse=0.7)
    stone = M("STONE", (0.78, 0.76, 0.7), ambient=0.08, diffuse=0.7,
              specular=0.2, roughness=25.0)
    wood = M("WOOD", (0.55, 0.34, 0.18), ambient=0.08, diffuse=0.7,
             specular=0.35, roughness=30.0, reflection=0.05)
    seat = M("SEAT", (0.62, 0.16, 0.12), ambient=0.08, diffuse=0.75,
             specular=0.15, roughness=15.0)
    shelf = M("SHELF", (0.32, 0.2, 0.11), ambient=0.08, diffuse=0.7)
    lamp = M("LAMP", (1.0, 0.92, 0.7), ambient=0.9, diffuse=0.2,
             specular=0.3, roughness=20.0)
    cable = M("CABLE", (0.1, 0.1, 0.1), ambient=0.1, diffuse=0.5)
    chrome = M("CHROME", (0.85, 0.85, 0.9), ambient=0.05, diffuse=0.15,
               specular=0.8, roughness=80.0, reflection=0.7)
    fruit = [M("FRUIT%d" % i, c, ambient=0.1, diffuse=0.75, specular=0.5, roughness=40.0)
             for i, c in enumerate(((0.85, 0.2, 0.1), (0.95, 0.75, 0.15), (0.35, 0.7, 0.2)))]
    books = [M("BOOK%d" % i, c, ambient=0.08, diffuse=0.75, specular=0.1, roughness=10.0)
             for i, c in enumerate(((0.55, 0.1, 0.1), (0.12, 0.25, 0.5), (0.15, 0.4, 0.2),
                                    (0.7, 0.6, 0.35), (0.3, 0.15, 0.35), (0.8, 0.78, 0.7)))]
    mats = [tile_a, tile_b, plaster, panel, ceiling, beam, stone, wood, seat, shelf,
            lamp, cable, chrome] + fruit + books

    items = []
    add = items.extend

    # floor: 0.5-unit tiles in a checkerboard, 32 x 24
    t = 0.5
    for i in range(int(2 * X / t)):
        for k in range(int(2 * Z / t)):
            x0, z0 = -X + i * t, -Z + k * t
            add([quad(tile_a if (i + k) % 2 == 0 else tile_b,
                      (x0, 0.0, z0), (x0, 0.0, z0 + t), (x0 + t, 0.0, z0 + t), (x0 + t, 0.0, z0))])

    # walls: a dark wooden dado up to 1 unit, plaster above; then the ceiling
    dado = 1.0
    for (y0, y1, m) in ((0.0, dado, panel), (dado, H, plaster)):
        add([quad(m, (-X, y0, Z), (X, y0, Z), (X, y1, Z), (-X, y1, Z)),        # back
             quad(m, (-X, y0, -Z), (-X, y1, -Z), (X, y1, -Z), (X, y0, -Z)),    # front
             quad(m, (-X, y0, -Z), (-X, y0, Z), (-X, y1, Z), (-X, y1, -Z)),    # left
             quad(m, (X, y0, -Z), (X, y1, -Z), (X, y1, Z), (X, y0, Z))])       # right
    add([quad(ceiling, (-X, H, -Z), (X, H, -Z), (X, H, Z), (-X, H, Z))])

    # beams across the ceiling, along z: bottom and sides only
    bd = 0.3
    for bx in (-6.0, -3.0, 0.0, 3.0, 6.0):
        add(box(beam, (bx - 0.15, H - bd, -Z), (bx + 0.15, H, Z), omit=("+y", "-z", "+z")))

    # two rows of columns under the beams: a shaft (open cylinder) on a plinth,
    # under a capital whose top lies against the beam
    for cz in (-3.2, 3.2):
        for cx in (-6.0, -3.0, 0.0, 3.0, 6.0):
            add(box(stone, (cx - 0.4, 0.0, cz - 0.4), (cx + 0.4, 0.3, cz + 0.4), omit=("-y",)))
            add([("cylinder", stone, (cx, 0.3, cz), (cx, H - bd - 0.25, cz), 0.28)])
            add(box(stone, (cx - 0.38, H - bd - 0.25, cz - 0.38), (cx + 0.38, H - bd, cz + 0.38),
                    omit=("+y",)))

    # four tables down the middle, each with four chairs and a bowl of fruit
    rng = Rng(0x1A7E810)
    lights = []
    for tx in (-4.5, -1.5, 1.5, 4.5):
        top_y, thick = 0.75, 0.06
        add(box(wood, (tx - 1.0, top_y - thick, -0.5), (tx + 1.0, top_y, 0.5)))
        for lx in (tx - 0.95, tx + 0.88):
            for lz in (-0.45, 0.38):
                add(box(wood, (lx, 0.0, lz), (lx + 0.07, top_y - thick, lz + 0.07), omit=("-y", "+y")))
        for side in (-1.0, 1.0):
            for cx in (tx - 0.5, tx + 0.5):
                cz = side * 0.8                  # seat centre
                s = 0.21
                add(box(seat, (cx - s, 0.42, cz - s), (cx + s, 0.46, cz + s)))
                for lx in (cx - s + 0.02, cx + s - 0.06):
                    for lz in (cz - s + 0.02, cz + s - 0.06):
                        add(box(wood, (lx, 0.0, lz), (lx + 0.04, 0.42, lz + 0.04), omit=("-y", "+y")))
                bz = cz + side * (s - 0.02)      # back rest on the side away from the table
                add(box(wood, (cx - s, 0.46, min(bz, bz + side * 0.04)),
                        (cx + s, 0.95, max(bz, bz + side * 0.04)), omit=("-y",)))
        # fruit: three balls resting on the table top, a chrome ball at one end
        for j in range(3):
            r = 0.08 + 0.04 * rng.uniform()
            add([("sphere", fruit[j], (tx - 0.15 + 0.15 * j, top_y + r, -0.1 + 0.2 * rng.uniform()), r)])
        add([("sphere", chrome, (tx + 0.6, top_y + 0.15, 0.0), 0.15)])
        # the lamp over the table: a glowing shade on a cable, the light just below it
        lights.append(((tx, 2.9, 0.0), (0.17, 0.155, 0.13)))

    # lamps over the side aisles
    for lz in (-4.7, 4.7):
        for lx in (-4.5, -1.5, 1.5, 4.5):
            lights.append(((lx, 2.9, lz), (0.17, 0.155, 0.13)))
    for (lx, ly, lz), _ in lights:
        add([("sphere", lamp, (lx, ly + 0.25, lz), 0.13),
             ("cylinder", cable, (lx, ly + 0.38, lz), (lx, H, lz), 0.012)])

    # two bookshelves against the end wall (x = +X), each with 4 rows of books
    for sz in (-2.7, 0.7):
        z0, z1, d, top = sz, sz + 2.0, 0.4, 2.4
        xb = X - d
        add(box(shelf, (xb, 0.0, z0), (X, top, z0 + 0.05), omit=("-y", "+x")))
        add(box(shelf, (xb, 0.0, z1 - 0.05), (X, top, z1), omit=("-y", "+x")))
        boards = [0.1, 0.65, 1.2, 1.75, 2.3]
        for by in boards:
            add(box(shelf, (xb, by - 0.04, z0 + 0.05), (X, by, z1 - 0.05), omit=("-z", "+z", "+x")))
        for by in boards[:4]:
            bz = z0 + 0.08
            while True:
                w = 0.08 + 0.08 * rng.uniform()
                if bz + w > z1 - 0.08:
                    break
                h = 0.3 + 0.15 * rng.uniform()
                dx = 0.22 + 0.1 * rng.uniform()
                add(box(books[rng.below(len(books))], (X - 0.03 - dx, by, bz), (X - 0.03, by + h, bz + w),
                        omit=("-y",)))
                bz += w + 0.004 + 0.01 * rng.uniform()

    # a chrome globe on a pedestal in the two far corners
    for (px, pz) in ((7.0, -5.0), (7.0, 5.0)):
        add(box(stone, (px - 0.3, 0.0, pz - 0.3), (px + 0.3, 1.0, pz + 0.3), omit=("-y",)))
        add([("sphere", chrome, (px, 1.35, pz), 0.35)])

    # snap once, so every format and every check sees the written values
    def snapped(p):
        if p[0] == "sphere":
            return (p[0], p[1], tuple(snap(c) for c in p[2]), snap(p[3]))
        if p[0] == "cylinder":
            return (p[0], p[1], tuple(snap(c) for c in p[2]), tuple(snap(c) for c in p[3]), snap(p[4]))
        return (p[0], p[1], [tuple(snap(c) for c in v) for v in p[2]])

    items = [snapped(p) for p in items]
    # grouped by material: one KORVEL surface block per material
    order = {id(m): i for i, m in enumerate(mats)}
    items.sort(key=lambda p: order[id(p[1])])

    return Scene("interior", "a hall of polygons with columns, tables, chairs, shelves and "
                 "12 lamps", 640, 480, (-7.5, 2.0, -1.9), (4.0, 0.9, 0.3),
                 lights, mats, lambda: iter(items), len(items))


# name -> (size class, constructor)
BENCHMARKS = [
    ("scatter-2k", "small", lambda: bench_scatter("scatter-2k", 2000)),
    ("scatter-20k", "medium", lambda: bench_scatter("scatter-20k", 20000)),
    ("scatter-200k", "large", lambda: bench_scatter("scatter-200k", 200000)),
    ("interior", "small", bench_interior),
]

SIZES = ["small", "medium", "large"]


def write_all(scene, outdir, formats):
    paths = []
    for ext, writer in (("kvl", write_kvl), ("pov", write_pov), ("dat", write_dat)):
        if ext in formats:
            path = os.path.join(outdir, "%s.%s" % (scene.name, ext))
            writer(scene, path)
            paths.append(path)
    return paths


def update_manifest(outdir, scenes):
    """Rewrites manifest.tsv with these scenes' rows, keeping every other row."""
    path = os.path.join(outdir, "manifest.tsv")
    rows = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                rows[line.split("\t")[0]] = line.rstrip("\n")
    for s in scenes:
        rows[s.name] = "\t".join((s.name, str(s.width), str(s.height),
                                  str(s.nprims), str(len(s.lights))))
    # other generators' rows first, as they were; then these, in the order of BENCHMARKS
    order = [b[0] for b in BENCHMARKS]
    names = sorted(rows, key=lambda n: order.index(n) if n in order else -1)
    with open(path, "w", newline="\n") as f:
        f.write("# name\twidth\theight\tprimitives\tlights\n")
        for name in names:
            f.write(rows[name] + "\n")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-o", "--outdir", default=".",
                    help="directory to write into (created if missing)")
    ap.add_argument("--size", choices=SIZES, default="small",
                    help="largest size class to write: small (scatter-2k, interior), "
                         "medium (+ scatter-20k), large (+ scatter-200k); default small")
    ap.add_argument("--only", nargs="+", metavar="NAME",
                    help="write just these benchmarks (ignores --size)")
    ap.add_argument("--formats", default="kvl,pov,dat",
                    help="comma-separated subset of kvl,pov,dat")
    ap.add_argument("--list", action="store_true", help="list the benchmarks and exit")
    ap.add_argument("--names", action="store_true",
                    help="print the names --size or --only selects, write nothing")
    args = ap.parse_args(argv)

    if args.list:
        for name, size, _ in BENCHMARKS:
            print("%-12s %s" % (name, size))
        return 0

    formats = set(args.formats.split(","))
    if not formats <= {"kvl", "pov", "dat"}:
        ap.error("unknown format in --formats")
    known = [b[0] for b in BENCHMARKS]
    if args.only:
        for n in args.only:
            if n not in known:
                ap.error("unknown benchmark %r (see --list)" % n)
        chosen = [b for b in BENCHMARKS if b[0] in args.only]
    else:
        limit = SIZES.index(args.size)
        chosen = [b for b in BENCHMARKS if SIZES.index(b[1]) <= limit]

    if args.names:
        print(" ".join(b[0] for b in chosen))
        return 0

    os.makedirs(args.outdir, exist_ok=True)
    made = []
    for name, _, ctor in chosen:
        scene = ctor()
        for p in write_all(scene, args.outdir, formats):
            print("%-40s %8.1f MB" % (p, os.path.getsize(p) / 1e6))
        made.append(scene)
    update_manifest(args.outdir, made)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
