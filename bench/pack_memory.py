#!/usr/bin/env python3
"""Peak memory and time of `tessaloom-pack pack` on a big generated scene.

Writes a binary PLY grid of about TRIANGLES triangles (default 10 million;
two per cell, vertices shared), packs it with /usr/bin/time -v and prints
the peak resident size beside the package's uncompressed size and the
peak of Assimp reading the same file alone (the floor no packer built on
it can go under), as ratios:

    bench/pack_memory.py [--triangles N] [--tool build/bin/tessaloom-pack] [--keep DIR]
"""
import argparse
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib


def write_grid(path, triangles):
    side = max(2, int(math.sqrt(triangles / 2)) + 1)
    with open(path, "wb") as out:
        cells = (side - 1) * (side - 1)
        out.write(("ply\nformat binary_little_endian 1.0\nelement vertex %d\n"
                   "property float x\nproperty float y\nproperty float z\n"
                   "element face %d\nproperty list uchar int vertex_indices\nend_header\n"
                   % (side * side, 2 * cells)).encode())
        for y in range(side):
            row = bytearray()
            for x in range(side):
                row += struct.pack("<fff", x, y, math.sin(x * 0.05) * math.cos(y * 0.05) * 4)
            out.write(row)
        for y in range(side - 1):
            row = bytearray()
            for x in range(side - 1):
                a = y * side + x
                row += struct.pack("<Biii", 3, a, a + 1, a + side + 1)
                row += struct.pack("<Biii", 3, a, a + side + 1, a + side)
            out.write(row)
    return 2 * cells


def timed(command):
    """Runs command under /usr/bin/time -v: (peak KiB, seconds, stderr)."""
    result = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr))
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", result.stderr).group(1)
    seconds = sum(float(part) * 60 ** i for i, part in enumerate(reversed(wall.split(":"))))
    return peak, seconds, result.stderr


def uncompressed_size(package):
    with open(package, "rb") as f:
        data = f.read()
    length = struct.unpack("<I", data[-4:])[0]
    return len(zlib.decompress(data[-4 - length:-4]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--triangles", type=int, default=10_000_000)
    parser.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "tessaloom-pack"))
    parser.add_argument("--floor", default=None, help="a program that only reads the file with Assimp (optional)")
    parser.add_argument("--keep", default=None, help="write the scene and package here and keep them")
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="pack-memory-")
    os.makedirs(folder, exist_ok=True)
    scene = os.path.join(folder, "grid.ply")
    package = os.path.join(folder, "grid.pkg")
    triangles = write_grid(scene, args.triangles)
    peak, seconds, log = timed([args.tool, "pack", scene, "-o", package, "--package-only"])
    payload = uncompressed_size(package)
    print("scene: %d triangles, %.0f MiB of PLY" % (triangles, os.path.getsize(scene) / 2**20))
    print("pack: %.1f s, peak %.0f MiB; package %.0f MiB uncompressed, %.0f MiB compressed"
          % (seconds, peak / 1024, payload / 2**20, os.path.getsize(package) / 2**20))
    print("peak / uncompressed package: %.2f" % (peak * 1024 / payload))
    if args.floor:
        floor_peak, floor_seconds, _ = timed([args.floor, scene])
        print("assimp alone: %.1f s, peak %.0f MiB" % (floor_seconds, floor_peak / 1024))
        print("(peak - assimp's) / uncompressed package: %.2f" % ((peak - floor_peak) * 1024 / payload))
    stages = [line for line in log.splitlines() if not line.startswith("\t")]
    print("\n".join(stages))
    if not args.keep:
        for path in (scene, package):
            os.remove(path)
        os.rmdir(folder)


if __name__ == "__main__":
    main()
