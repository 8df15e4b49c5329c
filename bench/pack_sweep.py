#!/usr/bin/env python3
"""Packs every scene of Debian's assimp-testmodels that Assimp reads, draws
four times of each timeline headless, and prints one row per scene:

  raw      triangles Assimp reads (`assimp info`, triangulated; from assimp-utils)
  kept     triangles in the package (`tessaloom-pack inspect --json`)
  drawn    share of the first frame not covered by the background
  shaded   whether lit surfaces show shading over the four frames: "flat"
           when the drawn pixels are nearly all one brightness, "white" when
           most are clamped to white
  moves    for scenes with an animation, whether the four frames differ
           (still scenes orbit too, so they are marked "orbit" when they do)
  warn     pack's warnings, a view the probe frame judges poor ("shows
           nothing" or "shows one surface close up") marked "!"

It keeps going past failures (a scene that does not pack is a row with the
reason) and stops starting new scenes when the time budget is spent.

  bench/pack_sweep.py [--tool build/bin/tessaloom-pack] [--out DIR]
                      [--budget SECONDS] [--timeout SECONDS] [--jobs N] [FILTER...]

FILTER words keep only the scenes whose path holds one of them. Contact
sheets are left in DIR (default /tmp/pack-sweep) as <scene>.png.
"""

import argparse
import concurrent.futures
import json
import os
import re
import struct
import subprocess
import sys
import time
import zlib

MODELS = "/usr/share/assimp/models"
SKIP_FOLDERS = {"invalid", "ReferenceImages", "SourceFiles", "ParsingFiles"}
SIZE = (160, 120)


def scene_files(filters):
    listed = subprocess.run(["assimp", "listext"], capture_output=True, text=True).stdout
    extensions = {e.strip().lstrip("*").lower() for e in listed.split(";") if e.strip()}
    extensions.discard(".xml")  # too many non-scene files carry it
    found = []
    for root, folders, files in os.walk(MODELS):
        folders[:] = sorted(f for f in folders if f not in SKIP_FOLDERS)
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.splitext(name)[1].lower() in extensions and (not filters or any(f in path for f in filters)):
                found.append(path)
    return found


def run(command, timeout):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout, errors="replace")
        return done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        return None, "", "timed out after %d s" % timeout


