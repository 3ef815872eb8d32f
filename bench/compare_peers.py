#!/usr/bin/env python3
"""Renders benchmark scenes with KORVEL, POV-Ray and Tachyon and puts the pictures side by side.

For checking that the three forms of a scene written by gen_extra.py (or the kit's gen.py)
show the same picture: each NAME.kvl, NAME.pov and NAME.dat in the work directory is
rendered at the size asked for (small by default, so it is quick), and for each scene this
writes NAME-korvel.png, NAME-pov.png, NAME-tachyon.png, a strip NAME-side.png with the three
from left to right, and prints how far the pictures are apart: the mean absolute difference of
the 0..255 channel values and the share of pixels differing by more than 16 in some channel.
The renderers run one thread each, with the options run-peers.sh uses.

Tachyon puts its pixel centres half a pixel away from KORVEL's and POV-Ray's, so its pictures
differ at every edge. To tell that apart from a real difference in the scene, Tachyon also
renders a copy of NAME.dat whose FRUSTUM is moved by half a pixel (NAME-tachyon-c.ppm, not
shown in the strip): that copy should match KORVEL's picture but for the shading model.

  python3 bench/gen_extra.py -o /tmp/kx --only interior
  bench/compare_peers.py --work /tmp/kx --size 320 240 interior

Only the Python 3 standard library is used (the PNG writer is the few lines below).
"""
import argparse
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def read_ppm(path):
    """(width, height, bytes) of a binary 8-bit PPM (P6)."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("%s: not an 8-bit binary PPM" % path)
    w, h = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + 3 * w * h]
    if len(pixels) != 3 * w * h:
        sys.exit("%s: picture data cut short" % path)
    return w, h, pixels


def write_png(path, w, h, pixels):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + pixels[3 * w * y:3 * w * (y + 1)] for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def difference(a, b):
    """Mean absolute channel difference, and the share of pixels off by more than 16."""
    total = 0
    far = 0
    for i in range(0, len(a), 3):
        d0, d1, d2 = abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])
        total += d0 + d1 + d2
        if d0 > 16 or d1 > 16 or d2 > 16:
            far += 1
    return total / len(a), far / (len(a) // 3)


def moved_frustum(text, w, h):
    """The Tachyon scene text with its FRUSTUM moved half a pixel right and down on a w x h
    picture, which puts Tachyon's pixel centres where KORVEL's are."""
    lines = text.split("\n")
    for i, line in enumerate(lines):
        words = line.split()
        if words and words[0] == "FRUSTUM":
            left, right, bottom, top = map(float, words[1:5])
            dx = 0.5 * (left - right) / w
            dy = 0.5 * (top - bottom) / h
            lines[i] = "  FRUSTUM %r %r %r %r" % (left + dx, right + dx, bottom - dy, top - dy)
            return "\n".join(lines)
    sys.exit("no FRUSTUM line in the Tachyon scene")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="+", help="scene names (NAME.kvl, NAME.pov, NAME.dat in --work)")
    ap.add_argument("--work", required=True, help="directory holding the scenes; pictures go there too")
    ap.add_argument("--size", nargs=2, type=int, default=[320, 240], metavar=("W", "H"))
    ap.add_argument("--korvel", default=os.path.join(HERE, "..", "build", "korvel"))
    ap.add_argument("--povray", default=os.environ.get("POVRAY", "povray"))
    ap.add_argument("--tachyon", default=os.environ.get("TACHYON", "tachyon"))
    args = ap.parse_args()
    w, h = args.size
    korvel = os.path.abspath(args.korvel)
    # POV-Ray may only write into the current directory or /tmp: run everything from --work
    for name in args.names:
        cmds = {
            "korvel": [korvel, "-i", name + ".kvl", "-o", name + "-korvel", "-r", str(w), str(h),
                       "--threads", "1"],
            "pov": [args.povray, "-D", "-V", "+WT1", "+W%d" % w, "+H%d" % h, "-A", "+FP",
                    "+I%s.pov" % name, "+O%s-pov.ppm" % name, "File_Gamma=1.0"],
            "tachyon": [args.tachyon, name + ".dat", "-shade_phong", "-aasamples", "0",
                        "-numthreads", "1", "-res", str(w), str(h), "-format", "PPM",
                        "-o", name + "-tachyon.ppm"],
        }
        centred = name + "-centred.dat"
        with open(os.path.join(args.work, name + ".dat")) as f:
            text = f.read()
        with open(os.path.join(args.work, centred), "w") as f:
            f.write(moved_frustum(text, w, h))
        cmds["tachyon-c"] = [args.tachyon, centred] + cmds["tachyon"][2:-1] + [name + "-tachyon-c.ppm"]
        pictures = {}
        for who, cmd in cmds.items():
            run = subprocess.run(cmd, cwd=args.work, capture_output=True, text=True, errors="replace")
            if run.returncode != 0:
                sys.exit("%s failed (%d):\n%s%s" % (" ".join(cmd), run.returncode, run.stdout, run.stderr))
            ppm = os.path.join(args.work, "%s-%s.ppm" % (name, who))
            pw, ph, px = read_ppm(ppm)
            if (pw, ph) != (w, h):
                sys.exit("%s: %dx%d picture, %dx%d asked for" % (ppm, pw, ph, w, h))
            write_png(os.path.join(args.work, "%s-%s.png" % (name, who)), w, h, px)
            pictures[who] = px
        gap = bytes(3 * 4)
        strip = b"".join(pictures["korvel"][3 * w * y:3 * w * (y + 1)] + gap
                         + pictures["pov"][3 * w * y:3 * w * (y + 1)] + gap
                         + pictures["tachyon"][3 * w * y:3 * w * (y + 1)] for y in range(h))
        write_png(os.path.join(args.work, name + "-side.png"), 3 * w + 8, h, strip)
        os.remove(os.path.join(args.work, centred))
        for a, b in (("korvel", "pov"), ("korvel", "tachyon"), ("pov", "tachyon"),
                     ("korvel", "tachyon-c")):
            mean, far = difference(pictures[a], pictures[b])
            print("%-14s %-7s vs %-9s  mean |diff| %6.2f   pixels off by >16: %5.1f%%"
                  % (name, a, b, mean, 100.0 * far))
        print("%-14s -> %s" % (name, os.path.join(args.work, name + "-side.png")))


if __name__ == "__main__":
    main()
