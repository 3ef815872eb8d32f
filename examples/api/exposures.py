"""Writes a picture at several exposures from the float values korvel --exr holds.

    PYTHONPATH=build/python /usr/bin/python3 examples/api/exposures.py SCENE OUT STOPS... [--size W H]

renders SCENE through the Python module with hdr=True (the same floats, bit for bit, as
`korvel -i SCENE --exr` writes in R, G and B) and writes OUT-evSTOPS.png for each
exposure: every value times 2 ** STOPS, then turned into bytes as korvel turns colours into
bytes (the integer part of value * 255, 0 below 0, 255 from 1 up). At 0 stops that is the
8-bit picture korvel writes when the scene has no anti-aliasing (with anti-aliasing it
differs only by the rounding of the means); at -1 and below, the highlights that korvel's
8-bit picture shows as flat white come back with their shading."""

import struct
import sys
import zlib

import numpy as np

import korvel


def write_png(path, rgb):
    """An 8-bit RGB PNG of the array (height, width, 3), rows unfiltered."""
    height, width, _ = rgb.shape
    raw = b"".join(b"\0" + rgb[row].tobytes() for row in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                  + chunk(b"IEND", b""))


def exposed(values, stops):
    scaled = values.astype(np.float64) * (2.0 ** stops) * 255.0
    return np.where(scaled > 0.0, np.minimum(np.floor(scaled), 255.0), 0.0).astype(np.uint8)


def main(argv):
    args = list(argv[1:])
    size = {}
    if "--size" in args:
        at = args.index("--size")
        size = dict(width=int(args[at + 1]), height=int(args[at + 2]))
        del args[at:at + 3]
    if len(args) < 3:
        sys.exit(__doc__)
    scene_path, out, stops = args[0], args[1], [float(s) for s in args[2:]]
    values = korvel.Scene.from_file(scene_path).render(hdr=True, **size)[..., :3]
    print(f"{scene_path}: largest value {values.max():.3f}, "
          f"{np.count_nonzero((values > 1.0).any(axis=2))} pixels above 1")
    for s in stops:
        name = f"{out}-ev{s:g}.png"
        write_png(name, exposed(values, s))
        print(f"wrote {name}")


if __name__ == "__main__":
    main(sys.argv)