def read_png(path):
    """8-bit RGB or RGBA PNG as (width, height, channels, rows of bytes)."""
    data = open(path, "rb").read()
    at, chunks, header = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        at += 12 + length
    width, height, depth, colour = header[:4]
    channels = {2: 3, 6: 4}[colour]
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def frames_of_sheet(path, count=4):
    """The sheet's frames as lists of (r, g, b), the time labels left out."""
    width, height, channels, rows = read_png(path)
    w, h = SIZE
    frames = []
    for i in range(count):
        x0, y0 = (i % 2) * w, (i // 2) * h
        pixels = []
        for y in range(y0, y0 + h):
            row = rows[y]
            for x in range(x0, x0 + w):
                if y - y0 < 12 and x - x0 < 40:
                    continue  # the time label
                o = x * channels
                pixels.append((row[o], row[o + 1], row[o + 2]))
        frames.append(pixels)
    return frames


def measure(frames):
    first = frames[0]
    drawn = sum(1 for p in first if max(p) > 3) / len(first)
    # Shading is judged over all four frames: one face seen square-on is
    # evenly lit by right, but a lit scene shows several brightnesses.
    covered = [p for frame in frames for p in frame if max(p) > 3]
    if len(covered) < 0.01 * len(first):
        shaded = "-"
    else:
        lum = [(r * 3 + g * 6 + b) / 10 for r, g, b in covered]
        white = sum(1 for r, g, b in covered if min(r, g, b) >= 250) / len(covered)
        levels = {int(v) // 8 for v in lum}
        common = sum(1 for level in levels if sum(1 for v in lum if int(v) // 8 == level) > 0.02 * len(lum))
        shaded = "white" if white > 0.5 else "flat" if common < 2 else "yes"
    differs = max(sum(1 for a, b in zip(first, other) if max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) > 8)
                  for other in frames[1:]) / len(first)
    return drawn, shaded, differs > 0.005


def sweep_one(tool, path, out, timeout):
    name = os.path.relpath(path, MODELS)
    row = {"scene": name, "raw": "", "kept": "", "drawn": "", "shaded": "", "moves": "", "warn": "", "note": ""}
    start = time.monotonic()
    code, info, _ = run(["assimp", "info", path], timeout)
    faces = re.search(r"^Faces:\s+(\d+)", info, re.M) if code == 0 else None
    row["raw"] = faces.group(1) if faces else "?"
    stem = re.sub(r"[^A-Za-z0-9._-]", "_", name)
    saver = os.path.join(out, stem + ".pkg")
    code, _, err = run([tool, "pack", path, "-o", saver, "--package-only"], timeout)
    warnings = [l for l in err.splitlines() if l.startswith("warning:")]
    poor = any("shows nothing" in w or "shows one surface close up" in w for w in warnings)
    row["warn"] = str(len(warnings)) + ("!" if poor else "")
    if code != 0:
        row["note"] = (err.strip().splitlines() or ["exit %s" % code])[-1][-90:]
        row["seconds"] = time.monotonic() - start
        return row
    animated = "baking animation" in err
    code, info, _ = run([tool, "inspect", "--json", saver], timeout)
    try:
        row["kept"] = str(json.loads(info)["geometry"]["indices"] // 3)
    except (ValueError, KeyError):
        row["kept"] = "?"
    sheet = os.path.join(out, stem + ".png")
    code, _, err = run([tool, "render", saver, "--sheet", "4", "--size", "%dx%d" % SIZE, "-o", sheet], timeout)
    if code != 0:
        row["note"] = "render: " + (err.strip().splitlines() or ["exit %s" % code])[-1][-80:]
    else:
        drawn, shaded, moves = measure(frames_of_sheet(sheet))
        row["drawn"] = "%d%%" % round(drawn * 100)
        row["shaded"] = shaded
        row["moves"] = ("yes" if moves else "NO") if animated else ("orbit" if moves else "still")
    os.remove(saver)
    row["seconds"] = time.monotonic() - start
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "tessaloom-pack"))
    parser.add_argument("--out", default="/tmp/pack-sweep")
    parser.add_argument("--budget", type=float, default=1800, help="seconds; no new scene starts after (default 1800)")
    parser.add_argument("--timeout", type=float, default=120, help="seconds per step of one scene (default 120)")
    parser.add_argument("--jobs", type=int, default=1, help="scenes at once (default 1)")
    parser.add_argument("filters", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    scenes = scene_files(args.filters)
    print("%d scenes, budget %d s, %d at once; sheets in %s" % (len(scenes), args.budget, args.jobs, args.out), flush=True)
    columns = ["scene", "raw", "kept", "drawn", "shaded", "moves", "warn", "note"]
    print("%-58s %7s %7s %5s %6s %6s %4s  %s" % tuple(columns), flush=True)
    deadline = time.monotonic() + args.budget
    rows, skipped = [], 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pending = {}
        queue = list(scenes)
        while queue or pending:
            while queue and len(pending) < args.jobs:
                if time.monotonic() > deadline:
                    skipped += len(queue)
                    queue = []
                    break
                path = queue.pop(0)
                pending[pool.submit(sweep_one, args.tool, path, args.out, args.timeout)] = path
            if not pending:
                break
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                path = pending.pop(future)
                try:
                    row = future.result()
                except Exception as error:  # keep going: one scene's fault is a row
                    row = {"scene": os.path.relpath(path, MODELS), "note": "sweep failed: %s" % error}
                rows.append(row)
                print("%-58s %7s %7s %5s %6s %6s %4s  %s" % tuple(str(row.get(c, ""))[:58] for c in columns), flush=True)

    packed = [r for r in rows if r.get("drawn")]
    print("\nsummary: %d scenes tried, %d packed and drawn, %d not packed, %d left for the budget" %
          (len(rows), len(packed), len(rows) - len(packed), skipped))
    print("  something drawn (>1%%): %d; shows nothing: %d" %
          (sum(1 for r in packed if int(r["drawn"][:-1]) > 1), sum(1 for r in packed if int(r["drawn"][:-1]) <= 1)))
    print("  views the probe frame judges poor: %d" % sum(1 for r in packed if r.get("warn", "").endswith("!")))
    print("  shaded: %d; flat: %d; clamped white: %d" % tuple(sum(1 for r in packed if r["shaded"] == k) for k in ("yes", "flat", "white")))
    animated = [r for r in packed if r["moves"] in ("yes", "NO")]
    print("  animated scenes moving: %d of %d" % (sum(1 for r in animated if r["moves"] == "yes"), len(animated)))
    lost = [r for r in packed if r["raw"].isdigit() and r["kept"].isdigit() and int(r["kept"]) < int(r["raw"])]
    print("  scenes with fewer triangles kept than Assimp reads: %d" % len(lost))
    return 0


if __name__ == "__main__":
    sys.exit(main())
