#!/usr/bin/env python3
"""Compares two renders of one scene (binary PPM) and accounts for every changed pixel with
the rays edge_probe found passing through a gap between flat faces in the first render.

  compare_pictures.py BEFORE.ppm AFTER.ppm PROBE.txt [PROBE.txt ...] [--quick] [--crop X Y W H OUT.png]

PROBE.txt files are edge_probe outputs for the BEFORE build (primary rays, and with
PROBE_SECONDARY=1 shadow and mirror rays): lines "x y distance kind". With --quick the
renders used quick anti-aliasing and the probe ran with PROBE_CORNERS=1: pixel (x, y) then
averages the samples x and x + 1 of lines y - 1 and y. --crop writes BEFORE and AFTER side
by side, magnified twelve times, with ImageMagick's convert.
"""
import subprocess
import sys


def read_ppm(path):
    data = open(path, 'rb').read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b'#':
            while data[i:i + 1] != b'\n':
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    if fields[0] != b'P6' or int(fields[3]) != 255:
        sys.exit(f"{path}: not a binary PPM of 8-bit samples")
    return int(fields[1]), int(fields[2]), data[i + 1:]


def probe_rays(paths):
    rays = set()
    for path in paths:
        for line in open(path):
            parts = line.split()
            if len(parts) >= 4 and parts[3] in ('nothing', 'farther', 'shadow', 'mirror', 'dense'):
                rays.add((int(parts[0]), int(parts[1])))
    return rays


def main(argv):
    quick = '--quick' in argv
    argv = [a for a in argv if a != '--quick']
    crop = None
    if '--crop' in argv:
        k = argv.index('--crop')
        crop = argv[k + 1:k + 6]
        argv = argv[:k] + argv[k + 6:]
    if len(argv) < 3:
        sys.exit(__doc__)
    w, h, before = read_ppm(argv[0])
    w2, h2, after = read_ppm(argv[1])
    if (w, h) != (w2, h2):
        sys.exit("the pictures differ in size")
    gaps = probe_rays(argv[2:])
    changed = {(k % w, k // w) for k in range(w * h) if before[3 * k:3 * k + 3] != after[3 * k:3 * k + 3]}
    if quick:
        explained = {(x, y) for (x, y) in changed if {(x, y), (x + 1, y), (x, y - 1), (x + 1, y - 1)} & gaps}
    else:
        explained = changed & gaps
    print(f"{len(changed)} of {w * h} pixels changed; {len(explained)} of them have a ray through a gap; "
          f"{len(changed - explained)} have none")
    for x, y in sorted(changed - explained)[:20]:
        print(f"  unexplained: {x} {y}")
    if crop:
        x0, y0, cw, ch = map(int, crop[:4])
        body = bytearray()
        for y in range(y0, y0 + ch):
            for picture in (before, after):
                body += picture[3 * (y * w + x0):3 * (y * w + x0 + cw)]
                if picture is before:
                    body += bytes([255, 255, 255])  # a white column between the two
        header = f"P6\n{2 * cw + 1} {ch}\n255\n".encode()
        subprocess.run(['convert', 'ppm:-', '-filter', 'point', '-scale', '1200%', crop[4]],
                       input=header + bytes(body), check=True)
        inside = sorted((x, y) for (x, y) in changed if x0 <= x < x0 + cw and y0 <= y < y0 + ch)
        print(f"crop {crop[4]}: {len(inside)} changed pixels in it")


if __name__ == '__main__':
    main(sys.argv[1:])
